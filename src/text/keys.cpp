// The text form of key codes. The prefixes are always written, and read, in
// one fixed order, which is what lets every printed key parse back to itself.
#include "text/keys.h"

#include "text/chars.h"

namespace kelva {

namespace {

struct KeyPrefix {
    KeyCode flag;
    const char* text;
};

// Written in this order, and read in the same order, each at most once. ^X
// comes first and is handled apart: read as a prefix only when a character
// follows it, because a lone "^X" is the control key itself.
constexpr KeyPrefix prefixes[] = {
    {KEY_ALT, "A-"}, {KEY_SHIFT, "S-"}, {KEY_MOUSE, "MS"}, {KEY_META, "M-"}, {KEY_FN, "FN"},
};

constexpr KeyCode KEY_CODE_MASK = 0x7FFF;

}  // namespace

std::string key_to_text(KeyCode code) {
    code &= KEY_CODE_MASK;
    std::string text;
    if (code & KEY_CTLX) text += "^X";
    for (const KeyPrefix& p : prefixes)
        if (code & p.flag) text += p.text;
    char c = static_cast<char>(code & 0xFF);
    if (code & KEY_CTRL) {
        // NUL is stored as a control space; alone it is shown as ^@.
        if (text.empty() && c == ' ') c = '@';
        text += '^';
    }
    text += c;
    return text;
}

KeyCode text_to_key(std::string_view text, std::size_t* consumed) {
    KeyCode flags = 0;
    std::size_t i = 0;
    if (text.size() > 2 && text.substr(0, 2) == "^X") {
        flags |= KEY_CTLX;
        i = 2;
    }
    for (const KeyPrefix& p : prefixes) {
        if (text.substr(i, 2) == p.text) {
            flags |= p.flag;
            i += 2;
        }
    }
    int c = 0;
    if (i < text.size() && text[i] == '^' && i + 1 < text.size()) {
        flags |= KEY_CTRL;
        ++i;
        c = static_cast<unsigned char>(text[i]);
        if (c == '@') c = ' ';
        ++i;
    } else if (i < text.size()) {
        c = static_cast<unsigned char>(text[i]);
        ++i;
    }
    // A literal control character; NUL (or no character at all) is the key
    // ^@, a control space, the same code that the name "^@" gives.
    if (c < 32) {
        flags |= KEY_CTRL;
        c = c == 0 ? ' ' : c + 64;
    }
    if ((flags & (KEY_META | KEY_CTLX)) && !(flags & (KEY_ALT | KEY_SHIFT | KEY_MOUSE | KEY_FN)))
        c = to_upper(c) & 0xFF;
    if (consumed) *consumed = i;
    return flags | c;
}

}  // namespace kelva
