/*
 * Types key sequences into an editor holding a small text and checks the text, point, mark and
 * message that result. Table rows go to run_key_case: text before, keys, text after and, where
 * wanted, the message. In the texts "|" is the point and "^" is mark 0. Tests that need a buffer
 * mode, several steps or a look at the terminal build a TestEditor themselves, set modes through
 * current_buffer after that, and compare with the canonical form of the expected text.
 */
#include "commands/editing.h"

#include <gtest/gtest.h>

#include "commands/modes.h"
#include "harness/editor.h"
#include "text/columns.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(Editing, TabsAndTabConversion) {
    // With width 4, a tab at column 5 fills to column 8 with three blanks, and argument 0 brings
    // back real tabs. For the conversions the argument counts lines, and the point ends at the
    // start of the line after them. Blanks with no text behind them are not turned into tabs. In
    // the region cases the line that has the point at its start is left alone.
    const KeyCase cases[] = {
        {"ab|", "^I", "ab\t|"},
        // Soft tabs: an argument sets the width, the next tab fills to it.
        {"abcde|", "^U 4 ^I ^I", "abcde   |"},
        {"ab|", "^U 4 ^I ^U 0 ^I ^I", "ab\t|"},
        {"|a\tb", "^U 1 ^X^D", "a       b\n|"},
        {"|        x", "^U 1 ^X^E", "\tx\n|"},
        {"| x", "^U 1 ^X^E", " x\n|"},
        {"|        ", "^U 1 ^X^E", "        \n|"},
        {"|a      \tb", "^U 1 ^X^E", "a\tb\n|"},
        // Without an argument the region's lines, from its start.
        {"^\ta\n\tb\n|\tc", "^X^D", "^        a\n        b\n|\tc"},
        {"^        a\n        b\n|\tc", "^X^E", "^\ta\n\tb\n|\tc"},
        {"|ab  \ncd\t \nef ", "^U 3 ^X^T", "ab\ncd\nef\n|"},
        // Never before the point on its line.
        {"ab | ", "^U 1 ^X^T", "ab \n|"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(Editing, TransposeQuoteAndLineBreaks) {
    // At the end of a line ^T swaps the two characters before the point, elsewhere the ones on
    // either side, and at the start of a line it does nothing. ^O leaves the point before the new
    // line break, while RET moves it past. LFD rebuilds the indentation from its column, so two
    // blanks and a tab become one tab.
    const KeyCase cases[] = {
        {"ab|", "^T", "ba|"},
        {"a|bc", "^T", "b|ac"},
        {"|ab", "^T", "|ab"},
        {"|", "^T", "|"},
        {"a|", "^Q ^G", "a\a|"},
        {"a|", "^U 3 ^Q x", "axxx|"},
        {"a|", "^Q FNP", "aFNP|"},
        {"ab|cd", "^O", "ab|\ncd"},
        {"ab|cd", "^U 2 ^O", "ab|\n\ncd"},
        {"ab|cd", "RET", "ab\n|cd"},
        {"ab|cd", "^U 2 RET", "ab\n\n|cd"},
        {"  \tab|", "LFD", "  \tab\n\t|"},
        {"   ab|", "LFD", "   ab\n   |"},
        {"x\n\n|\n\ny", "^X^O", "x\n|y"},
        {"x|\ny", "^X^O", "x|\ny"},
        {"x\n\n\n|", "^X^O", "x\n|"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

// A single undo brings back the point as well as the text.
TEST(Editing, TransposeUndoesToTheOriginal) {
    TestEditor ed("a|bc");
    ed.keys("^T ^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|bc"));
}

TEST(Editing, CModeBracesPoundAndLineBreaks) {
    // RET at the end of a line copies its indentation, adds a tab after "{" and drops trailing
    // blanks; in mid-line it just splits. "}" and "#" move only when nothing but blanks precede
    // them: "}" to the indentation of the line with its "{", "#" to column 0.
    struct {
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        {"if (x) {|", "RET", "if (x) {\n\t|"},
        {"\tif (x) {|", "RET", "\tif (x) {\n\t\t|"},
        {"\tfoo();|", "RET", "\tfoo();\n\t|"},
        {"\tfo|o();", "RET", "\tfo\n|o();"},
        {"\tfoo();   |", "RET", "\tfoo();\n\t|"},
        {"{\n\t\t|", "}", "{\n}|"},
        {"\tif (x) {\n\t\tfoo();\n|", "}", "\tif (x) {\n\t\tfoo();\n\t}|"},
        {"x = a|", "}", "x = a}|"},
        {"   |", "#", "#|"},
        {"a |", "#", "a #|"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        current_buffer->modes |= MODE_CMODE;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(Editing, MatchingFences) {
    const KeyCase cases[] = {
        {"|(a [b] c)", "M-^F", "(a [b] c|)"},
        {"(a [b] c|)", "M-^F", "|(a [b] c)"},
        {"{\n  x\n|}", "M-^F", "|{\n  x\n}"},
        {"|(a", "M-^F", "|(a"},
        {"|a", "M-^F", "|a"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
    // The table compares texts, where a failed search looks like no move at all; the beep is
    // counted here.
    TestEditor ed("|(a");
    ed.keys("M-^F");
    EXPECT_EQ(ed.terminal().beeps(), 1);
}

TEST(Editing, PositionReport) {
    // The line break counts as a character and reports as 0xD, so "ab\ncd\n" has 6, and 4 of 6
    // gives 66% rounded down. The tab in "a\tb" reaches column 8, which puts the end at 9. An
    // empty buffer reports 0% instead of dividing by zero.
    const KeyCase cases[] = {
        {"|", "^X=", "|", "Line 1/1 Col 0/0 Char 0/0 (0%) char = 0xD"},
        {"ab\nc|d\n", "^X=", "ab\nc|d\n", "Line 2/3 Col 1/2 Char 4/6 (66%) char = 0x64"},
        {"\xe9|", "^B ^X=", "|\xe9", "Line 1/2 Col 0/1 Char 0/2 (0%) char = 0xE9"},
        {"a\tb|", "^X=", "a\tb|", "Line 1/2 Col 9/9 Char 3/4 (75%) char = 0xD"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
    // Ten lines with the point at the end: line 11 of 11, all of it.
    TestEditor ed(std::string("a\n") + "a\na\na\na\na\na\na\na\na\n|");
    ed.keys("^X=");
    EXPECT_EQ(ed.message(), "Line 11/11 Col 0/0 Char 20/20 (100%) char = 0xD");
}

TEST(Editing, LineEndsAndMarks) {
    // Argument 17 sets mark 1, so large arguments are folded into the range of marks; the text
    // shows no "^" because that stands for mark 0. M-> goes past the last line break, to the empty
    // line at the end.
    const KeyCase cases[] = {
        {"ab|c\nd", "^A", "|abc\nd"},
        {"a|bc\nd", "^E", "abc|\nd"},
        {"ab\nc|d", "M-<", "|ab\ncd"},
        {"a|b\ncd", "M->", "ab\ncd\n|"},
        {"a|bcd", "ESC SPC ^F ^F ^X^X", "a|bc^d"},
        {"a|bcd", "ESC SPC ^F ^F ^X^X ^X^X", "a^bc|d"},
        {"a|bcd", "ESC SPC ^F ^F M-^G", "a^|bcd"},
        {"a|bcd", "ESC SPC", "a^|bcd", "[Mark 0 set]"},
        {"a|bcd", "^U 1 7 ESC SPC", "a|bcd", "[Mark 1 set]"},
        {"a|bcd", "^X^X", "a|bcd", "No mark 0 in this window"},
        {"a|bcd", "ESC SPC ^X SPC ^X^X", "a|bcd", "No mark 0 in this window"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

TEST(Editing, ModesAndColoursByName) {
    TestEditor ed;
    ed.keys("^XM wrap RET");
    EXPECT_TRUE(current_buffer->has_mode(MODE_WRAP));
    // Setting over clears rep: the two exclude each other.
    ed.keys("^XM rep RET ^XM over RET");
    EXPECT_TRUE(current_buffer->has_mode(MODE_OVER));
    EXPECT_FALSE(current_buffer->has_mode(MODE_REP));
    ed.keys("^X^M Wrap RET");
    EXPECT_FALSE(current_buffer->has_mode(MODE_WRAP));
    // The case of the first letter picks the colour to set: "Red" the foreground, "red" the
    // background. Mode names ignore case.
    ed.keys("^XM Red RET");
    EXPECT_EQ(current_window->fg_color, 1);
    ed.keys("^XM red RET");
    EXPECT_EQ(current_window->bg_color, 1);
    ed.keys("^XM gray RET");
    EXPECT_EQ(current_window->bg_color, 8);
    ed.keys("M-M Lgreen RET");
    EXPECT_EQ(global_fg_color, 10);
    ed.keys("M-M exact RET");
    EXPECT_EQ(global_modes, MODE_EXACT);
    ed.keys("M-^M EXACT RET");
    EXPECT_EQ(global_modes, 0u);
    ed.keys("^XM nothing RET");
    EXPECT_EQ(ed.message(), "No such mode!");
}

TEST(Editing, StringsAndMessages) {
    TestEditor ed("a|b");
    // The functions called below read their text from the terminal, so the keys are queued first.
    // Blanks only separate keys here, and ESC ends the string. The count -2 inserts twice, like 2.
    ed.terminal().type("x y ESC");
    EXPECT_EQ(insert_string(TRUE, -2), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("axyxy|b"));
    // ^Q takes the next key literally, so RET becomes a line break in the string.
    ed.terminal().type("^Q RET ESC");
    EXPECT_EQ(insert_string(FALSE, 1), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("axyxy\n|b"));
    ed.terminal().type("Z ESC");
    EXPECT_EQ(overwrite_string(FALSE, 1), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("axyxy\nZ|"));
    ed.terminal().type("^G");
    EXPECT_EQ(insert_string(FALSE, 1), ABORT);
    // The percent sign must come out as typed and not be taken as a format.
    ed.terminal().type("hello 100% RET");
    EXPECT_EQ(print(FALSE, 1), TRUE);
    EXPECT_EQ(ed.message(), "hello100%");
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

TEST(Editing, FenceFlashShowsTheOpeningFence) {
    TestEditor ed("x = (a + b|");
    current_buffer->modes |= MODE_CMODE;
    ed.keys(")");
    EXPECT_EQ(ed.text(), TestEditor::canonical("x = (a + b)|"));
    int at_fence = 0;
    // Column 4 holds the "(". A flush with the cursor there is what makes the flash visible.
    for (const auto& [row, col] : ed.terminal().flushed_cursors())
        if (row == 0 && col == 4) ++at_fence;
    EXPECT_GE(at_fence, 1);
    // The cursor comes back after the flash.
    EXPECT_EQ(ed.terminal().cursor_row(), 0);
    EXPECT_EQ(ed.terminal().cursor_col(), 11);

    // No opening fence: no flash.
    TestEditor unmatched("x = a|");
    current_buffer->modes |= MODE_CMODE;
    unmatched.keys(")");
    // The point starts at column 5 and moves right, so a flushed cursor further left would be a
    // flash.
    for (const auto& [row, col] : unmatched.terminal().flushed_cursors()) {
        if (row == 0) {
            EXPECT_GE(col, 5);
        }
    }
}

TEST(Editing, PositionReportOnTheMessageLine) {
    TestEditor ed("ab\nc|d\n");
    ed.keys("");  // the first full draw
    ed.keys("^X=");
    // Reads the cells of the terminal's message row, not the stored message.
    EXPECT_EQ(ed.terminal().row_text(23), "Line 2/3 Col 1/2 Char 4/6 (66%) char = 0x64");
}

}  // namespace
}  // namespace kelva
