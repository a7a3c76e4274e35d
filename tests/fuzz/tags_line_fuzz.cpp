// Lines of a tags file come from other programs and other people: any bytes
// must parse to nothing or to fields within their limits, and any address to
// nothing or to a line number or a text within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string address_field;
    if (auto entry = kelva::parse_tags_line(line)) {
        if (entry->name.empty() || entry->file.empty() || entry->address.empty()) std::abort();
        if (entry->file.size() > kelva::MAX_TAG_FILE) std::abort();
        if (entry->name.find('\t') != std::string_view::npos) std::abort();
        if (entry->name.size() + entry->file.size() + entry->address.size() > size) std::abort();
        address_field = entry->address;
        line = address_field;
    }
    if (auto address = kelva::parse_tag_address(line)) {
        if (address->line < 0) std::abort();
        if (address->text.size() > kelva::MAX_TAG_PATTERN) std::abort();
        if (address->line == 0 && address->text.empty() &&
            !(address->at_line_start && address->at_line_end))
            std::abort();
    }
    return 0;
}
