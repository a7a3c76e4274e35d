// The window commands: the tiling of the screen after every change, the
// minimum sizes, the neighbour rules and the terminal's area.
#include "display/windows.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "commands/movement.h"
#include "display/decorations.h"
#include "display/display.h"
#include "display/screens.h"
#include "harness/editor.h"
#include "macro/command_lines.h"
#include "macro/variables.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// The current screen's windows as "top_row+rows", "*" on the current one.
std::string layout() {
    // The row after a window's text is its mode line, so the next window starts at top_row + rows
    // + 1. In "0+4* 5+5 11+11" the mode lines are rows 4, 10 and 22, and row 23 is the message
    // line.
    std::string out;
    for (const Window* w = window_list; w != nullptr; w = w->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(w->top_row) + "+" + std::to_string(w->rows);
        if (w == current_window) out += '*';
    }
    return out;
}

// The windows tile the rows above the message line, and the current state
// points into them.
testing::AssertionResult tiled() {
    // `row` is the top row the next window must have, so it ends up on the message line: one
    // window of 22 rows gives 0 + 22 + 1 = 23, the last row of a 24-row terminal. A window of 0
    // rows is allowed, since resizing can leave one.
    int row = 0;
    bool current_found = false;
    for (const Window* w = window_list; w != nullptr; w = w->next) {
        if (w->top_row != row) return testing::AssertionFailure() << "gap at " << layout();
        if (w->rows < 0) return testing::AssertionFailure() << "negative rows: " << layout();
        row = w->top_row + w->rows + 1;
        current_found = current_found || w == current_window;
    }
    if (row != term->last_row)
        return testing::AssertionFailure() << "ends at " << row << ": " << layout();
    if (!current_found) return testing::AssertionFailure() << "current window not on the screen";
    if (current_buffer != current_window->buffer)
        return testing::AssertionFailure() << "current buffer is not the window's";
    if (screen_list->windows != window_list)
        return testing::AssertionFailure() << "screen and window list differ";
    return testing::AssertionSuccess();
}

// Lines "0" to "n-1".
std::string numbered(int n, int point_line = 0) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i == point_line) text += '|';
        text += std::to_string(i) + "\n";
    }
    return text;
}

// The index of a window's top line in its buffer (the header counts as the line count).
int top_index(const Window* w) {
    int i = 0;
    for (const TextLine* lp = w->buffer->first_line(); lp != w->top_line; lp = lp->next) {
        // Lines are linked in a ring through the header. The loop condition is tested first, so a
        // view scrolled past the text gives the line count, while -1 means that the top line is
        // not in this buffer.
        if (lp == w->buffer->header) return -1;
        ++i;
    }
    return i;
}

struct SplitCase {
    const char* name;
    int terminal_rows;
    int point_line;
    int f, n;
    bool modes_shown;
    const char* layout;  // after the split
    int top;             // both windows' top line
    const char* message = nullptr;
};

TEST(SplitWindow, DividesTheCurrentWindow) {
    const SplitCase cases[] = {
        {"ten rows, point on top", 12, 0, FALSE, 1, true, "0+4* 5+5", 0},
        {"point on the new mode line", 12, 4, FALSE, 1, true, "0+4* 5+5", 1},
        {"point in the lower part", 12, 7, FALSE, 1, true, "0+4 5+5*", 5},
        {"argument 1 keeps it on top", 12, 7, TRUE, 1, true, "0+4* 5+5", 0},
        {"argument 2 makes it the lower", 12, 0, TRUE, 2, true, "0+4 5+5*", 5},
        {"three rows, the minimum", 5, 0, FALSE, 1, true, "0+1* 2+1", 0},
        {"two rows with mode lines", 4, 0, FALSE, 1, true, "0+2*", 0,
         "Cannot split a 2 line window"},
        {"two rows without mode lines", 4, 0, FALSE, 1, false, "0+0* 1+1", 1},
        {"one row without mode lines", 3, 0, FALSE, 1, false, "0+1*", 0,
         "Cannot split a 1 line window"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed(numbered(30, c.point_line), c.terminal_rows, 80);
        modeflag = c.modes_shown;
        int status = split_current_window(c.f, c.n);
        EXPECT_EQ(status, c.message ? FALSE : TRUE);
        EXPECT_EQ(layout(), c.layout);
        EXPECT_TRUE(tiled());
        for (const Window* w = window_list; w != nullptr; w = w->next) {
            EXPECT_EQ(top_index(w), c.top);
            EXPECT_EQ(w->point_line, window_list->point_line);
        }
        if (c.message) {
            EXPECT_EQ(ed.message(), c.message);
        }
        EXPECT_EQ(current_buffer->window_count, c.message ? 1 : 2);
    }
}

TEST(SplitWindow, EveryHeightTilesAndSplitsAgainDownToTheMinimum) {
    for (int terminal_rows = 3; terminal_rows <= 60; ++terminal_rows) {
        SCOPED_TRACE(testing::Message() << terminal_rows << " terminal rows");
        TestEditor ed(numbered(80), terminal_rows, 80);
        // Splitting the top window until it is too small.
        int splits = 0;
        // The loop ends because the top window shrinks with each split: from 22 rows it goes to
        // 10, 4 and 1, and 1 cannot be split. Making the top window current first means that
        // window_list is the one just divided, which the size checks rely on.
        for (;;) {
            next_window(TRUE, 1);
            const int rows = current_window->rows;
            if (split_current_window(FALSE, 1) != TRUE) {
                EXPECT_LT(rows, 3);
                EXPECT_EQ(ed.message(), "Cannot split a " + std::to_string(rows) + " line window");
                break;
            }
            ++splits;
            EXPECT_EQ(window_list->rows, (rows - 1) / 2);
            EXPECT_EQ(window_list->next->rows, rows - (rows - 1) / 2 - 1);
            ASSERT_TRUE(tiled());
        }
        EXPECT_EQ(window_total(), splits + 1);
        EXPECT_EQ(current_buffer->window_count, splits + 1);
        // The bottom window's mode line is drawn, as not the current one.
        ed.keys("");
        // The current window's mode line starts with = and another's with a space. The loop leaves
        // the top window current, so the bottom one is current just when nothing was split.
        EXPECT_EQ(ed.terminal().row_text(terminal_rows - 2).substr(0, 1), splits ? " " : "=");
        // Deleting them all again gives one window of the whole screen.
        while (window_total() > 1) ASSERT_EQ(delete_window(FALSE, 1), TRUE);
        EXPECT_EQ(layout(), "0+" + std::to_string(terminal_rows - 2) + "*");
    }
}

// With wrapped lines the windows count screen rows: the point's row picks
// the window that stays current, and every change of a window's top row
// keeps its text where it was on the terminal.
TEST(SplitWindow, WithWrappedLinesCountsRowsAndKeepsTheTextInPlace) {
    // Lines of three rows each (79, 79 and 42 columns), the point on row 12.
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(200, static_cast<char>('a' + i)) + "\n";
    TestEditor ed(text);
    ASSERT_EQ(run_command_line("set $softwrap TRUE"), TRUE);
    ed.keys("^U 4 ^N");
    const std::string row_12 = ed.terminal().row_text(12);
    ASSERT_EQ(row_12, std::string(79, 'e'));
    auto shows_in_place = [&] {
        ed.keys("");
        return ed.terminal().row_text(12) == row_12 && ed.terminal().cursor_row() == 12;
    };

    EXPECT_EQ(split_current_window(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), "0+10 11+11*");
    EXPECT_EQ(top_index(current_window), 3);
    EXPECT_EQ(top_subrow(*current_window), 2);
    EXPECT_TRUE(shows_in_place()) << ed.terminal().row_text(12);
    // The border moves up two rows: the lower window starts two rows higher.
    next_window(TRUE, 1);
    EXPECT_EQ(shrink_window(TRUE, 2), TRUE);
    EXPECT_EQ(layout(), "0+8* 9+13");
    next_window(TRUE, 2);
    EXPECT_EQ(top_index(current_window), 3);
    EXPECT_EQ(top_subrow(*current_window), 0);
    EXPECT_TRUE(shows_in_place());
    EXPECT_EQ(delete_other_windows(FALSE, 1), TRUE);
    EXPECT_EQ(top_index(current_window), 0);
    EXPECT_EQ(top_subrow(*current_window), 0);
    EXPECT_TRUE(shows_in_place());
}

TEST(SplitWindow, SplitsFromTheDefaultKeyAndDrawsBoth) {
    TestEditor ed("first\nsecond\n");
    ed.keys("^X2");
    EXPECT_EQ(layout(), "0+10* 11+11");
    EXPECT_EQ(ed.terminal().row_text(0), "first");
    EXPECT_EQ(ed.terminal().row_text(11), "first");
    EXPECT_EQ(ed.terminal().row_text(10).substr(0, 4), "====");
    EXPECT_NE(ed.terminal().row_text(22).find(" main"), std::string::npos);
    EXPECT_EQ(ed.terminal().row_text(22).substr(0, 4), "    ");
}

// Right after a buffer switch, with no redisplay between them (keys typed
// ahead, or a keyboard macro), a split leaves the same windows current and
// showing the same lines as when the switch had been drawn first.
TEST(SplitWindow, AfterABufferSwitchAsIfTheSwitchHadBeenDrawn) {
    struct Way {
        const char* name;
        std::vector<const char*> scripts;  // each ends with a redisplay
    };
    const Way ways[] = {
        {"drawn between", {"^XX", "^X2"}},
        {"typed ahead", {"^XX ^X2"}},
        {"in a keyboard macro", {"^X( ^XX ^X2 ^X) ^X1 ^XX", "^XE"}},
    };
    struct Case {
        int point_line;      // in the other buffer
        const char* layout;  // after the split
        int top;             // both windows' top line
    };
    const Case cases[] = {
        {0, "0+10* 11+11", 0},
        {15, "0+10 11+11*", 15},
    };
    for (const Case& c : cases) {
        for (const Way& way : ways) {
            SCOPED_TRACE(testing::Message() << way.name << ", point on line " << c.point_line);
            TestEditor ed("main text\n");
            Buffer* other = find_buffer("other", true, 0);
            for (int i = 0; i < 30; ++i) append_line(other, std::to_string(i));
            other->active = 1;
            other->point_line = other->first_line();
            for (int i = 0; i < c.point_line; ++i) other->point_line = other->point_line->next;
            for (const char* script : way.scripts) ed.keys(script);
            EXPECT_EQ(layout(), c.layout);
            for (const Window* w = window_list; w != nullptr; w = w->next) {
                EXPECT_EQ(w->buffer, other);
                EXPECT_EQ(top_index(w), c.top);
            }
        }
    }
}

// Commands that count from the window's top line give the same result
// whether or not a redisplay framed the window after a buffer switch.
TEST(FramedWindow, PagingAndScrollingAfterABufferSwitchAsIfItHadBeenDrawn) {
    struct Case {
        const char* keys;
        int top, point;  // in the other buffer afterwards
    };
    const Case cases[] = {
        {"^V", 20, 20},
        {"^Z", 0, 0},
        {"^X^N", 1, 12},
        {"^X^P", 0, 0},
    };
    for (const Case& c : cases) {
        for (bool drawn_between : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.keys << (drawn_between ? ", drawn between" : ""));
            TestEditor ed("main text\n");
            Buffer* other = find_buffer("other", true, 0);
            for (int i = 0; i < 100; ++i) append_line(other, std::to_string(i));
            if (drawn_between) {
                ed.keys("^XX");
                ed.keys(c.keys);
            } else {
                ed.keys(std::string("^XX ") + c.keys);
            }
            EXPECT_EQ(current_buffer, other);
            EXPECT_EQ(top_index(current_window), c.top);
            int point = 0;
            for (const TextLine* lp = other->first_line(); lp != current_window->point_line;
                 lp = lp->next)
                ++point;
            EXPECT_EQ(point, c.point);
        }
    }
}

TEST(DeleteWindow, GivesTheRowsToANeighbour) {
    TestEditor ed(numbered(40));
    ed.keys("^X2 ^X2");  // 0+4 5+5 and 11+11, current the top one
    EXPECT_EQ(layout(), "0+4* 5+5 11+11");
    // The top window's rows go to the window below, which moves up.
    EXPECT_EQ(delete_window(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), "0+10* 11+11");
    EXPECT_TRUE(tiled());
    // Any other window's rows go to the window above.
    ed.keys("^XO ^X0");
    EXPECT_EQ(layout(), "0+22*");
    EXPECT_TRUE(tiled());
    EXPECT_EQ(current_buffer->window_count, 1);
    ed.keys("^X0");
    EXPECT_EQ(ed.message(), "Can not delete this window");
}

TEST(DeleteWindow, LastWindowOnABufferLeavesItsPlaceInTheBuffer) {
    TestEditor ed(numbered(40, 3));
    split_current_window(FALSE, 1);
    Buffer* other = find_buffer("other", true, 0);
    ed.keys("^XO ^XB other RET ^X^N ^U 2 ^N ^XP ^X0");
    ASSERT_EQ(current_buffer->name.view(), "other");
    EXPECT_EQ(layout(), "0+22*");
    EXPECT_EQ(find_buffer("main", false, 0)->window_count, 0);
    // The window's point went back to its buffer.
    Buffer* main = find_buffer("main", false, 0);
    int index = 0;
    for (const TextLine* lp = main->first_line(); lp != main->point_line; lp = lp->next) ++index;
    EXPECT_EQ(index, 3);
    (void)other;
}

TEST(DeleteOtherWindows, KeepsTheTextWhereItWas) {
    TestEditor ed(numbered(40, 20));
    ed.keys("^X2");  // the point in the lower half: the current window is the lower one
    ASSERT_EQ(layout(), "0+10 11+11*");
    ed.keys("^X1");
    EXPECT_EQ(layout(), "0+22*");
    EXPECT_EQ(current_buffer->window_count, 1);
    // The lower window showed line 11 on row 11; it still does.
    EXPECT_EQ(ed.terminal().row_text(11), "11");
}

TEST(NextWindow, SelectsByPositionFromEitherEnd) {
    struct Case {
        bool previous;
        int f, n;
        int selected;  // from 1, 0 for an error
    };
    // Without an argument the commands step to a neighbour. With one, next_window counts from the
    // top and a negative number from the bottom, so -1 is window 3 of 3; previous_window counts
    // the other way. Zero and numbers beyond the three windows fail and leave the second window
    // current.
    const Case cases[] = {
        {false, FALSE, 1, 3},  // from the second, the one below
        {true, FALSE, 1, 1},  {false, TRUE, 1, 1},           {false, TRUE, 3, 3},
        {false, TRUE, -1, 3}, {false, TRUE, -3, 1},          {false, TRUE, 0, 0},
        {false, TRUE, 4, 0},  {false, TRUE, -4, 0},          {true, TRUE, 2, 2},
        {true, TRUE, -1, 1},  {false, TRUE, INT_MIN + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.previous ? "previous" : "next") << " f=" << c.f << " n=" << c.n);
        TestEditor ed(numbered(40));
        split_current_window(FALSE, 1);
        split_current_window(FALSE, 1);  // three windows
        next_window(TRUE, 2);
        int status = c.previous ? previous_window(c.f, c.n) : next_window(c.f, c.n);
        EXPECT_EQ(status, c.selected ? TRUE : FALSE);
        EXPECT_EQ(window_number(), c.selected ? c.selected : 2);
        if (!c.selected) {
            EXPECT_EQ(ed.message(), "Window number out of range");
        }
        EXPECT_TRUE(tiled());
    }
}

TEST(NextWindow, WrapsAroundAndCounts) {
    TestEditor ed(numbered(40));
    ed.keys("^X2 ^X2");
    EXPECT_EQ(window_total(), 3);
    ed.keys("^XP");
    // Going back from the first window wraps to the last, and going on from there returns to the
    // first.
    EXPECT_EQ(window_number(), 3);
    ed.keys("^XO");
    EXPECT_EQ(window_number(), 1);
}

TEST(GrowWindow, TakesRowsFromOneNeighbour) {
    // Rows are exchanged with the window below, or with the one above for the last window. Growing
    // the first by 2 gives 4 + 2 = 6 and leaves 5 - 2 = 3 below, so the total stays 20. The
    // extreme counts must be refused without overflow: INT_MIN has no positive counterpart in int,
    // so growing by it cannot be turned into shrinking by a change of sign.
    struct Case {
        const char* name;
        int window;  // made current first, from 1
        int (*command)(int, int);
        int n;
        bool modes_shown;
        const char* layout;
        const char* message = nullptr;
    };
    // Three windows: 0+4 5+5 11+11.
    const Case cases[] = {
        {"grow with the one below", 1, grow_window, 2, true, "0+6* 7+3 11+11"},
        {"grow the last with the one above", 3, grow_window, 2, true, "0+4 5+3 9+13*"},
        {"shrink gives to the one below", 2, shrink_window, 2, true, "0+4 5+3* 9+13"},
        {"shrink the last gives to the one above", 3, shrink_window, 3, true, "0+4 5+8 14+8*"},
        {"negative grow shrinks", 1, grow_window, -1, true, "0+3* 4+6 11+11"},
        {"negative shrink grows", 1, shrink_window, -1, true, "0+5* 6+4 11+11"},
        {"neighbour must keep a row", 2, grow_window, 11, true, "0+4 5+5* 11+11",
         "Impossible change"},
        {"neighbour may keep none without mode lines", 2, grow_window, 11, false, "0+4 5+16* 22+0"},
        {"own rows must stay", 1, shrink_window, 4, true, "0+4* 5+5 11+11", "Impossible change"},
        {"huge count", 1, grow_window, INT_MAX, true, "0+4* 5+5 11+11", "Impossible change"},
        {"most negative count", 1, grow_window, INT_MIN, true, "0+4* 5+5 11+11",
         "Impossible change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed(numbered(40));
        split_current_window(FALSE, 1);
        split_current_window(FALSE, 1);
        modeflag = c.modes_shown;
        next_window(TRUE, c.window);
        EXPECT_EQ(c.command(TRUE, c.n), c.message ? FALSE : TRUE);
        EXPECT_EQ(layout(), c.layout);
        if (c.message) {
            EXPECT_EQ(ed.message(), c.message);
        }
        if (c.modes_shown) {
            EXPECT_TRUE(tiled());
        }
    }
}

TEST(GrowWindow, NeighbourBelowKeepsShowingItsLines) {
    TestEditor ed(numbered(40, 0));
    split_current_window(FALSE, 1);  // 0+10 11+11, both from line 0
    // The lower window starts 3 rows further down, so its top line moves on by 3 as well and the
    // lines left in it keep their screen rows. Shrinking by 2 brings back two of them: 3 - 2 = 1.
    grow_window(TRUE, 3);
    EXPECT_EQ(layout(), "0+13* 14+8");
    EXPECT_EQ(top_index(window_list->next), 3);
    shrink_window(TRUE, 2);
    EXPECT_EQ(layout(), "0+11* 12+10");
    EXPECT_EQ(top_index(window_list->next), 1);
}

TEST(GrowWindow, OnlyOneWindow) {
    TestEditor ed;
    EXPECT_EQ(grow_window(TRUE, 1), FALSE);
    EXPECT_EQ(ed.message(), "Only one window");
    EXPECT_EQ(shrink_window(TRUE, 1), FALSE);
    EXPECT_EQ(ed.message(), "Only one window");
}

TEST(ResizeWindow, SetsTheHeightThroughGrowing) {
    TestEditor ed(numbered(40));
    split_current_window(FALSE, 1);
    EXPECT_EQ(resize_window(FALSE, 3), TRUE);
    EXPECT_EQ(layout(), "0+10* 11+11");
    EXPECT_EQ(resize_window(TRUE, 10), TRUE);
    EXPECT_EQ(layout(), "0+10* 11+11");
    EXPECT_EQ(set_window_rows(15), TRUE);
    EXPECT_EQ(layout(), "0+15* 16+6");
    // Going from 15 to 22 needs 7 rows and the neighbour has 6. For INT_MIN, below, the difference
    // to the present height does not fit an int, and it too has to fail with the layout unchanged.
    EXPECT_EQ(resize_window(TRUE, 22), FALSE);
    EXPECT_EQ(ed.message(), "Impossible change");
    EXPECT_EQ(resize_window(TRUE, INT_MIN), FALSE);
    EXPECT_EQ(layout(), "0+15* 16+6");
}

TEST(MoveWindow, ScrollsTheViewAndKeepsThePointInIt) {
    struct Case {
        int (*command)(int, int);
        int n;
        int start_top;
        int start_point;  // on the window's rows
        int top;          // index, 40 is the header
        int point;        // index of the point's line afterwards
    };
    const Case cases[] = {
        {move_window_down, 3, 0, 0, 3, 14},      // the point (line 0) left: to the middle
        {move_window_down, 1000, 0, 0, 40, 40},  // past the end: the header, point on it
        {move_window_up, 2, 10, 31, 8, 19},      // the point (bottom row) left: the middle
        {move_window_up, 100, 10, 10, 0, 10},    // stops at the first line; point shown
        {move_window_down, -2, 10, 31, 8, 19},  {move_window_up, INT_MIN, 0, 0, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " from " << c.start_top);
        TestEditor ed(numbered(40, c.start_point));
        Window* w = current_window;
        for (int i = 0; i < c.start_top; ++i) w->top_line = w->top_line->next;
        EXPECT_EQ(c.command(TRUE, c.n), TRUE);
        EXPECT_EQ(top_index(w), c.top);
        int point = 0;
        for (const TextLine* lp = w->buffer->first_line(); lp != w->point_line; lp = lp->next)
            ++point;
        EXPECT_EQ(point, c.point);
    }
}

// With wrapped lines a window scrolls by screen rows: a line of six rows is
// passed through one row at a time, and a point the view leaves goes to the
// start of its middle row.
TEST(MoveWindow, WithWrappedLinesMovesByScreenRows) {
    struct Case {
        int (*command)(int, int);
        int n;
        int start_top, start_subrow;  // the view before
        int start_offset;             // the point's, on line 1
        int top, subrow;              // the view after
        int point, offset;            // the point's line and offset after
    };
    // Line 1 takes rows of 79 columns: 0, 79, 158, 237, 316 and 395.
    const Case cases[] = {
        {move_window_down, 1, 0, 0, 0, 1, 0, 1, 0},       // still on the top row
        {move_window_down, 2, 0, 0, 300, 1, 1, 1, 300},   // the point's row stays shown
        {move_window_down, 5, 0, 0, 0, 1, 4, 11, 0},      // the point left: the middle row
        {move_window_down, 3, 1, 2, 395, 1, 5, 1, 395},   // to the line's last row
        {move_window_up, 1, 1, 2, 200, 1, 1, 1, 200},     // back up one row of the line
        {move_window_up, 100, 1, 2, 200, 0, 0, 1, 200},   // stops at the first line
        {move_window_down, -2, 1, 2, 200, 1, 0, 1, 200},  // a negative count goes up
        {move_window_down, 1000, 0, 0, 0, 40, 0, 40, 0},  // stops at the last line
        {move_window_up, INT_MIN, 0, 0, 0, 40, 0, 40, 0},
    };
    std::string text = "0\n" + std::string(400, 'x') + "\n";
    for (int i = 2; i <= 40; ++i) text += std::to_string(i) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "n=" << c.n << " from " << c.start_top << "/" << c.start_subrow);
        TestEditor ed(text);
        ASSERT_EQ(run_command_line("set $softwrap TRUE"), TRUE);
        ed.keys("");
        Window* w = current_window;
        TextLine* top = w->buffer->first_line();
        for (int i = 0; i < c.start_top; ++i) top = top->next;
        set_top(*w, top, c.start_subrow);
        w->point_line = w->buffer->first_line()->next;
        w->point_offset = c.start_offset;
        EXPECT_EQ(c.command(TRUE, c.n), TRUE);
        EXPECT_EQ(top_index(w), c.top);
        EXPECT_EQ(top_subrow(*w), c.subrow);
        int point = 0;
        for (const TextLine* lp = w->buffer->first_line(); lp != w->point_line; lp = lp->next)
            ++point;
        EXPECT_EQ(point, c.point);
        EXPECT_EQ(w->point_offset, c.offset);
        // The redisplay keeps the view the command gave it.
        ed.keys("");
        EXPECT_EQ(top_index(w), c.top);
        EXPECT_EQ(top_subrow(*w), c.subrow);
    }
}

TEST(SaveWindow, RestoresOnlyAWindowThatStillExists) {
    TestEditor ed(numbered(40));
    split_current_window(FALSE, 1);
    next_window(TRUE, 2);
    save_window(FALSE, 1);
    next_window(TRUE, 1);
    EXPECT_EQ(restore_window(FALSE, 1), TRUE);
    EXPECT_EQ(window_number(), 2);
    // The restore made the saved window current, so this deletes that very window. A restore that
    // used it anyway would leave the current window outside the list, which tiled() reports.
    delete_window(FALSE, 1);
    EXPECT_EQ(restore_window(FALSE, 1), FALSE);
    EXPECT_EQ(ed.message(), "[No such window exists]");
    EXPECT_TRUE(tiled());
}

TEST(WindowPointRow, CountsFromTheTopLine) {
    TestEditor ed(numbered(40, 5));
    EXPECT_EQ(window_point_row(), 6);
    current_window->top_line = current_window->top_line->next->next;
    EXPECT_EQ(window_point_row(), 4);
}

// Before the redisplay has run (in a macro, or with keys typed ahead) the
// point's row is the one the redisplay will give it, for reading $cwline and
// for setting it.
TEST(WindowPointRow, IsTheRowTheRedisplayWillShow) {
    TestEditor ed(numbered(60));
    ed.keys("^U 30 ^N");
    EXPECT_EQ(window_point_row(), 12);  // centred in 22 rows
    EXPECT_EQ(top_index(current_window), 19);
    const EnvVariable* cwline = find_env_variable("cwline");
    ASSERT_NE(cwline, nullptr);
    next_line(TRUE, 20);
    EXPECT_EQ(cwline->get(), "12");
    // Line 20, above the window, is to be centred: line 9 is the top row.
    next_line(TRUE, -30);
    EXPECT_EQ(cwline->set("1"), TRUE);
    ed.keys("");
    EXPECT_EQ(window_point_row(), 1);
    EXPECT_EQ(top_index(current_window), 9);
    EXPECT_EQ(current_window->point_line, current_window->top_line);
}

TEST(ChangeScreenSize, GrowsTheLastWindowAndDeletesWhatNoLongerFits) {
    TestEditor ed(numbered(40));
    split_current_window(FALSE, 1);
    split_current_window(FALSE, 1);  // 0+4 5+5 11+11
    next_window(TRUE, 3);
    // The message line moves to row 13, and the last window, which starts at row 11, keeps 13 - 11
    // - 1 = 1 row.
    EXPECT_EQ(change_screen_size(TRUE, 14), TRUE);
    EXPECT_EQ(layout(), "0+4 5+5 11+1*");
    EXPECT_EQ(term->last_row, 13);
    EXPECT_TRUE(tiled());
    // The current window no longer fits: the first becomes current.
    EXPECT_EQ(set_screen_rows(8), TRUE);
    EXPECT_EQ(layout(), "0+4* 5+1");
    EXPECT_EQ(current_buffer->window_count, 2);
    EXPECT_TRUE(tiled());
    EXPECT_EQ(change_screen_size(TRUE, 7), TRUE);
    EXPECT_EQ(layout(), "0+4* 5+0");
    // Without an argument the screen takes the terminal's full height. The last window gets the
    // rows, 23 - 5 - 1 = 17, and the deleted window does not come back.
    EXPECT_EQ(change_screen_size(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), "0+4* 5+17");
    EXPECT_TRUE(tiled());
    for (int n : {2, 25, INT_MIN, INT_MAX}) {
        EXPECT_EQ(change_screen_size(TRUE, n), FALSE);
        EXPECT_EQ(ed.message(), "%Screen size out of range");
    }
    EXPECT_EQ(term->last_row, 23);
}

TEST(ChangeScreenSize, DrawsTheSmallerScreen) {
    TestEditor ed("text\n");
    // Draws the full 24 rows first, so that row 22 holds a mode line which the smaller screen must
    // wipe.
    ed.keys("");
    change_screen_size(TRUE, 10);
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(8).substr(0, 4), "====");
    EXPECT_EQ(ed.terminal().row_text(22), "");
}

TEST(ChangeScreenWidth, SetsTheMargins) {
    TestEditor ed("", 24, 100);
    EXPECT_EQ(change_screen_width(TRUE, 80), TRUE);
    EXPECT_EQ(term->cols, 80);
    // 8 is a tenth of the width, and taking it off at both ends gives the scroll size: 80 - 2 * 8
    // = 64.
    EXPECT_EQ(term->margin, 8);
    EXPECT_EQ(term->scroll_size, 64);
    for (int n : {9, 101, INT_MIN}) {
        EXPECT_EQ(change_screen_width(TRUE, n), FALSE);
        EXPECT_EQ(ed.message(), "%Screen width out of range");
    }
    EXPECT_EQ(change_screen_width(FALSE, 1), TRUE);
    EXPECT_EQ(term->cols, 100);
}

TEST(ChangeScreenOrigin, StaysWithinTheTerminal) {
    TestEditor ed("", 24, 100);
    // The smaller screen leaves 24 - 20 = 4 rows and 100 - 60 = 40 columns to move in, so 4 and 40
    // are accepted while 5 and 41 are refused. Without an argument the row origin goes back to 0
    // and the 9 is ignored.
    change_screen_size(TRUE, 20);
    change_screen_width(TRUE, 60);
    EXPECT_EQ(change_screen_row(TRUE, 4), TRUE);
    EXPECT_EQ(term->row_origin, 4);
    EXPECT_EQ(change_screen_row(TRUE, 5), FALSE);
    EXPECT_EQ(ed.message(), "%Row origin out of range");
    EXPECT_EQ(set_screen_column_origin(40), TRUE);
    EXPECT_EQ(change_screen_column(TRUE, 41), FALSE);
    EXPECT_EQ(ed.message(), "%Column origin out of range");
    EXPECT_EQ(change_screen_column(TRUE, -1), FALSE);
    EXPECT_EQ(change_screen_row(FALSE, 9), TRUE);
    EXPECT_EQ(term->row_origin, 0);
}

TEST(PopupBuffer, SplitsTheWindowWhenPopUpsAreOff) {
    TestEditor ed("text\n");
    popflag = false;
    Buffer* listing = find_buffer("[Buffers]", false, 0);
    EXPECT_EQ(popup_buffer(listing), TRUE);
    EXPECT_EQ(layout(), "0+10* 11+11");
    // The listing goes to the lower window in view mode while main stays current. The second call
    // finds the listing on the screen and must not split again.
    EXPECT_EQ(window_list->next->buffer, listing);
    EXPECT_TRUE(listing->has_mode(MODE_VIEW));
    EXPECT_EQ(current_buffer->name.view(), "main");
    // Shown already: the window is reused.
    EXPECT_EQ(popup_buffer(listing), TRUE);
    EXPECT_EQ(window_total(), 2);
}

TEST(PopupBuffer, FailsWhenTheWindowCannotSplit) {
    TestEditor ed("text\n", 4, 80);
    popflag = false;
    // Two text rows are too few to split with mode lines on, so the pop-up passes the failure on
    // and leaves the one window as it was.
    EXPECT_EQ(popup_buffer(find_buffer("[Buffers]", false, 0)), FALSE);
    EXPECT_EQ(layout(), "0+2*");
}

TEST(ScrollNext, PagesTheNextWindowAndComesBack) {
    TestEditor ed(numbered(100));
    ed.keys("^X2");  // 0+10 and 11+11, both from line 0
    ed.keys("M-^V");
    EXPECT_EQ(window_number(), 1);
    EXPECT_EQ(top_index(window_list), 0);
    EXPECT_EQ(top_index(window_list->next), 9);  // its 11 rows less the overlap of 2
    ed.keys("M-^Z");
    EXPECT_EQ(top_index(window_list->next), 0);
    // From the last window the next is the first.
    ed.keys("^XO M-^V");
    EXPECT_EQ(window_number(), 2);
    // The upper window has 10 rows, so a page less the overlap of 2 is 8 lines.
    EXPECT_EQ(top_index(window_list), 8);
}

}  // namespace
}  // namespace kelva
