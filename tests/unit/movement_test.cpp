/*
 * Types key scripts into a TestEditor and checks where the point ends up. In the small cases a bar
 * in the text marks the point, so one comparison covers both the position and the unchanged text.
 * The larger buffers are checked by line number instead, counted from 1.
 */
#include "commands/movement.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/editor.h"
#include "text/lines.h"

namespace kelva {
namespace {

struct MoveCase {
    const char* before;
    const char* keys;
    const char* after;
};

TEST(Movement, CharacterAndLineMoves) {
    // A count after ^U repeats the move and a negative one reverses it. In the run cases the point
    // starts at column 6, stops at the end of "ab" and returns to column 6 on the long line. A ^B
    // in between ends the run, so the next ^N aims for column 1.
    const MoveCase cases[] = {
        {"ab|\ncd\n", "^F", "ab\n|cd\n"},
        {"ab\n|cd\n", "^B", "ab|\ncd\n"},
        {"ab\ncd|\n", "^F ^F", "ab\ncd\n|"},  // the end of the buffer, and no further
        {"|ab\n", "^B", "|ab\n"},
        {"a|bcd\n", "^U 2 ^F", "abc|d\n"},
        {"abc|d\n", "^U - 2 ^F", "a|bcd\n"},
        // A run of line moves keeps its column across shorter lines.
        {"abcdef|\nab\nabcdefgh\n", "^N ^N", "abcdef\nab\nabcdef|gh\n"},
        {"abcdef|\nab\nabcdefgh\n", "^N ^B ^N", "abcdef\nab\na|bcdefgh\n"},
        // Tabs count by the columns they cover.
        {"abcdefghi|\n\tx\n", "^N", "abcdefghi\n\tx|\n"},
        {"abc|\n\tx\n", "^N", "abc\n|\tx\n"},
        {"ab|\ncd\n", "^U 5 ^N", "ab\ncd\n|"},
        {"ab\ncd|\n", "^U 5 ^P", "ab|\ncd\n"},
        {"|ab\n", "^P", "|ab\n"},
        {"ab\n|", "^N", "ab\n|"},
        {"ab\ncd|\n", "^U - 1 ^N", "ab|\ncd\n"},
    };
    for (const MoveCase& c : cases) {
        TestEditor ed(c.before);
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(Movement, LineNumbersFollowTheLineMoves) {
    TestEditor ed;
    for (int i = 0; i < 50; ++i) append_line(current_buffer, "line");
    current_window->point_line = current_buffer->first_line();
    ed.keys("^U 3 0 ^N x");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 31);
    ed.keys("^U 1 0 ^P");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 21);
    EXPECT_EQ(line_number(current_buffer, current_buffer->header), 51);
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
    return text;
}

TEST(Movement, PagesAndGotoLine) {
    // A 24-row terminal: the window has 22 rows, so a page is 20 lines.
    TestEditor ed(numbered_lines(60));
    ed.keys("^V");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 21);
    EXPECT_EQ(current_window->top_line, current_window->point_line);
    // A count scrolls by lines, not pages: 21 + 5 = 26, and the plain ^Z then goes back a full
    // page to 6.
    ed.keys("^U 5 ^V");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 26);
    ed.keys("^Z");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 6);
    ed.keys("^U - 3 ^V");  // a negative count goes up
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 3);
    // Two rows less the overlap of two would leave a page of nothing; a page is still at least one
    // line, so 3 becomes 4.
    current_window->rows = 2;
    ed.keys("^V");
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 4);

    // The line number comes from the prompt or from the count. A number past the end goes to the
    // end of the buffer, and 0 leaves the point alone.
    const KeyCase cases[] = {
        {"a\nb\n|c\nd", "M-G 2 RET", "a\n|b\nc\nd"},
        {"a\n|b", "^U 9 M-G", "a\nb\n|"},
        {"a\n|b", "^U 0 M-G", "a\n|b"},
        {"ab\ncd|ef\ngh", "^N ^U 2 M-G", "ab\n|cdef\ngh"},
        {"a\n|b", "M-G ^G", "a\n|b", "[Aborted]"},
        {"|", "^U 1 M-G", "|"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

}  // namespace
}  // namespace kelva
