// Any bytes a file may hold: walking them by character forwards and backwards
// must meet the same boundaries, every character must be measured as it is
// drawn, and nothing drawn or escaped may hold a byte a terminal obeys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/chars.h"
#include "text/utf8.h"

namespace {

// An escaped form is printable ASCII; a character drawn as itself is
// printable ASCII or valid UTF-8 without a C0 or C1 control in it.
void check_drawn(std::string_view shown, bool raw) {
    if (!raw || shown.size() == 1) {
        for (char c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                std::abort();
        return;
    }
    for (std::size_t i = 0; i < shown.size();) {
        char32_t cp = 0;
        int len = kelva::decode_utf8(shown, i, cp);
        if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) std::abort();
        i += static_cast<std::size_t>(len);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = (kelva::init_case_tables(), true);
    (void)ready;
    kelva::set_utf8_mode(true);
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<std::size_t> forward;
    for (std::size_t i = 0; i < text.size();) {
        forward.push_back(i);
        std::size_t end = kelva::next_char(text, i);
        if (end <= i || end > text.size()) std::abort();
        std::string_view ch = text.substr(i, end - i);
        std::string shown;
        bool raw = false;
        int columns = kelva::visible_form(ch, &shown, raw);
        if (columns < 1 || columns != kelva::char_columns(ch)) std::abort();
        if (ch[0] != '\t' && kelva::measure_char(text, i).end != end) std::abort();
        if (ch[0] != '\t' && kelva::measure_char(text, i).columns != columns) std::abort();
        if (ch[0] != '\t') check_drawn(shown, raw);
        if (!kelva::is_char_boundary(text, i)) std::abort();
        std::string converted;
        kelva::convert_case(ch, true, converted);
        i = end;
    }
    std::vector<std::size_t> backward;
    for (std::size_t end = text.size(); end > 0;) {
        std::size_t start = kelva::previous_char(text, end);
        if (start >= end) std::abort();
        backward.insert(backward.begin(), start);
        end = start;
    }
    if (forward != backward) std::abort();

    std::string escaped = kelva::escaped_text(text);
    for (std::size_t i = 0; i < escaped.size(); ++i)
        if (static_cast<unsigned char>(escaped[i]) < 0x20 || escaped[i] == 0x7F) std::abort();
    char out[256];
    std::size_t n = kelva::escape_into(text, out, sizeof out);
    if (n > sizeof out) std::abort();
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7F) std::abort();
    return 0;
}
