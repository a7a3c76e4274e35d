// The redisplay as the terminal shows it: each test runs the real command
// loop, whose last update leaves the screen current when the keys run out.
#include "display/display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/bindings.h"
#include "core/command_loop.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/file_commands.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/memory.h"

namespace kelva {
namespace {

using namespace std::string_literals;

constexpr int COLS = 80;
constexpr int MODE_ROW = 22;  // on a 24-row terminal: one window, then the message line

// A terminal row with its trailing blanks.
std::string full_row(const TestTerminal& t, int row) {
    std::string text;
    for (int c = 0; c < t.columns(); ++c) text += t.cell(row, c).ch;
    return text;
}

// The first n cells of a row, "#" where reverse video is on.
std::string reverse_cells(const TestTerminal& t, int row, int n = 10) {
    std::string out;
    for (int c = 0; c < n; ++c) out += t.cell(row, c).reverse ? '#' : '.';
    return out;
}

// The result has exactly COLS characters, since a longer head would be cut.
std::string padded(std::string head, char fill) {
    head.resize(COLS, fill);
    return head;
}

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line" + std::to_string(i) + "\n";
    return text;
}

// The index counts from 0, so "line30" of numbered_lines is nth_line(29). It must lie within the
// buffer, as the walk does not stop at the header.
TextLine* nth_line(int index) {
    TextLine* lp = current_buffer->first_line();
    while (index-- > 0) lp = lp->next;
    return lp;
}

// Splits the single window by hand: rows 0-9 and mode line 10 stay current,
// rows 11-21 and mode line 22 become a second window on the same buffer.
Window* add_lower_window() {
    Window* upper = current_window;
    Window* lower = memory_new<Window>();
    *lower = *upper;
    // The copy shares the buffer, point, top line and marks with the upper window, so only its
    // place on the screen needs changing. The rows add up to the old window: 10 text rows, a mode
    // line, 11 text rows and a mode line fill rows 0 to 22.
    upper->rows = 10;
    lower->top_row = 11;
    lower->rows = 11;
    lower->next = nullptr;
    upper->next = lower;
    // The buffer counts the windows showing it, and the popup tests expect this count to fall
    // again when the lower window switches to the list.
    ++upper->buffer->window_count;
    // Sizes changed by hand do not tell the redisplay anything, so both windows are marked for a
    // full redraw.
    upper->flags = lower->flags = REDRAW_ALL | REDRAW_MODELINE;
    return lower;
}

void no_reverse_video(TestEditor& ed) {
    ed.terminal().has_reverse_video = false;
    ed.terminal().open();
}

TEST(Display, EmptyStart) {
    TestEditor ed;
    ed.keys("");
    const TestTerminal& t = ed.terminal();
    for (int row = 0; row < MODE_ROW; ++row) EXPECT_EQ(t.row_text(row), "") << row;
    EXPECT_EQ(full_row(t, MODE_ROW), padded("==== Kelvaprose 4.04 () == main ", '='));
    for (int col = 0; col < COLS; ++col) EXPECT_TRUE(t.cell(MODE_ROW, col).reverse) << col;
    EXPECT_EQ(t.row_text(MODE_ROW + 1), "");
    EXPECT_EQ(t.cursor_row(), 0);
    EXPECT_EQ(t.cursor_col(), 0);
    message_erase();
    EXPECT_FALSE(t.reversed()) << "the message line is written plain";
}

TEST(Display, ShortBufferLeavesEmptyRowsAfterItsLastLine) {
    TestEditor ed("first\nsecond|\n");
    ed.keys("");
    const TestTerminal& t = ed.terminal();
    EXPECT_EQ(t.row_text(0), "first");
    EXPECT_EQ(t.row_text(1), "second");
    for (int row = 2; row < MODE_ROW; ++row) EXPECT_EQ(t.row_text(row), "") << row;
    EXPECT_EQ(t.cursor_row(), 1);
    EXPECT_EQ(t.cursor_col(), 6);
}

TEST(Display, RendersCharacters) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because the NUL case has to carry its zero byte.
        std::string text;
        int tab_width;
        bool high;
        std::string row;
        int cursor_col;
    };
    const std::string wide(100, 'a');
    const Case cases[] = {
        {"control character", "a\x01|b", 8, false, "a^Ab", 3},
        {"delete", "\x7f|", 8, false, "^?", 2},
        {"NUL", "\0|"s, 8, false, "^@", 2},
        {"tab", "\tx|", 8, false, "        x", 9},
        {"tab after text", "ab\tc|", 4, false, "ab  c", 5},
        {"tab without tab stops", "\t|", 0, false, "^I", 2},
        {"8-bit as it is", "\xe9|", 8, false, "\xe9", 1},
        {"8-bit letter", "\xc1|", 8, true, "^!A", 3},
        {"8-bit control", "\x81|", 8, true, "^!^A", 4},
        {"8-bit tab", "\x89|", 8, true, "^!^I", 4},
        {"wider than the screen", "|" + wide, 8, false, std::string(79, 'a') + "$", 0},
        {"exactly the screen", "|" + std::string(80, 'a'), 8, false, std::string(80, 'a'), 0},
        {"caret pair at the edge", "|" + std::string(79, 'a') + "\x01", 8, false,
         std::string(79, 'a') + "$", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed(c.text);
        // These settings are global and must be in place before the first draw, which ed.keys
        // does.
        hardtab = c.tab_width;
        disphigh = c.high;
        ed.keys("");
        EXPECT_EQ(ed.terminal().row_text(0), c.row);
        EXPECT_EQ(ed.terminal().cursor_col(), c.cursor_col);
    }
}

TEST(Display, ScrollsTheWholeWindowSideways) {
    std::string line;
    for (int i = 0; i < 120; ++i) line += static_cast<char>('0' + i % 10);
    struct Case {
        int jump;
        int first_column;
        const char* keys;
        int want_first_column;
        int cursor_col;
    };
    // The window scrolls when the point would reach column 79 of the screen, in steps of the jump.
    // With steps of 10 and the point at column 100, a first column of 20 would leave the cursor at
    // 80, so it becomes 30 and the cursor stands at 70. Going left from 25 to reach column 2 takes
    // three steps, 15, 5 and then 0 in place of -5.
    const Case cases[] = {
        {1, 0, "^U 7 8 ^F", 0, 78},    // the last column but one is still on screen
        {1, 0, "^U 7 9 ^F", 1, 78},    // the last column scrolls one step
        {10, 0, "^U 7 9 ^F", 10, 69},  // steps of $hjump
        {10, 0, "^U 1 0 0 ^F", 30, 70}, {10, 20, "^U 2 5 ^F", 20, 5},  // still visible: no scroll
        {10, 10, "^U 4 ^F", 0, 4},                                     // back left
        {10, 25, "^U 2 ^F", 0, 2},                                     // never below column 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TestEditor ed("|" + line + "\nshort\n");
        hjump = c.jump;
        current_window->first_column = c.first_column;
        ed.keys(c.keys);
        const TestTerminal& t = ed.terminal();
        EXPECT_EQ(current_window->first_column, c.want_first_column);
        EXPECT_EQ(t.cursor_col(), c.cursor_col);
        // The digits repeat every ten columns, so this comparison cannot tell 10 from 20 or 30.
        // The check of first_column above covers that.
        EXPECT_EQ(t.row_text(0).substr(0, 10), line.substr(c.want_first_column, 10));
        // Every row scrolls with the window.
        EXPECT_EQ(t.row_text(1),
                  c.want_first_column < 5 ? "short"s.substr(c.want_first_column) : "");
        // The mode line shows the scroll amount in front of the modes, and shows nothing for an
        // unscrolled window.
        std::string scroll =
            c.want_first_column > 0 ? "[<" + std::to_string(c.want_first_column) + "]" : "";
        std::string head = "==== Kelvaprose 4.04 " + scroll + "()";
        EXPECT_EQ(t.row_text(MODE_ROW).substr(0, head.size()), head);
    }
}

// A long line scrolled far sideways is drawn from near its first shown
// column: what shows is the part of the line as a walk from its start would
// lay it out, tabs and control characters included, after edits too.
TEST(Display, LongLineScrolledFarShowsItsMiddle) {
    std::string line;
    // Each group of five characters takes 8 columns: the tab after "ab" runs to a multiple of 8,
    // then c and ^A take three columns and the next "ab" two more. The 20,000 characters of the
    // first move therefore lead to column 32,000.
    for (int i = 0; i < 30'000; ++i) line += "ab\tc\x01"[i % 5];
    TestEditor ed("|" + line + "\n");
    // The line as the screen lays it out from column 0.
    auto laid_out = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\t') {
                // The loop adds a blank before it tests, so a tab that already stands on a tab
                // stop still takes a full 8 columns.
                do out += ' ';
                while (out.size() % 8 != 0);
            } else if (static_cast<unsigned char>(c) < 32) {
                out += '^';
                // Flipping this bit turns a control code into its letter, for example 1 into A.
                out += static_cast<char>(c ^ 0x40);
            } else {
                out += c;
            }
        }
        return out;
    };
    // The scripts run one after another in the same editor, each starting where the last one left
    // the point. The final one changes the line itself, which is why the expected layout is
    // computed anew each time.
    for (const char* keys : {"^U 2 0 0 0 0 ^F", "^U 3 ^F", "^E", "^U 9 0 0 0 ^B", "x y ^I"}) {
        SCOPED_TRACE(keys);
        ed.keys(keys);
        std::string shown =
            laid_out(std::string(current_window->point_line->text(),
                                 static_cast<std::size_t>(current_window->point_line->used)));
        std::int32_t first = current_window->first_column;
        // Guards the purpose of the test: the view must really be far from the start of the line.
        // Stopping here also avoids a substr with a wrong position.
        ASSERT_GT(first, 10'000);
        // Seventy columns stay clear of the last screen column, where a $ may stand for the text
        // beyond it.
        std::string want = shown.substr(static_cast<std::size_t>(first), 70);
        EXPECT_EQ(ed.terminal().row_text(0).substr(0, 70), want);
    }
}

TEST(Display, ExtendedLineShiftsOnlyThePointLine) {
    std::string line;
    for (int i = 0; i < 100; ++i) line += static_cast<char>('a' + i % 26);
    TestEditor ed(line + "\n|" + line + "\n");
    // With hscroll off the window itself stays put and the point's line alone is shifted.
    hscroll = false;
    ed.keys("^U 9 0 ^F");
    const TestTerminal& t = ed.terminal();
    // Column 90 with margin 8 and step 64 shifts the line 73 columns.
    EXPECT_EQ(t.row_text(1), "$" + line.substr(74));
    // The cursor stands at 90 - 73 = 17. The $ in column 0 takes the place of character 73, so the
    // text goes on with character 74.
    EXPECT_EQ(t.cursor_row(), 1);
    EXPECT_EQ(t.cursor_col(), 17);
    EXPECT_EQ(t.row_text(0), line.substr(0, 79) + "$");
    // The shift is not kept in the window's first column, so the other rows keep their place.
    EXPECT_EQ(current_window->first_column, 0);

    // Back at the start of the line the shift is gone, and the right edge has its $ again.
    ed.keys("^A");
    EXPECT_EQ(t.row_text(1), line.substr(0, 79) + "$");
    EXPECT_EQ(t.cursor_col(), 0);
}

TEST(Display, ReframesWhenThePointLeavesTheWindowOrOnRequest) {
    struct Case {
        bool smooth;
        int point_line;
        int top_line;
        const char* keys;
        int cursor_row;
        const char* first_row;
    };
    const Case cases[] = {
        {false, 30, 1, "^U 1 M-!", 0, "line30"}, {false, 30, 1, "^U - 1 M-!", 21, "line9"},
        {false, 30, 1, "M-!", 11, "line19"},     {false, 30, 1, "^U 9 9 M-!", 21, "line9"},
        {false, 30, 25, "^U ^L", 11, "line19"},  // centred although visible
        {false, 22, 1, "^N", 11, "line12"},      // below the window: centred
        {false, 5, 5, "^P", 3, "line1"},         // cannot centre above the first line
        {true, 22, 1, "^N", 21, "line2"},        // smooth: one line down
        {true, 5, 5, "^P", 0, "line4"},          // smooth: one line up
        {true, 22, 1, "^U 1 M-!", 0, "line22"},  // a request is not smoothed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.smooth ? " smooth" : ""));
        TestEditor ed(numbered_lines(50));
        sscroll = c.smooth;
        // The table numbers lines from 1 like the text itself, while nth_line counts from 0.
        current_window->point_line = nth_line(c.point_line - 1);
        current_window->top_line = nth_line(c.top_line - 1);
        ed.keys(c.keys);
        EXPECT_EQ(ed.terminal().cursor_row(), c.cursor_row);
        EXPECT_EQ(ed.terminal().row_text(0), c.first_row);
    }
}

// A deletion that takes away a window's top line leaves the window framed
// around its point; one that only joins lines into the top line keeps it.
TEST(Display, WindowWhoseTopLineIsDeletedIsFramedAroundThePoint) {
    struct Case {
        const char* name;
        const char* setup;  // drawn before the deletion
        const char* deletion;
        int top;  // index of the top line afterwards
    };
    const Case cases[] = {
        {"joined into the top line", "^U 10 ^N ^U 1 M-! ^F", "^U 3 ^D", 10},
        {"killed from above it", "^U 30 ^N M-. ^U 10 ^N ^U 3 M-!", "^W", 19},
        {"killed below it", "^U 30 ^N ^U 1 M-!", "^N M-. ^U 10 ^N ^W", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < 60; ++i)
            text += i == 11 ? std::string(100, 'x') + "\n" : "l" + std::to_string(i) + "\n";
        TestEditor ed(text);
        ed.keys(c.setup);
        ed.keys(c.deletion);
        int top = 0;
        for (const TextLine* lp = current_buffer->first_line(); lp != current_window->top_line;
             lp = lp->next)
            ++top;
        EXPECT_EQ(top, c.top);
    }
}

TEST(Display, ModeLines) {
    struct Case {
        const char* name;
        bool reverse;
        // Runs after the split and before the first draw, so a case can change the current buffer
        // or just the lower window.
        std::function<void(Window* lower)> setup;
        std::string upper;
        std::string lower;
    };
    // The current window's mode line is filled with =. The other one is filled with blanks when
    // reverse video sets it off from the text, and with dashes when it cannot. The first columns
    // hold the flags: # for truncated, * for changed and <> for narrowed. Both windows show the
    // same buffer, so its flags appear twice. In the position, L counts from 1 and C from 0: the
    // point after "two" on the second line is L:2 C:3.
    const Case cases[] = {
        {"plain", true, [](Window*) {}, padded("==== Kelvaprose 4.04 () == main ", '='),
         padded("     Kelvaprose 4.04 ()    main", ' ')},
        {"plain without reverse video", false, [](Window*) {},
         padded("==== Kelvaprose 4.04 () == main ", '='),
         padded("---- Kelvaprose 4.04 () -- main ", '-')},
        {"changed and narrowed", false,
         [](Window*) { current_buffer->flags |= BUF_CHANGED | BUF_NARROWED; },
         padded("=*<> Kelvaprose 4.04 () == main ", '='),
         padded("-*<> Kelvaprose 4.04 () -- main ", '-')},
        {"truncated", true, [](Window*) { current_buffer->flags |= BUF_TRUNCATED; },
         padded("#=== Kelvaprose 4.04 () == main ", '='),
         padded("#    Kelvaprose 4.04 ()    main", ' ')},
        {"modes and file name", true,
         [](Window*) {
             current_buffer->modes = MODE_WRAP | MODE_VIEW | MODE_ABBREV;
             current_buffer->file_name = "notes.txt";
         },
         padded("==== Kelvaprose 4.04 (WRAP VIEW ABBREV) == main == File: notes.txt ", '='),
         padded("     Kelvaprose 4.04 (WRAP VIEW ABBREV)    main    File: notes.txt", ' ')},
        {"undo count and position in the current window only", true,
         [](Window*) {
             dispundo = true;
             posflag = true;
         },
         padded("==== Kelvaprose 4.04 {0} L:2 C:3 () == main ", '='),
         padded("     Kelvaprose 4.04 ()    main", ' ')},
        {"scrolled window", true, [](Window* lower) { lower->first_column = 5; },
         padded("==== Kelvaprose 4.04 () == main ", '='),
         padded("     Kelvaprose 4.04 [<5]()    main", ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed("one\ntwo|x\n");
        if (!c.reverse) no_reverse_video(ed);
        Window* lower = add_lower_window();
        c.setup(lower);
        ed.keys("");
        const TestTerminal& t = ed.terminal();
        EXPECT_EQ(full_row(t, 10), c.upper);
        EXPECT_EQ(full_row(t, MODE_ROW), c.lower);
        // The first cell of one mode line and the last cell of the other show that reverse video
        // covers both up to their ends.
        EXPECT_EQ(t.cell(10, 0).reverse, c.reverse);
        EXPECT_EQ(t.cell(MODE_ROW, COLS - 1).reverse, c.reverse);
        EXPECT_EQ(t.row_text(11), lower->first_column == 0 ? "one" : "")
            << "the lower window shows the buffer";
    }
}

TEST(Display, ClockIsOnTheBottomWindowOnly) {
    TestEditor ed;
    add_lower_window();
    timeflag = true;
    ed.keys("");
    // The expected line is built from the clock text the display itself stored, so the test does
    // not depend on the time of day. Its length is checked first, as an empty clock would make the
    // comparison meaningless.
    ASSERT_EQ(mode_line_clock.size(), 5u);
    EXPECT_EQ(ed.terminal().row_text(10), padded("==== Kelvaprose 4.04 () == main ", '='));
    EXPECT_EQ(ed.terminal().row_text(MODE_ROW),
              "     Kelvaprose 4.04 [" + mode_line_clock + "] ()    main");
}

TEST(Display, ModeLineShowsTheBufferChanged) {
    TestEditor ed("abc|");
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(MODE_ROW).substr(0, 5), "==== ");
    ed.keys("x");
    // The mode line was drawn before the key, so the first change to the buffer has to cause it to
    // be drawn again.
    EXPECT_EQ(ed.terminal().row_text(MODE_ROW).substr(0, 5), "=*== ");
    EXPECT_EQ(ed.terminal().row_text(0), "abcx");
    EXPECT_EQ(ed.terminal().cursor_col(), 4);
}

TEST(Display, ModeLineUndoCountFollowsEveryChangeAndUndo) {
    TestEditor ed("abc\n");
    dispundo = true;
    ed.keys("");
    for (const char* key : {"x", "^D", "^_", "^_", "^K"}) {
        SCOPED_TRACE(key);
        ed.keys(key);
        const std::string count = "{" + std::to_string(current_buffer->undo_count) + "}";
        EXPECT_NE(full_row(ed.terminal(), MODE_ROW).find(count), std::string::npos)
            << full_row(ed.terminal(), MODE_ROW);
    }
}

TEST(Display, ModeLineSaysACryptBufferIsNotJournalled) {
    TestEditor ed("abc|");
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(MODE_ROW).find("[no journal]"), std::string::npos);
    current_buffer->modes |= MODE_CRYPT;
    // Setting the mode directly in the buffer does not ask for a redraw, so the flag is set by
    // hand.
    current_window->flags |= REDRAW_MODELINE;
    ed.keys("");
    EXPECT_NE(ed.terminal().row_text(MODE_ROW).find("(CRYPT) [no journal]"), std::string::npos)
        << ed.terminal().row_text(MODE_ROW);
}

TEST(Display, HighlightsTheRegionBetweenTwoMarks) {
    // The line counts from 0 within the buffer, and the offset counts characters, not columns.
    struct End {
        int mark, line, offset;
    };
    struct Case {
        const char* name;
        // The first mark of the pair; the region ends at the mark with the next number, so 12
        // stands for marks 12 and 13.
        int which;
        std::vector<End> marks;
        int top_line;
        std::vector<std::string> rows;  // reverse cells of rows 0 to 3
    };
    const Case cases[] = {
        {"over three lines",
         10,
         {{10, 0, 2}, {11, 2, 3}},
         0,
         {"..####....", "####......", "###.......", ".........."}},
        {"marks in the other order",
         10,
         {{10, 2, 3}, {11, 0, 2}},
         0,
         {"..####....", "####......", "###.......", ".........."}},
        {"within a line",
         10,
         {{10, 1, 1}, {11, 1, 3}},
         0,
         {"..........", ".##.......", "..........", ".........."}},
        {"other marks",
         12,
         {{12, 0, 2}, {13, 1, 1}},
         0,
         {"..####....", "#.........", "..........", ".........."}},
        {"starting above the window",
         10,
         {{10, 0, 2}, {11, 2, 3}},
         1,
         {"####......", "###.......", "..........", ".........."}},
        {"a tab counts its columns",
         10,
         {{10, 3, 0}, {11, 3, 2}},
         0,
         {"..........", "..........", "..........", "#########."}},
        {"one mark unset",
         10,
         {{10, 0, 2}},
         0,
         {"..........", "..........", "..........", ".........."}},
        {"no region for mark 15",
         15,
         {{15, 0, 2}, {10, 1, 1}, {11, 1, 3}},
         0,
         {"..........", "..........", "..........", ".........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed("abcdef\nghij\nklmnop\n\txy\nlast\n");
        hilight = c.which;
        for (const End& e : c.marks) {
            current_window->mark_line[static_cast<std::size_t>(e.mark)] = nth_line(e.line);
            current_window->mark_offset[static_cast<std::size_t>(e.mark)] = e.offset;
        }
        current_window->top_line = nth_line(c.top_line);
        // The point moves along with the top line; left outside the window, it would make the
        // display choose another top line.
        current_window->point_line = current_window->top_line;
        ed.keys("");
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(reverse_cells(ed.terminal(), row), c.rows[static_cast<std::size_t>(row)])
                << "row " << row;
    }
}

// With $hscroll off a highlighted line that was shown shifted is highlighted
// at its own columns as soon as it is shown unshifted again.
TEST(Display, HighlightFollowsALineThatIsNoLongerShifted) {
    const std::string line(150, 'a');
    TestEditor ed(line + "|\n" + line + "\n");
    hscroll = false;
    current_window->mark_line[10] = nth_line(0);
    current_window->mark_offset[10] = 40;
    current_window->mark_line[11] = nth_line(1);
    current_window->mark_offset[11] = 140;
    ed.keys("");
    ASSERT_EQ(ed.terminal().row_text(0).substr(0, 2), "$a");
    ed.keys("^N");
    ASSERT_EQ(ed.terminal().row_text(0), line.substr(0, 79) + "$");
    EXPECT_EQ(reverse_cells(ed.terminal(), 0, COLS),
              std::string(40, '.') + std::string(COLS - 40, '#'));
}

TEST(Display, HighlightGoesWhenItsMarkIsUnset) {
    TestEditor ed("abcdef\nghij|\n");
    current_window->mark_line[10] = nth_line(0);
    current_window->mark_line[11] = nth_line(1);
    current_window->mark_offset[11] = 2;
    ed.keys("");
    // The pair 10 and 11 is highlighted here without setting hilight. The region covers the first
    // line and two characters of the second.
    EXPECT_EQ(reverse_cells(ed.terminal(), 1), "##........");
    // A null line means the mark is unset. No text changes here, so the display has to notice by
    // itself that rows drawn in reverse must be drawn again.
    current_window->mark_line[11] = nullptr;
    ed.keys("");
    EXPECT_EQ(reverse_cells(ed.terminal(), 0), "..........");
    EXPECT_EQ(reverse_cells(ed.terminal(), 1), "..........");
}

TEST(Display, ClearAndRedrawRepaintsTheTerminal) {
    for (bool suppressed : {false, true}) {
        SCOPED_TRACE(suppressed ? "suppressed" : "redrawn");
        TestEditor ed("text|\n");
        ed.keys("");
        TestTerminal& t = ed.terminal();
        // Something else wrote over the screen.
        t.move(0, 0);
        // Written straight to the terminal, so the display still believes that the row reads
        // "text". An ordinary update would find nothing to change; ^L has to repaint without
        // relying on that belief.
        t.put_char('Z');
        // With this bit set, ^L leaves the terminal as it is and the Z stays.
        if (suppressed) gflags |= 2;
        ed.keys("^L");
        EXPECT_EQ(t.row_text(0), suppressed ? "Zext" : "text");
        if (!suppressed) {
            EXPECT_EQ(t.cursor_col(), 4);
        }
    }
}

TEST(Display, UpdateGivesWayToTypeaheadUnlessForced) {
    TestEditor ed("text|\n");
    TestTerminal& t = ed.terminal();
    // The waiting key makes the unforced update give up before it sends anything, as the empty
    // output shows. The forced one draws although the key is still waiting.
    t.type("x");
    update(false);
    EXPECT_EQ(t.row_text(0), "");
    EXPECT_EQ(t.output(), "");
    update(true);
    EXPECT_EQ(t.row_text(0), "text");
}

TEST(Display, ScreenGeometryIsTakenFromTheScreen) {
    TestEditor ed("text|\n");
    ed.keys("");
    sync_screen_geometry();
    // The sizes still agree, so no redraw is asked for. Without this check the later TRUE could
    // not be put down to the new width.
    EXPECT_FALSE(full_redraw);
    screen_list->cols = 60;
    sync_screen_geometry();
    EXPECT_TRUE(full_redraw);
    EXPECT_EQ(term->cols, 60);
    ed.keys("");
    // The screen is drawn over its own 60 columns only: what stands beside
    // it belongs to the screens behind.
    EXPECT_EQ(ed.terminal().row_text(MODE_ROW).substr(0, 60),
              padded("==== Kelvaprose 4.04 () == main ", '=').substr(0, 60));
}

TEST(Display, TidyLeavesTheCursorOnTheEmptyMessageLine) {
    TestEditor ed("text|\n");
    ed.keys("");
    message("[Done]");
    vt_tidy();
    EXPECT_EQ(ed.terminal().row_text(23), "");
    EXPECT_EQ(ed.terminal().cursor_row(), 23);
    EXPECT_EQ(ed.terminal().cursor_col(), 0);
}

Buffer* list_buffer(int lines) {
    Buffer* b = find_buffer("[List]", true, BUF_INVISIBLE);
    for (int i = 1; i <= lines; ++i) append_line(b, "item" + std::to_string(i));
    return b;
}

const std::string RULE(42, '-');

TEST(PopBuffer, ShowsTheListOverTheScreenAndWaits) {
    TestEditor ed("under1\nunder2\nunder3\nunder4\nunder5|\n");
    ed.keys("");
    Buffer* list = list_buffer(3);
    // No key has been typed, so the wait at the end of the list throws and leaves the list on the
    // screen to be examined.
    EXPECT_THROW(pop_buffer(list), KeysExhausted);
    const TestTerminal& t = ed.terminal();
    EXPECT_EQ(t.row_text(0), "item1");
    EXPECT_EQ(t.row_text(2), "item3");
    EXPECT_EQ(t.row_text(3), RULE);
    EXPECT_EQ(t.row_text(4), "under5") << "the rest of the screen stays";
    // The rule is drawn, never added to the buffer, which may hold a file.
    EXPECT_EQ(buffer_text(list), "item1\nitem2\nitem3\n");
}

TEST(PopBuffer, PagesWithMore) {
    {
        TestEditor ed;
        // Rows 0 to 21 hold the first 22 items, and the prompt takes the message line.
        EXPECT_THROW(pop_buffer(list_buffer(30)), KeysExhausted);
        const TestTerminal& t = ed.terminal();
        EXPECT_EQ(t.row_text(0), "item1");
        EXPECT_EQ(t.row_text(21), "item22");
        EXPECT_EQ(t.row_text(23), "--- more ---");
    }
    {
        TestEditor ed;
        // The space answers the prompt and brings the second page: the 8 remaining items on rows 0
        // to 7, then the rule. The rows below must be cleared, or items of the full first page
        // would show through.
        ed.terminal().type("SPC");
        EXPECT_THROW(pop_buffer(list_buffer(30)), KeysExhausted);
        const TestTerminal& t = ed.terminal();
        EXPECT_EQ(t.row_text(0), "item23");
        EXPECT_EQ(t.row_text(7), "item30");
        EXPECT_EQ(t.row_text(8), RULE);
        EXPECT_EQ(t.row_text(9), "") << "nothing of the first page shows below the end";
        EXPECT_EQ(t.row_text(21), "");
    }
}

// A bound command receives just its two ints, so the length of the list is passed through this
// variable.
int pop_list_lines = 0;
int pop_list(int, int) { return pop_buffer(list_buffer(pop_list_lines)); }

TEST(PopBuffer, KeyThatEndsItIsReadAgain) {
    struct Case {
        int lines;
        const char* keys;
        const char* after;
    };
    // The key that ends the display is pushed back and then typed into the buffer as x, except for
    // a space, which is swallowed. With 21 items and the rule, all 22 rows are used and no second
    // page follows.
    const Case cases[] = {
        {3, "FN1 x", "x|"},       // at the end of the list
        {3, "FN1 SPC", "|"},      // a space is not given back
        {30, "FN1 x", "x|"},      // at the first "--- more ---"
        {30, "FN1 SPC x", "x|"},  // after the second page
        {21, "FN1 x", "x|"},      // the list and its rule fill the page exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " " + c.keys);
        TestEditor ed;
        pop_list_lines = c.lines;
        bind_key(KEY_FN | '1', BIND_COMMAND, pop_list, nullptr);
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after));
        // The windows are back.
        EXPECT_EQ(ed.terminal().row_text(0), std::string(c.after).substr(0, 1) == "x" ? "x" : "");
        EXPECT_EQ(ed.terminal().row_text(MODE_ROW).substr(0, 4),
                  std::string(c.after) == "|" ? "====" : "=*==");
    }
}

TEST(PopBuffer, WithoutWaitingShowsTheWholeList) {
    TestEditor ed;
    popwait = false;
    EXPECT_EQ(pop_buffer(list_buffer(30)), TRUE);
    // The pages follow each other without a stop, so the last one stays: item 23 on row 0 puts
    // item 30 on row 7.
    EXPECT_EQ(ed.terminal().row_text(7), "item30");
    EXPECT_EQ(ed.terminal().pending_keys(), 0u);
}

TEST(PopupBuffer, TakesAnotherWindowWhenNotPoppingUp) {
    TestEditor ed("main text|\n");
    popflag = false;
    Window* upper = current_window;
    Window* lower = add_lower_window();
    Buffer* list = list_buffer(2);
    Buffer* main_buffer = current_buffer;
    EXPECT_EQ(popup_buffer(list), TRUE);
    EXPECT_EQ(current_window, upper);
    EXPECT_EQ(lower->buffer, list);
    EXPECT_EQ(list->window_count, 1);
    // Both windows showed this buffer before; the lower one now shows the list, so the count falls
    // from 2 to 1.
    EXPECT_EQ(main_buffer->window_count, 1);
    EXPECT_TRUE(list->has_mode(MODE_VIEW));
    EXPECT_EQ(lower->point_line, list->first_line());
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(0), "main text");
    EXPECT_EQ(ed.terminal().row_text(11), "item1");
    EXPECT_EQ(ed.terminal().row_text(MODE_ROW), "     Kelvaprose 4.04 (VIEW)    [List]");

    // Shown again, it starts again from its first line.
    lower->point_line = lower->top_line = list->first_line()->next;
    EXPECT_EQ(popup_buffer(list), TRUE);
    EXPECT_EQ(lower->top_line, list->first_line());
    // The window already shows the list, so taking it again must not count it twice.
    EXPECT_EQ(list->window_count, 1);
}

TEST(PopupBuffer, SplitsTheOnlyWindowOrFails) {
    TestEditor ed;
    popflag = false;
    Window* current = current_window;
    Buffer* main_buffer = current_buffer;
    Buffer* list = list_buffer(2);
    // The test accepts both outcomes of the split and checks that each leaves a consistent state:
    // either a second window with the list, or everything as before.
    if (popup_buffer(list) == TRUE) {
        ASSERT_NE(window_list->next, nullptr);
        EXPECT_EQ(current_window, current);
        EXPECT_EQ(current->buffer, main_buffer);
        // The new window may lie above or below the current one, so the other window is found by
        // comparing with the head of the list.
        Window* other = window_list == current ? current->next : window_list;
        EXPECT_EQ(other->buffer, list);
    } else {
        // Nothing changed when the split failed.
        EXPECT_EQ(window_list->next, nullptr);
        // A failed popup must not leave the list counted as shown or switched to VIEW mode.
        EXPECT_EQ(list->window_count, 0);
        EXPECT_FALSE(list->has_mode(MODE_VIEW));
    }
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// The line-end marks follow every change that can make, join or re-end
// lines (here: the CR LF line killed and a line opened, which leaves the
// count of lines as it was), and are worked out again only after those.
TEST(ModeLineEnds, FollowTheEditsThatChangeThem) {
    TempDir dir;
    const std::string file = dir.write("f.txt", "a\nb\nc\r\nd\n");
    TestEditor ed;
    ASSERT_EQ(get_file(file, true), TRUE);
    struct Step {
        const char* keys;
        bool mixed;
    } steps[] = {
        {"", true},
        {"x y z", true},
        {"^N ^N ^A ^K ^K ^K ^P ^E ^O", false},
    };
    for (const Step& s : steps) {
        // A save draws the mode line again.
        ed.keys(std::string(s.keys) + " ^X ^S");
        const std::string mode = full_row(ed.terminal(), MODE_ROW);
        EXPECT_EQ(mode.find("[mixed line ends]") != std::string::npos, s.mixed)
            << s.keys << "\n"
            << mode << "\n"
            << TempDir::read_path(file);
    }
}

}  // namespace
}  // namespace kelva
