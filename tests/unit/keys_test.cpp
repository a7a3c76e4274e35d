#include "text/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/chars.h"

namespace kelva {
namespace {

struct ParseCase {
    std::string_view text;
    KeyCode code;
    std::size_t consumed;
};

TEST(TextToKey, ParsesKeyNames) {
    init_case_tables();
    using namespace std::string_view_literals;
    const ParseCase cases[] = {
        {"^X^C", 0x543, 4},
        {"M-a", 0x241, 3},   // upper-cased after META
        {"^Xe", 0x445, 3},   // and after ^X
        {"FNa", 0x861, 3},   // but not for function keys
        {"A-a", 0x4061, 3},  // nor for ALT keys
        {"S-^i", 0x2169, 4},
        {"FN^V", 0x956, 4},
        {"^@", 0x120, 2},
        {"M-^ ", 0x320, 4},
        {"^X^@", 0x520, 4},
        {"^X@", 0x440, 3},  // "@" is only a space after "^"
        {"^a", 0x161, 2},   // no typed key gives this, but the name does
        {"^X", 0x158, 2},   // alone, ^X is the control key
        {"^X^", 0x45E, 3},  // a lone "^" at the end is the character itself
        {"^", 0x5E, 1},
        {"M-Z", 0x25A, 3},
        {"S-MS^m", 0x316D, 6},
        {"A-S", 0x4053, 3},  // "S" without "-" is the character
        {"MS1", 0x1031, 3},
        {"^X^Fabc", 0x546, 4},  // the rest of the text is left alone
        {"xyz", 0x78, 1},
        {"\x01", 0x141, 1},  // literal control characters
        {"M-\x1b", 0x35B, 3},
        {"\0"sv, 0x120, 1},  // NUL is the control space, as "^@" is
        {"", 0x120, 0},
        {"M-\xe9", 0x2C9, 3},  // upper-casing uses the editor's case tables
        {"^XA-S-MSM-FN^q", 0x7F71, 14},
        {"M-A-x", 0x241, 3},  // prefixes only in their fixed order
    };
    for (const ParseCase& c : cases) {
        std::size_t consumed = 99;
        EXPECT_EQ(text_to_key(c.text, &consumed), c.code) << '"' << c.text << '"';
        EXPECT_EQ(consumed, c.consumed) << '"' << c.text << '"';
        EXPECT_EQ(text_to_key(c.text), c.code);
    }
}

TEST(KeyToText, PrintsKeys) {
    init_case_tables();
    const std::pair<KeyCode, std::string_view> cases[] = {
        {0x543, "^X^C"},
        {0x25A, "M-Z"},
        {0x956, "FN^V"},
        {0x2169, "S-^i"},
        {0x120, "^@"},
        {0x320, "M-^ "},
        {0x520, "^X^ "},
        {0x420, "^X "},
        {0x45E, "^X^"},
        {0x15B, "^["},
        {0x13F, "^?"},
        {0x41, "A"},
        {0x7F71, "^XA-S-MSM-FN^q"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(key_to_text(code), text) << std::hex << code;
}

// Every code the editor can produce has a name that parses back to it. Left
// out are codes no key gives: bytes below 32 (stored as control keys), a
// control "@" (NUL is a control space) and a lower-case letter after META or
// ^X alone (stored upper-cased).
TEST(KeyToText, EveryProducibleCodeRoundTrips) {
    init_case_tables();
    int checked = 0;
    for (KeyCode flags = 0; flags <= KEY_FLAGS; flags += 0x100) {
        bool upper_cased = (flags & (KEY_META | KEY_CTLX)) &&
                           !(flags & (KEY_ALT | KEY_SHIFT | KEY_MOUSE | KEY_FN));
        for (int c = 32; c < 256; ++c) {
            if ((flags & KEY_CTRL) && c == '@') continue;
            if (upper_cased && is_lower(c)) continue;
            KeyCode code = flags | c;
            std::string text = key_to_text(code);
            ASSERT_LE(text.size(), MAX_KEY_TEXT);
            std::size_t consumed = 0;
            ASSERT_EQ(text_to_key(text, &consumed), code) << '"' << text << '"';
            ASSERT_EQ(consumed, text.size()) << '"' << text << '"';
            ++checked;
        }
    }
    EXPECT_GT(checked, 128 * 200);
}

}  // namespace
}  // namespace kelva
