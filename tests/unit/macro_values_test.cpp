/*
 * Pins down how macro texts become truth values and how control bytes are shown.
 */
#include <gtest/gtest.h>

#include "macro/values.h"

namespace kelva {
namespace {

TEST(MacroValues, TruthOfTexts) {
    // Only capitals count as the word: "TRUE" holds, "true" does not. A leading number decides
    // otherwise, so "  3x" is true.
    const struct {
        const char* text;
        bool truth;
    } cases[] = {
        {"TRUE", true},  {"T", true},    {"FALSE", false}, {"Fine", false},
        {"true", false}, {"7", true},    {"-1", true},     {"0", false},
        {"", false},     {"  3x", true}, {"ERROR", false},
    };
    for (const auto& c : cases) EXPECT_EQ(to_bool(c.text), c.truth) << c.text;
    EXPECT_EQ(from_bool(true), "TRUE");
    EXPECT_EQ(from_bool(false), "FALSE");
}

TEST(MacroValues, VisibleTextHasNoControlBytes) {
    EXPECT_EQ(visible_text("plain text"), "plain text");
    EXPECT_EQ(visible_text("\x1b[2J"), "^[[2J");
    // The explicit length of 4 keeps the embedded NUL, where a plain C string would end.
    EXPECT_EQ(visible_text(std::string("a\0b\x7f", 4)), "a^@b^?");
    auto is_control = [](unsigned char b) { return b < 0x20 || (b >= 0x7f && b < 0xa0); };
    for (int c = 0; c < 256; ++c) {
        std::string shown = visible_text(std::string(1, static_cast<char>(c)) + "x");
        for (char s : shown) EXPECT_FALSE(is_control(static_cast<unsigned char>(s))) << c;
    }
}

}  // namespace
}  // namespace kelva
