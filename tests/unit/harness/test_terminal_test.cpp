/*
 * Tests both sides of the terminal: scripts go in and raw values are read back, bytes go out and
 * the grid is read back. drain asks typeahead before each get_char, so it stops at the end of the
 * queue without meeting the exception. The grid tests use small sizes so that the edges are easy
 * to reach.
 */
#include "harness/test_terminal.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelva {
namespace {

std::vector<int> drain(TestTerminal& t) {
    std::vector<int> values;
    while (t.typeahead()) values.push_back(t.get_char());
    return values;
}

TEST(TestTerminalKeys, ScriptsBecomeRawValues) {
    struct Case {
        const char* script;
        std::vector<int> values;
    };
    // In the extended form the middle value holds the flags: 0x08 for FN, and 0x28 when S- is
    // added. "^a" is extended because only uppercase letters and a few signs become a single
    // control byte.
    const Case cases[] = {
        {"abc", {'a', 'b', 'c'}},
        {"^U 3 x", {21, '3', 'x'}},
        {"^X^F", {24, 6}},
        {"^X^C", {24, 3}},
        {"M-<", {27, '<'}},
        {"FNP", {0, 0x08, 'P'}},
        {"S-FN1", {0, 0x28, '1'}},
        {"^@", {0, 1, ' '}},
        {"^a", {0, 1, 'a'}},
        {"SPC RET", {' ', 13}},
        {"LFD TAB ESC DEL", {10, 9, 27, 127}},
        {"^", {'^'}},
        {"M-^V", {27, 22}},
        {"M-<x", {'M', '-', '<', 'x'}},
        {"hello ^X", {'h', 'e', 'l', 'l', 'o', 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TestTerminal t;
        t.type(c.script);
        EXPECT_EQ(t.pending_keys(), c.values.size());
        EXPECT_EQ(drain(t), c.values);
    }
}

TEST(TestTerminalKeys, MouseAndRawValuesAndTheEndOfTheScript) {
    TestTerminal t;
    t.type_mouse(KEY_MOUSE | 'a', 10, 5);
    t.type_raw(300);
    EXPECT_NE(t.typeahead(), 0);
    // The position 10, 5 stands between the flag byte 0x10 and the letter. 300 comes back whole,
    // because the queue holds ints and not bytes.
    EXPECT_EQ(drain(t), (std::vector<int>{0, 0x10, 10, 5, 'a', 300}));
    EXPECT_EQ(t.typeahead(), 0);
    EXPECT_EQ(t.pending_keys(), 0u);
    EXPECT_THROW(t.get_char(), KeysExhausted);
}

TEST(TestTerminalGrid, DrawsAndErasesLikeATerminal) {
    TestTerminal t(4, 10);
    t.open();
    EXPECT_EQ(t.last_row, 3);
    EXPECT_EQ(t.cols, 10);

    t.move(1, 2);
    t.set_foreground(3);
    t.reverse(1);
    // a and b fill columns 2 and 3, the backspace returns to 3, c replaces b, and the bell moves
    // nothing, so the cursor ends at 4.
    for (char c : std::string("ab\bc\a")) t.put_char(c);
    EXPECT_EQ(t.row_text(1), "  ac");
    EXPECT_TRUE(t.cell(1, 2).reverse);
    EXPECT_EQ(t.cell(1, 2).fg, 3);
    EXPECT_EQ(t.beeps(), 1);
    EXPECT_EQ(t.output(), "ab\bc\a");
    EXPECT_EQ(t.cursor_col(), 4);

    t.reverse(0);
    t.move(2, 8);
    // From column 8 of 10 only x and y fit; z is dropped and does not wrap.
    for (char c : std::string("xyz")) t.put_char(c);
    EXPECT_EQ(t.row_text(2), "        xy");

    t.move(1, 3);
    t.erase_eol();
    EXPECT_EQ(t.row_text(1), "  a");
    t.erase_eop();
    for (int r = 0; r < 4; ++r) EXPECT_EQ(t.row_text(r), "");
    EXPECT_EQ(t.cursor_row(), 0);
    EXPECT_EQ(t.cursor_col(), 0);
}

TEST(TestTerminalGrid, MissingCapabilitiesDoNothing) {
    TestTerminal t(4, 10);
    t.has_erase_eol = false;
    t.has_reverse_video = false;
    t.open();
    EXPECT_FALSE(t.erase_eol_available);
    EXPECT_FALSE(t.reverse_video_available);
    t.reverse(1);
    t.put_char('a');
    // The cursor returns to the 'a', so an erase that took effect would remove it.
    t.move(0, 0);
    t.erase_eol();
    EXPECT_EQ(t.row_text(0), "a");
    EXPECT_FALSE(t.cell(0, 0).reverse);
}

}  // namespace
}  // namespace kelva
