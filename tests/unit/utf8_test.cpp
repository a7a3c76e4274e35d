#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/chars.h"
#include "text/columns.h"

namespace kelva {
namespace {

// Characters the tables below are written with.
#define I_DIAERESIS "\xC3\xAF"                                 // U+00EF, 2 bytes
#define NICHI "\xE6\x97\xA5"                                   // U+65E5, 3 bytes, wide
#define SMILE "\xF0\x9F\x99\x82"                               // U+1F642, 4 bytes, wide
#define E_COMBINING "e\xCC\x81"                                // e and a combining acute
#define FAMILY "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"  // two emoji and a joiner
#define FLAG_JP "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"             // two regional indicators

class Utf8Test : public testing::Test {
protected:
    void SetUp() override {
        init_case_tables();
        set_utf8_mode(true);
        disphigh = false;
    }
    void TearDown() override { reset_utf8_state(); }
};

// The characters of the text, as next_char cuts it.
std::vector<std::string> cut(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = next_char(text, i);
        out.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// previous_char must find, from the end, the same boundaries.
std::vector<std::string> cut_backwards(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t end = text.size(); end > 0;) {
        std::size_t start = previous_char(text, end);
        out.insert(out.begin(), std::string(text.substr(start, end - start)));
        end = start;
    }
    return out;
}

TEST_F(Utf8Test, CharactersAreGraphemeClustersOrSingleInvalidBytes) {
    struct Case {
        const char* text;
        std::vector<std::string> chars;
    };
    const Case cases[] = {
        {"ab", {"a", "b"}},
        {"n" I_DIAERESIS "ve", {"n", I_DIAERESIS, "v", "e"}},
        {NICHI SMILE "x", {NICHI, SMILE, "x"}},
        {"caf" E_COMBINING "!", {"c", "a", "f", E_COMBINING, "!"}},
        {"a" FAMILY "z", {"a", FAMILY, "z"}},
        // Flags pair their regional indicators two by two.
        {FLAG_JP FLAG_JP "\xF0\x9F\x87\xAF", {FLAG_JP, FLAG_JP, "\xF0\x9F\x87\xAF"}},
        // Overlong, surrogate, past U+10FFFF, stray continuation, truncated.
        {"\xC0\xAF", {"\xC0", "\xAF"}},
        {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},
        {"\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}},
        {"a\x80"
         "b",
         {"a", "\x80", "b"}},
        {"\xE6\x97"
         "z\xC3",
         {"\xE6", "\x97", "z", "\xC3"}},
        // A mark after a control or an invalid byte starts a character of its own.
        {"\x01\xCC\x81", {"\x01", "\xCC\x81"}},
        {"\xFF\xCC\x81", {"\xFF", "\xCC\x81"}},
        {"\t" I_DIAERESIS, {"\t", I_DIAERESIS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(cut(c.text), c.chars);
        EXPECT_EQ(cut_backwards(c.text), c.chars);
        EXPECT_EQ(count_chars(c.text), c.chars.size());
    }
}

TEST_F(Utf8Test, WithTheModeOffEveryByteIsACharacter) {
    set_utf8_mode(false);
    EXPECT_EQ(cut(NICHI "a"), (std::vector<std::string>{"\xE6", "\x97", "\xA5", "a"}));
    EXPECT_EQ(count_chars(FAMILY), std::string_view(FAMILY).size());
}

TEST_F(Utf8Test, DecodingIsStrict) {
    struct Case {
        const char* bytes;
        int length;
        char32_t cp;
    };
    const Case cases[] = {
        {"A", 1, 'A'},
        {I_DIAERESIS, 2, 0xEF},
        {NICHI, 3, 0x65E5},
        {SMILE, 4, 0x1F642},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xE6\x97", 0, 0},
        {"\xE6\x41\x41", 0, 0},
        {"\x80", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        char32_t cp = 0;
        EXPECT_EQ(decode_utf8(c.bytes, 0, cp), c.length);
        if (c.length > 0) {
            EXPECT_EQ(cp, c.cp);
            char out[4];
            EXPECT_EQ(std::string(out, static_cast<std::size_t>(encode_utf8(cp, out))), c.bytes);
        }
    }
    EXPECT_TRUE(is_valid_utf8("plain " NICHI SMILE));
    EXPECT_FALSE(is_valid_utf8("plain \xC3"));
}

TEST_F(Utf8Test, VisibleFormsAndColumns) {
    struct Case {
        const char* ch;
        const char* shown;
        int columns;
        bool raw;
    };
    const Case cases[] = {
        {"a", "a", 1, true},
        {"\x01", "^A", 2, false},
        {"\x1B", "^[", 2, false},
        {"\x7F", "^?", 2, false},
        {"\t", "^I", 2, false},
        {I_DIAERESIS, I_DIAERESIS, 1, true},
        {NICHI, NICHI, 2, true},
        {SMILE, SMILE, 2, true},
        {E_COMBINING, E_COMBINING, 1, true},
        {FAMILY, FAMILY, 2, true},
        {FLAG_JP, FLAG_JP, 2, true},
        // A mark with nothing before it sits on a space.
        {"\xCC\x81", " \xCC\x81", 1, true},
        // Bytes that are not text, C1 controls and characters no terminal
        // should be trusted to draw are escaped.
        {"\xFF", "\\xFF", 4, false},
        {"\x9B", "\\x9B", 4, false},
        {"\xC2\x9B", "<U+009B>", 8, false},
        {"\xE2\x80\xAE", "<U+202E>", 8, false},
        {"\xE2\x80\x8B", "<U+200B>", 8, false},
        {"\xF3\xA0\x80\x81", "<U+E0001>", 9, false},
        {"\xCD\xB8", "<U+0378>", 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.ch)));
        std::string shown;
        bool raw = false;
        EXPECT_EQ(visible_form(c.ch, &shown, raw), c.columns);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(char_columns(c.ch), c.columns);
    }
}

TEST_F(Utf8Test, HighBytesWithTheModeOff) {
    set_utf8_mode(false);
    std::string shown;
    bool raw = false;
    // Latin-1 letters are drawn as they are; C1 controls never reach the terminal.
    EXPECT_EQ(visible_form("\xE9", &shown, raw), 1);
    EXPECT_TRUE(raw);
    EXPECT_EQ(next_column(0, 0x9B), 4);
    EXPECT_EQ(escaped_text("a\x9B\x1B"
                           "b\xE9"),
              "a\\x9B^[b\xE9");
    disphigh = true;
    EXPECT_EQ(escaped_text("\x89\x9B\xE9"), "^!^I^!^[^!i");
    EXPECT_EQ(next_column(0, 0x89), 4);
}

TEST_F(Utf8Test, EscapingWithoutAllocationMatchesAndNeverCutsAForm) {
    const std::string name = "d\x1B]0;X\x07\x1B[41m " NICHI " \xC2\x85\xFF";
    char out[64];
    std::size_t n = escape_into(name, out, sizeof out);
    EXPECT_EQ(std::string(out, n), "d^[]0;X^G^[[41m " NICHI " <U+0085>\\xFF");
    // Room for "d^" only: the caret pair that would be cut is left out whole.
    EXPECT_EQ(escape_into(name, out, 2), 1u);
    EXPECT_EQ(out[0], 'd');
}

TEST_F(Utf8Test, CaseConversionMayChangeTheLength) {
    struct Case {
        const char* ch;
        bool upper;
        const char* converted;  // nullptr: no partner in that case
    };
    const Case cases[] = {
        {"a", true, "A"},
        {I_DIAERESIS, true, "\xC3\x8F"},
        {"\xCE\xB1", true, "\xCE\x91"},  // alpha
        {"\xC4\xB1", true, "I"},         // dotless i becomes one byte
        {"\xC4\xB0", false, "i"},        // capital I with a dot
        {"\xE2\x84\xAA", false, "k"},    // the Kelvin sign
        {"\xC3\x9F", true, nullptr},     // sharp s has no simple upper case
        {NICHI, true, nullptr},
        {E_COMBINING, true, "E\xCC\x81"},  // the mark stays
        {"\xC3", true, nullptr},           // an invalid byte is never changed
        {"A", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.ch)));
        std::string out;
        EXPECT_EQ(convert_case(c.ch, c.upper, out), c.converted != nullptr);
        EXPECT_EQ(out, c.converted != nullptr ? c.converted : "");
    }
    EXPECT_EQ(fold_case(0x391), fold_case(0x3B1));
    EXPECT_EQ(fold_case('A'), static_cast<char32_t>('a'));
}

TEST_F(Utf8Test, LettersAndDigitsOfAnyScriptAreWordCharacters) {
    for (const char* ch : {I_DIAERESIS, NICHI, "\xD9\xA3", "\xCE\xB1"})
        EXPECT_TRUE(is_unicode_word_char(ch)) << ch;
    for (const char* ch : {SMILE, "\xE2\x80\x94", "\xC2\xA0", "\xC3"})
        EXPECT_FALSE(is_unicode_word_char(ch)) << ch;
}

}  // namespace
}  // namespace kelva
