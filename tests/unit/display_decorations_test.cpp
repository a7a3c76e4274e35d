// Line numbers beside the text and long lines wrapped over several rows: the
// gutter's width, where lines break, and framing, paging and the cursor
// counting rows rather than lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/decorations.h"
#include "display/display.h"
#include "harness/editor.h"
#include "harness/macro_value.h"
#include "macro/command_lines.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {
namespace {

TEST(LineNumbers, GutterWidthFollowsTheLineCount) {
    const struct {
        std::int32_t lines;
        int columns;
        int width;
    } cases[] = {
        {0, 80, 4},       {1, 80, 4}, {999, 80, 4}, {1000, 80, 5},   {10000, 80, 6},
        {2000000, 80, 8}, {99, 8, 4}, {99, 7, 0},   {100000, 12, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line_number_width(c.lines, c.columns), c.width) << c.lines << " in " << c.columns;
}

TEST(LineNumbers, NumbersTheRowsAndMarkThePointsLine) {
    TestEditor ed("one\n\ttwo|\nthree\n");
    ASSERT_EQ(run_command_line("set $linenums TRUE"), TRUE);
    ed.keys("");
    const TestTerminal& t = ed.terminal();
    EXPECT_EQ(t.row_text(0), "  1 one");
    // Tab stops count from the text's first cell.
    EXPECT_EQ(t.row_text(1), "  2>        two");
    EXPECT_EQ(t.row_text(2), "  3 three");
    EXPECT_EQ(t.row_text(3), "");
    EXPECT_EQ(t.cursor_col(), 4 + 8 + 3);

    ASSERT_EQ(run_command_line("set $relnums TRUE"), TRUE);
    ed.keys("^N");
    EXPECT_EQ(t.row_text(0), "  2 one");
    EXPECT_EQ(t.row_text(1), "  1         two");
    EXPECT_EQ(t.row_text(2), "  3>three");

    // A buffer of its own turns them off; the others keep the global setting.
    ASSERT_EQ(run_command_line("set $blinenums 0"), TRUE);
    ed.keys("");
    EXPECT_EQ(t.row_text(0), "one");
    EXPECT_EQ(t.cursor_col(), 5);
}

TEST(LineNumbers, ColumnsStayTheTextsOwn) {
    TestEditor ed("abc|def\n");
    ASSERT_EQ(run_command_line("set $linenums TRUE"), TRUE);
    ed.keys("");
    EXPECT_EQ(value_of("$curcol"), "3");
    EXPECT_EQ(ed.terminal().cursor_col(), 4 + 3);
    // The long line scrolls sideways as the text area, not the row, fills.
    ed.set_text(std::string(100, 'x') + "|\n");
    ed.keys("");
    EXPECT_LT(ed.terminal().cursor_col(), 80);
    EXPECT_GT(current_window->first_column, 0);
    EXPECT_EQ(ed.terminal().row_text(0).substr(0, 5), "  1>x");
}

// Shown shifted alone, the point's line keeps its number and its "$" stands
// where the text starts.
TEST(LineNumbers, AShiftedPointLineKeepsItsNumber) {
    TestEditor shifted(std::string(100, 'x') + "|\nsecond\n");
    ASSERT_EQ(run_command_line("set $linenums TRUE"), TRUE);
    ASSERT_EQ(run_command_line("set $hscroll FALSE"), TRUE);
    shifted.keys("");
    const TestTerminal& t = shifted.terminal();
    EXPECT_EQ(t.row_text(0).substr(0, 5), "  1>$");
    EXPECT_EQ(t.row_text(1), "  2 second");
    EXPECT_EQ(t.row_text(0)[static_cast<std::size_t>(t.cursor_col()) - 1], 'x');
    EXPECT_LT(t.cursor_col(), 80);
}

// The start columns of a line's rows.
std::vector<std::int32_t> starts_of(TestEditor& ed, const std::string& text, int width) {
    ed.set_text(text + "|\n");
    std::vector<std::int32_t> starts;
    wrap_line(current_window->point_line, width, starts);
    return starts;
}

TEST(SoftWrap, LinesBreakAfterABlankOrAtTheEdgeNeverInsideACharacter) {
    TestEditor ed;
    set_utf8_mode(true);
    const struct {
        const char* text;
        int width;
        std::vector<std::int32_t> starts;
    } cases[] = {
        {"", 10, {0}},
        {"abcdefghij", 10, {0}},
        {"abcdefghijklmno", 10, {0, 10}},
        {"hello world again", 10, {0, 6, 12}},
        // A wide character that would straddle the edge starts the next row.
        {"ab日日日日日日", 5, {0, 4, 8, 12}},
        // A tab is a blank, measured from the line's start.
        {"\tabc", 10, {0, 8}},
        // A character and its combining mark stay together.
        {"abcde\xcc\x81"
         "f",
         5,
         {0, 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(starts_of(ed, c.text, c.width), c.starts) << c.text;
}

// The rows of a buffer of lines of those lengths in a window as wide as the
// terminal, each line a different letter, as soft wrap is to show them.
std::vector<std::string> expected_rows(const std::vector<int>& lengths, int cols) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::string line(static_cast<std::size_t>(lengths[i]), static_cast<char>('a' + i));
        const auto width = static_cast<std::size_t>(cols - 1);
        std::size_t at = 0;
        do {
            rows.push_back(line.substr(at, width));
            at += width;
        } while (at < line.size());
    }
    return rows;
}

TEST(SoftWrap, PagingShowsEveryRowOnceAndTheLastRowsReframeToThePoint) {
    const struct {
        std::vector<int> lengths;
        int cols;
    } cases[] = {
        {{5, 250, 30, 170, 0, 90, 1, 39, 40, 78}, 40},
        {{300, 300, 300}, 20},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4},
        {{1000}, 80},
    };
    for (const auto& c : cases) {
        std::string text;
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            text +=
                std::string(static_cast<std::size_t>(c.lengths[i]), static_cast<char>('a' + i)) +
                "\n";
        TestEditor ed(text, 8, c.cols);  // 6 text rows
        ASSERT_EQ(run_command_line("set $softwrap TRUE"), TRUE);
        ASSERT_EQ(run_command_line("set $overlap 0"), TRUE);
        const std::vector<std::string> want = expected_rows(c.lengths, c.cols);
        std::vector<std::string> seen;
        ed.keys("");
        for (int page = 0; page < 200 && seen.size() < want.size(); ++page) {
            for (int row = 0; row < 6 && seen.size() < want.size(); ++row)
                seen.push_back(ed.terminal().row_text(row));
            ed.keys("^V");
        }
        EXPECT_EQ(seen, want) << c.cols;

        // Back at the end of the last line, however tall, the point's row is
        // shown and the cursor sits on it after the line's last character.
        ed.keys("M-> ^B");
        const int row = ed.terminal().cursor_row();
        ASSERT_GE(row, 0);
        ASSERT_LT(row, 6);
        EXPECT_EQ(ed.terminal().row_text(row), want.back());
        EXPECT_EQ(ed.terminal().cursor_col(), static_cast<int>(want.back().size()));
        EXPECT_EQ(value_of("$cwline"), std::to_string(row + 1));
    }
}

TEST(SoftWrap, RowMovesStayInTheLineAndKeepTheColumnInTheRow) {
    TestEditor ed("abc|" + std::string(50, 'x') + "\nend\n", 24, 20);
    ASSERT_EQ(run_command_line("set $softwrap TRUE"), TRUE);
    ed.keys("S-FNN");
    // Rows of 19 columns: column 3 of the second row is column 22.
    EXPECT_EQ(ed.text(), "abc" + std::string(19, 'x') + "|" + std::string(31, 'x') + "\nend\n");
    ed.keys("S-FNN S-FNN");
    EXPECT_EQ(ed.text(), "abc" + std::string(50, 'x') + "\nend|\n");
    ed.keys("S-FNP");
    EXPECT_EQ(ed.text(), "abc" + std::string(38, 'x') + "|" + std::string(12, 'x') + "\nend\n");
    ed.keys("^U 2 S-FNP");
    EXPECT_EQ(ed.text(), "abc|" + std::string(50, 'x') + "\nend\n");
}

}  // namespace
}  // namespace kelva
