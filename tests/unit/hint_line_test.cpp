// The hint line's row taken from the windows of every screen, and its text
// cut to the width.
#include "display/hint_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/screens.h"
#include "display/windows.h"
#include "harness/editor.h"
#include "host/help.h"
#include "macro/command_lines.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

std::string numbered(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(i) + "\n";
    return text;
}

// A screen's windows as "top_row+rows"; the current screen's live list.
std::string layout_of(const Screen* s) {
    std::string out;
    const Window* first = s == screen_list ? window_list : s->windows;
    for (const Window* w = first; w != nullptr; w = w->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(w->top_row) + "+" + std::to_string(w->rows);
    }
    return out;
}

// The current screen's windows leave no gap and end on the last row they may use.
testing::AssertionResult tiled_to(int last) {
    int row = 0;
    for (const Window* w = window_list; w != nullptr; w = w->next) {
        if (w->top_row != row)
            return testing::AssertionFailure() << "gap: " << layout_of(screen_list);
        row = w->top_row + w->rows + 1;
    }
    if (row - 1 != last)
        return testing::AssertionFailure()
               << "ends at " << row - 1 << ": " << layout_of(screen_list);
    return testing::AssertionSuccess();
}

void set_hint_line(bool on) {
    ASSERT_EQ(run_command_line(on ? "set $hintline TRUE" : "set $hintline FALSE"), TRUE);
}

TEST(HintLine, TakesTheBottomRowOfEveryScreensWindows) {
    TestEditor ed(numbered(60));
    split_current_window(FALSE, 1);  // 0+10 11+11
    Screen* other = create_screen("other", current_buffer);
    Screen* small = create_screen("small", current_buffer);
    select_screen(small, false);
    change_screen_size(TRUE, 10);
    select_screen(find_screen("MAIN"), false);

    set_hint_line(true);
    EXPECT_EQ(layout_of(screen_list), "0+10 11+10");
    EXPECT_EQ(layout_of(other), "0+21");
    EXPECT_EQ(layout_of(small), "0+7");
    EXPECT_EQ(windows_last_row(term->last_row), 21);
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(22).substr(0, 9), "^X^F Open");
    EXPECT_NE(ed.terminal().row_text(21).find(" main"), std::string::npos);

    // Splitting, deleting the others and a new screen keep within the rows left.
    next_window(TRUE, 2);
    split_current_window(FALSE, 1);
    EXPECT_EQ(layout_of(screen_list), "0+10 11+4 16+5");
    EXPECT_TRUE(tiled_to(21));
    delete_other_windows(FALSE, 1);
    EXPECT_EQ(layout_of(screen_list), "0+21");
    EXPECT_EQ(layout_of(create_screen("new", current_buffer)), "0+21");
    split_current_window(FALSE, 1);
    select_screen(small, false);
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(8).substr(0, 9), "^X^F Open");

    // Off again, the rows come back, the hint line's own included.
    set_hint_line(false);
    EXPECT_EQ(layout_of(small), "0+8");
    EXPECT_EQ(layout_of(other), "0+22");
    EXPECT_EQ(layout_of(find_screen("MAIN")), "0+10 11+11");
    ed.keys("");
    EXPECT_NE(ed.terminal().row_text(8).find(" main"), std::string::npos);
}

TEST(HintLine, FollowsAResizeAndAScreenSizeAndGoesOnATinyScreen) {
    TestEditor ed(numbered(60));
    set_hint_line(true);
    split_current_window(FALSE, 1);  // 0+10 11+10
    ed.terminal().resize(30, 100);
    terminal_resized(30, 100);
    EXPECT_EQ(layout_of(screen_list), "0+10 11+16");
    EXPECT_TRUE(tiled_to(27));
    EXPECT_EQ(ed.terminal().row_text(28).substr(0, 9), "^X^F Open");
    ed.terminal().resize(8, 40);
    terminal_resized(8, 40);
    EXPECT_EQ(layout_of(screen_list), "0+5");
    EXPECT_EQ(ed.terminal().row_text(6), "^X^F Open  ^X^S Save  ^X^C Leave");

    // Three rows leave no room for it: the window keeps its text row.
    EXPECT_EQ(change_screen_size(TRUE, 4), TRUE);
    EXPECT_EQ(layout_of(screen_list), "0+1");
    EXPECT_EQ(change_screen_size(TRUE, 3), TRUE);
    EXPECT_EQ(layout_of(screen_list), "0+1");
    EXPECT_FALSE(hint_line_shown(term->last_row));
    EXPECT_EQ(change_screen_size(FALSE, 1), TRUE);
    EXPECT_EQ(layout_of(screen_list), "0+5");
}

TEST(HintLine, APopUpPageLeavesTheModeLineAndTheHintsInSight) {
    TestEditor ed("text\n");
    set_hint_line(true);
    ed.keys("");
    Buffer* list = find_buffer("[List]", true, BUF_INVISIBLE);
    for (int i = 1; i <= 30; ++i) append_line(list, "item" + std::to_string(i));
    EXPECT_THROW(pop_buffer(list), KeysExhausted);
    const TestTerminal& t = ed.terminal();
    EXPECT_EQ(t.row_text(20), "item21");
    EXPECT_NE(t.row_text(21).find(" main"), std::string::npos);
    EXPECT_EQ(t.row_text(22).substr(0, 9), "^X^F Open");
    EXPECT_EQ(t.row_text(23), "--- more ---");
}

TEST(HintLine, KeepsWholeHintsThatFitInTheWidth) {
    TestEditor ed;
    const struct {
        int cols;
        const char* text;
    } cases[] = {
        {8, ""},
        {9, "^X^F Open"},
        {20, "^X^F Open  ^X^S Save"},
        {80, "^X^F Open  ^X^S Save  ^X^C Leave  ^S Search  ^_ Undo  M-? Help  ^W Cut  ^Y Paste"},
        {79, "^X^F Open  ^X^S Save  ^X^C Leave  ^S Search  ^_ Undo  M-? Help  ^W Cut"},
    };
    for (const auto& c : cases) EXPECT_EQ(hint_text(HINT_EDITING, c.cols), c.text) << c.cols;
}

TEST(HintLine, TheFirstScreenSaysHowToTurnItOn) {
    TestEditor ed;
    auto mentions = [] {
        const std::vector<std::string> welcome = first_screen_text();
        return std::ranges::count(welcome, "Key hints        ^XA $hintline TRUE") == 1;
    };
    EXPECT_TRUE(mentions());
    set_hint_line(true);
    EXPECT_FALSE(mentions());
}

}  // namespace
}  // namespace kelva
