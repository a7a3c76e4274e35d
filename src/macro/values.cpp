#include "macro/values.h"

namespace kelva {

bool to_bool(std::string_view text) {
    if (!text.empty() && text[0] == 'F') return false;
    if (!text.empty() && text[0] == 'T') return true;
    return to_int(text) != 0;
}

std::string visible_text(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (char ch : text) {
        int c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            shown += "^!";
            c &= 0x7F;
        }
        if (c < 0x20 || c == 0x7F) {
            shown += '^';
            shown += static_cast<char>(c ^ 0x40);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace kelva
