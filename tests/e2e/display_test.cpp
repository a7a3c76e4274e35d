// What the terminal shows: the empty start, and typing, arguments and
// keyboard macros drawn as a real terminal receives them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

// The mode line of an unchanged buffer "main" without a file in the current
// window, "=" filled to the width.
std::string main_mode_line(char changed, int width) {
    std::string line = "=";
    line += changed;
    line += "== Kelvaprose 4.04 () == main ==";
    line.resize(static_cast<size_t>(width), '=');
    return line;
}

TEST(Display, EmptyStart) {
    Session s;
    std::ofstream(s.home() / ".kelvarc") << "set $firstscreen FALSE\n";
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    const std::string blank(80, ' ');
    for (int r = 0; r < 22; ++r) {
        EXPECT_EQ(s.row(r), blank) << "row " << r << "\n" << s.screen();
        EXPECT_FALSE(s.reverse(r, 0)) << "row " << r;
    }
    EXPECT_EQ(s.row(22), main_mode_line('=', 80)) << s.screen();
    for (int c = 0; c < 80; ++c) EXPECT_TRUE(s.reverse(22, c)) << "mode line column " << c;
    EXPECT_EQ(s.row(23), blank);
    EXPECT_FALSE(s.reverse(23, 0));
    EXPECT_EQ(s.cursor(), (CursorPos{0, 0}));
    EXPECT_EQ(s.bells(), 0);
}

std::string padded(std::string text) {
    text.resize(80, ' ');
    return text;
}

struct Typing {
    const char* keys;               // in the notation of keys()
    std::vector<std::string> rows;  // the top rows, without trailing blanks
    CursorPos cursor;
};

void check_typing(const Typing& c, bool one_by_one) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    if (one_by_one) {
        for (char k : keys(c.keys)) {
            s.send(std::string(1, k));
            ASSERT_TRUE(s.wait_idle());
        }
    } else {
        s.send(keys(c.keys));
        ASSERT_TRUE(s.wait_idle());
    }
    for (size_t r = 0; r < c.rows.size(); ++r) {
        std::string expected = c.rows[r];
        expected.resize(80, ' ');
        EXPECT_EQ(s.row(static_cast<int>(r)), expected) << s.screen();
    }
    EXPECT_EQ(s.row(22), main_mode_line('*', 80)) << s.screen();
    EXPECT_EQ(s.cursor(), c.cursor);
}

TEST(Display, TypedKeysAreDrawn) {
    const Typing cases[] = {
        {"hello", {"hello", ""}, {0, 5}},
        {"ab^McdX^?", {"ab", "cd", ""}, {1, 2}},
        {"a^Q^Az", {"a^Az", ""}, {0, 4}},  // a control character takes two columns
        {"^U3x", {"xxx", ""}, {0, 3}},
        {"^X(ab^X)^Xe", {"abab", ""}, {0, 4}},
        {"^X(ab^M^X)^U2^Xe", {"ab", "ab", "ab", ""}, {3, 0}},
    };
    // All at once, the keys arrive as typeahead; one by one, each is drawn
    // before the next arrives, so the screen is brought up to date piecewise.
    for (bool one_by_one : {false, true}) {
        for (const Typing& c : cases) {
            SCOPED_TRACE(std::string(c.keys) + (one_by_one ? ", one key at a time" : ""));
            check_typing(c, one_by_one);
        }
    }
}

// Undoing a large insertion removes the lines the window was showing: the
// window then shows the text around the point again, with no further key.
TEST(Display, UndoingALargeInsertionShowsTheTextAroundThePoint) {
    std::string big;
    for (int i = 0; i < 25000; ++i) big += "inserted line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        const char* keys_before;  // in the second file, before the insertion
        bool paste;               // pasted, else yanked from the first file
        CursorPos cursor;
    } cases[] = {
        {"a yank at the end", "^[>", false, {2, 0}},
        {"a yank between the lines", "^N", false, {1, 0}},
        {"a paste between the lines", "^N", true, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        std::ofstream(s.cwd() / "big") << big;
        std::ofstream(s.cwd() / "f") << "first\nsecond\n";
        Launch l;
        l.args = {"big", "f"};
        ASSERT_TRUE(s.start(l));
        ASSERT_TRUE(s.wait_idle());
        // The whole of the first file into the kill ring, then the second file.
        s.send(keys("^[ ^[>^[w^XX") + keys(c.keys_before));
        ASSERT_TRUE(s.wait_idle());
        s.send(c.paste ? s.paste_bytes(big) : keys("^Y"));
        ASSERT_TRUE(s.wait_idle());
        ASSERT_NE(s.row(0).substr(0, 9), "first    ") << s.screen();
        s.send(keys("^_"));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0), padded("first")) << s.screen();
        EXPECT_EQ(s.row(1), padded("second")) << s.screen();
        EXPECT_EQ(s.row(2), padded("")) << s.screen();
        EXPECT_EQ(s.cursor(), c.cursor) << s.screen();
    }
}

}  // namespace
}  // namespace kelva::e2e
