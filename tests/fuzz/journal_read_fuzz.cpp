// A journal left behind may be torn or damaged in any way: reading any bytes
// must give records that lie within what was read, and never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/journal_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelva::JournalContents c = kelva::decode_journal(bytes);
    std::size_t total = 0;
    for (const kelva::JournalRecord& r : c.records) {
        if (!r.ends.empty() && r.ends.size() != r.breaks.size()) std::abort();
        for (std::uint32_t at : r.breaks)
            if (at >= r.text.size()) std::abort();
        total += r.text.size();
        if (r.line_no < 0 || r.offset < 0) std::abort();
    }
    if (total > size) std::abort();
    // What is written reads back the same.
    std::string again = kelva::encode_header(c.header);
    for (const kelva::JournalRecord& r : c.records) again += kelva::encode_record(r);
    if (c.end != kelva::JournalEnd::NOT_A_JOURNAL &&
        kelva::decode_journal(again).records.size() != c.records.size())
        std::abort();
    return 0;
}
