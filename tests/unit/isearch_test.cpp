#include "commands/isearch.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/search.h"
#include "harness/editor.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

struct ISearchCase {
    const char* before;
    const char* keys;
    const char* after;
    const char* message;  // nullptr: not checked; "": the message line is empty
    int beeps;
    std::uint32_t modes = 0;
};

TEST(ISearch, KeyScripts) {
    const ISearchCase cases[] = {
        {"|xab ab\n", "^XS a b ESC", "xab| ab\n", "", 0},
        {"|xab ab\n", "^XS a b ^S ESC", "xab ab|\n", "", 0},
        {"|xab ab\n", "^XS a b ^S ^S ESC", "xab ab|\n", "", 1},  // no third: beep, stay
        {"|xab ab\n", "^XS a b ^S ^R ESC", "xab |ab\n", "", 0},  // a reverse key turns back
        // Backspace replays the keys before it from the start.
        {"|xab ab\n", "^XS a b ^H ESC", "xa|b ab\n", "", 0},
        {"|xab ab\n", "^XS a b ^S ^H ESC", "xab| ab\n", "", 0},
        {"|xab\n", "^XS q ^H a ESC", "xa|b\n", "", 1},  // the failed "q" is gone with it
        {"|xab\n", "^XS ^H", "|xab\n", "", 0},          // nothing typed: the search ends
        {"|ab\ncd\n", "^XS b RET c ESC", "ab\nc|d\n", "", 0},
        {"|a\tb\n", "^XS TAB ESC", "a\t|b\n", "", 0},
        {"|a\x07"
         "b\n",
         "^XS ^Q ^G ESC", "a\x07|b\n", "", 0},
        // Any other command ends the search and then runs.
        {"|xab ab\n", "^XS a b ^F", "xab |ab\n", "", 0},
        {"|xab ab\n", "^XS a b ^A", "|xab ab\n", "", 0},
        {"|xab\n", "^XS a b ^G", "|xab\n", "[search failed]", 0},
        {"|xAb\n", "^XS a ESC", "xA|b\n", "", 0},
        {"|xAb\n", "^XS a ESC", "|xAb\n", "", 1, MODE_EXACT},
        {"|xab\n", "^XS a z ESC", "xa|b\n", "", 1},    // a failing character beeps
        {"|xab\n", "^XS a z z ESC", "xa|b\n", "", 2},  // and stays failed
        // Backward: the match grows from its start.
        {"ab xab|\n", "^XR a b ESC", "ab x|ab\n", "", 0},
        {"ab xab|\n", "^XR a b ^R ESC", "|ab xab\n", "", 0},
        {"ab xac|\n", "^XR a c ESC", "ab x|ac\n", "", 0},
        {"ac xab|\n", "^XR a c ESC", "|ac xab\n", "", 0},
        {"xab|\n", "^XR a ^G", "xab|\n", "[search failed]", 0},
    };
    for (const ISearchCase& c : cases) {
        TestEditor ed(c.before);
        current_buffer->modes |= c.modes;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
        if (c.message != nullptr && *c.message == '\0') {
            EXPECT_EQ(ed.terminal().row_text(23), "") << c.before << " + " << c.keys;
        } else if (c.message != nullptr) {
            EXPECT_EQ(ed.message(), c.message) << c.before << " + " << c.keys;
        }
        EXPECT_EQ(ed.terminal().beeps(), c.beeps) << c.before << " + " << c.keys;
    }
}

TEST(ISearch, TheTypedTextBecomesTheSearchPattern) {
    TestEditor ed("|xab ab ab\n");
    ed.keys("^XS a b ESC A-S");
    EXPECT_EQ(search_text(), "ab");
    EXPECT_EQ(ed.text(), TestEditor::canonical("xab ab| ab\n"));
    // A search key first repeats the last pattern and shows it.
    ed.keys("^XS ^S");
    EXPECT_EQ(ed.terminal().row_text(23), "ISearch: [ab]<META>: ab");
    EXPECT_EQ(ed.text(), TestEditor::canonical("xab ab ab|\n"));
    // Aborted, the old pattern is kept but what was typed stays too.
    ed.keys("M-< ^XS x ^G");
    EXPECT_EQ(search_text(), "x");
}

TEST(ISearch, TheEchoFollowsTheTyping) {
    TestEditor ed("|one\ttwo\n");
    ed.keys("^XS o n");
    EXPECT_EQ(ed.terminal().row_text(23), "ISearch: <META>: on");
    TestEditor more("|one\ttwo\n");
    more.keys("^XS o n e TAB");
    EXPECT_EQ(more.terminal().row_text(23), "ISearch: <META>: one^I");
    TestEditor back("|one\ttwo\n");
    back.keys("^XS o n e ^H");
    EXPECT_EQ(back.terminal().row_text(23), "ISearch: <META>: on");
}

TEST(ISearch, TheHighlightFollowsTheMatch) {
    TestEditor ed("|one two\n");
    ed.keys("^XS t w");
    Window* w = current_window;
    EXPECT_EQ(w->mark_offset[10], 4);
    EXPECT_EQ(w->mark_offset[11], 6);
    TestEditor back("one two two|\n");
    back.keys("^XR t w");
    EXPECT_EQ(current_window->mark_offset[10], 10);
    EXPECT_EQ(current_window->mark_offset[11], 8);
}

TEST(ISearch, Limits) {
    TestEditor ed("|" + std::string(200, 'a') + "\n");
    std::string keys = "^XS";
    for (int i = 0; i < 128; ++i) keys += " a";
    ed.keys(keys);
    EXPECT_EQ(ed.message(), "[search failed]");
    EXPECT_EQ(search_text(), "");  // the pattern from before the search
}

}  // namespace
}  // namespace kelva
