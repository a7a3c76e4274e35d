// Screens: the screen list and its order, the switch with its geometry, the
// listing, and fitting every screen to a terminal that changed size.
#include "display/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "display/windows.h"
#include "files/file_commands.h"
#include "harness/editor.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// The screen names in list order.
std::string screen_names() {
    std::string out;
    for (const Screen* s = screen_list; s != nullptr; s = s->next) {
        if (!out.empty()) out += ' ';
        out += s->name.view();
    }
    return out;
}

// A screen's windows as "top_row+rows"; the current screen's live list.
std::string layout_of(const Screen* s) {
    std::string out;
    // The head of screen_list is the current screen, and its windows hang on the global
    // window_list. Any other screen's windows are read from its own windows field.
    const Window* first = s == screen_list ? window_list : s->windows;
    for (const Window* w = first; w != nullptr; w = w->next) {
        if (!out.empty()) out += ' ';
        // The rows leave out the window's mode line. On 24 rows "0+10 11+11" means text on rows 0
        // to 9, a mode line on 10, text on 11 to 21, a mode line on 22 and the message line on 23.
        out += std::to_string(w->top_row) + "+" + std::to_string(w->rows);
    }
    return out;
}

TEST(Screens, FindCreatesSelectsAndAnnounces) {
    TestEditor ed("text|\n");
    ed.keys("A-F two RET");
    // Selecting a screen moves it to the head of the list, so the order shows which one is
    // current.
    EXPECT_EQ(screen_names(), "two MAIN");
    EXPECT_EQ(ed.message(), "[Switched to screen two]");
    // The new screen's window opens where the old one was.
    EXPECT_EQ(ed.text(), "text|\n");
    // The count takes in windows on screens that are not displayed: one here on "two", one on
    // MAIN.
    EXPECT_EQ(current_buffer->window_count, 2);
    ed.keys("A-F MAIN RET");
    EXPECT_EQ(screen_names(), "MAIN two");
    ed.set_text("x\n");
    ed.keys("A-F MAIN RET");
    EXPECT_EQ(ed.message(), "Find Screen: MAIN");  // already current: nothing said
    // An empty reply to the prompt leaves the list as it was.
    ed.keys("A-F RET");
    EXPECT_EQ(screen_names(), "MAIN two");
}

TEST(Screens, CycleTakesTheLastScreen) {
    TestEditor ed;
    // create_screen puts the new screen at the end of the list and does not select it, so after
    // the renaming below the order is A B C.
    create_screen("B", current_buffer);
    create_screen("C", current_buffer);
    screen_list->name = "A";
    ed.keys("A-C");
    EXPECT_EQ(screen_names(), "C A B");
    EXPECT_EQ(ed.message(), "[Switched to screen C]");
    // From C A B the last screen, B, comes to the front and the others keep their order behind it.
    ed.keys("A-C");
    EXPECT_EQ(screen_names(), "B C A");
}

TEST(Screens, EachKeepsItsOwnWindows) {
    TestEditor ed("one\ntwo\n");
    // The split happens on MAIN before "other" exists. The new screen starts with a single window
    // and does not copy the two of the screen it was made from.
    ed.keys("^X2 A-F other RET");
    EXPECT_EQ(window_total(), 1);
    ed.keys("A-F MAIN RET");
    EXPECT_EQ(window_total(), 2);
    EXPECT_EQ(layout_of(screen_list), "0+10 11+11");
    // One window over the full 24 rows has 22 rows of text, since one row goes to its mode line
    // and one to the message line.
    EXPECT_EQ(layout_of(find_screen("other")), "0+22");
}

TEST(Screens, SelectingBringsBackTheScreensGeometry) {
    TestEditor ed("text\n");
    Screen* other = create_screen("OTHER", current_buffer);
    // The new size goes to the current screen, MAIN. OTHER was created before it and keeps its 24
    // rows, so the switch below has two geometries to tell apart.
    change_screen_size(TRUE, 20);
    ed.keys("");
    EXPECT_EQ(select_screen(other, false), TRUE);
    // last_row counts from zero: 23 for the 24 rows of OTHER, and 19 for the 20 rows of MAIN
    // further down.
    EXPECT_EQ(term->last_row, 23);
    EXPECT_TRUE(full_redraw);
    // No key is typed, but the display is brought up to date, which the look at row 22 needs.
    ed.keys("");
    EXPECT_EQ(ed.terminal().row_text(22).substr(0, 4), "====");
    select_screen(find_screen("MAIN"), false);
    EXPECT_EQ(term->last_row, 19);
    EXPECT_EQ(select_screen(nullptr, true), FALSE);
}

TEST(Screens, DeleteRefusesTheCurrentAndUnknown) {
    TestEditor ed;
    ed.keys("A-D nothing RET");
    EXPECT_EQ(ed.message(), "[No such screen]");
    // MAIN is the sole screen here as well as the current one, so the refusal also keeps the list
    // from becoming empty.
    ed.keys("A-D MAIN RET");
    EXPECT_EQ(ed.message(), "%Can't delete current screen");
    EXPECT_EQ(screen_names(), "MAIN");
}

TEST(Screens, DeletingKeepsTheLastWindowsPlaceInItsBuffer) {
    TestEditor ed("a\nb\nc\n");
    Buffer* b = find_buffer("other", true, 0);
    append_line(b, "1");
    append_line(b, "2");
    // Screen "two" first shows the main buffer, then switches to "other" and moves down to its
    // second line. Going back to MAIN leaves that window undisplayed but alive, which is why the
    // count below is 1.
    ed.keys("A-F two RET ^XB other RET ^N A-F MAIN RET");
    ASSERT_EQ(b->window_count, 1);
    ed.keys("A-D two RET");
    EXPECT_EQ(screen_names(), "MAIN");
    EXPECT_EQ(b->window_count, 0);
    // With its last window gone, the buffer itself must remember the place: the line "2", the one
    // after the first.
    EXPECT_EQ(b->point_line, b->first_line()->next);
    // The window on "two" had left the main buffer at ^XB, so deleting it must not lower this
    // count again.
    EXPECT_EQ(current_buffer->window_count, 1);
}

TEST(Screens, RenameRefusesANameInUse) {
    TestEditor ed;
    create_screen("B", current_buffer);
    ed.keys("A-N B RET");
    EXPECT_EQ(ed.message(), "[Screen name already in use]");
    EXPECT_EQ(screen_names(), "MAIN B");
    ed.keys("A-N first RET");
    EXPECT_EQ(screen_names(), "first B");
}

TEST(Screens, ListingShowsEachScreensBuffers) {
    TestEditor ed;
    popflag = false;
    screen_list->name = "a-very-long-screen-name";
    split_current_window(FALSE, 1);
    Buffer* b = find_buffer(std::string(40, 'b'), true, 0);
    Screen* s = create_screen("S", b);
    (void)s;
    // A second window of a long-named buffer wraps the line.
    select_screen(find_screen("S"), false);
    // Two splits give S three windows, all on the same 40-character buffer name.
    split_current_window(FALSE, 1);
    split_current_window(FALSE, 1);
    select_screen(find_screen("a-very-long-screen-name"), false);
    ed.keys("A-B");
    const std::string bs(40, 'b');
    // The name column is 15 wide, so the long name is cut to "a-very-long-scr" and runs straight
    // into its first buffer. A buffer is named once for each window. For S, 15 + 40 makes 55
    // columns and another name with its space would make 96, so each repeat starts a new line
    // under the Buffers column.
    EXPECT_EQ(buffer_lines("[Screens]"),
              (std::vector<std::string>{"Screen         Buffers", "------         -------",
                                        "a-very-long-scrmain main", "S              " + bs,
                                        "               " + bs, "               " + bs}));
}

TEST(Screens, ShowingABufferOnItsOwnScreen) {
    TestEditor ed;
    Buffer* b = find_buffer("file.txt", true, 0);
    EXPECT_EQ(show_buffer_on_own_screen(b), TRUE);
    EXPECT_EQ(screen_names(), "file.txt MAIN");
    EXPECT_EQ(current_buffer, b);
    // This way of switching says nothing, unlike the switch by key.
    EXPECT_EQ(ed.message(), "");
    select_screen(find_screen("MAIN"), false);
    // The second call finds the screen that already bears the buffer's name and selects it; a new
    // one would make the list three long.
    EXPECT_EQ(show_buffer_on_own_screen(b), TRUE);
    EXPECT_EQ(screen_names(), "file.txt MAIN");
}

TEST(Screens, NewScreenGivesAFoundFileAScreen) {
    TestEditor ed;
    newscreen = true;
    get_file("/nonexistent-kelva-dir/new.txt", false);
    EXPECT_EQ(screen_names(), "new.txt MAIN");
    EXPECT_EQ(current_buffer->name.view(), "new.txt");
    EXPECT_EQ(current_window->buffer, current_buffer);
    // The window that shows the file belongs to the new screen, and MAIN's window still shows
    // "main".
    EXPECT_EQ(find_buffer("main", false, 0)->window_count, 1);
    // A buffer that holds the file already is only made current.
    select_screen(find_screen("MAIN"), false);
    get_file("/nonexistent-kelva-dir/new.txt", false);
    EXPECT_EQ(screen_names(), "MAIN new.txt");
}

TEST(TerminalResize, WholeScreensFollowTheTerminal) {
    TestEditor ed("text\n");
    split_current_window(FALSE, 1);  // 0+10 11+11
    create_screen("other", current_buffer);
    // Two steps are needed: the first changes the test terminal, the second tells the editor to
    // fit its screens to it.
    auto resize = [&](int rows, int cols) {
        ed.terminal().resize(rows, cols);
        terminal_resized(rows, cols);
    };
    resize(30, 100);
    // The bottom window takes all the growth: 10 + 1 + 17 + 1 rows and the message line make 30.
    EXPECT_EQ(layout_of(screen_list), "0+10 11+17");
    EXPECT_EQ(layout_of(find_screen("other")), "0+28");
    EXPECT_EQ(term->cols, 100);
    EXPECT_EQ(term->margin, 10);
    EXPECT_EQ(ed.terminal().row_text(10).substr(0, 4), "====");
    EXPECT_NE(ed.terminal().row_text(28).find(" main"), std::string::npos);
    EXPECT_EQ(ed.terminal().row_text(0), "text");
    // Shrinking deletes the windows that no longer fit, from the bottom.
    resize(10, 40);
    // Of 10 rows, one is the message line and one a mode line, which leaves 8. The second window
    // began at row 11, beyond the new end.
    EXPECT_EQ(layout_of(screen_list), "0+8");
    EXPECT_EQ(current_buffer->window_count, 2);
    EXPECT_EQ(ed.terminal().row_text(8).size(), 40u);
    select_screen(find_screen("other"), false);
    // A screen that was not displayed during the resize has been fitted too.
    EXPECT_EQ(term->last_row, 9);
    EXPECT_EQ(term->cols, 40);
    // Sizes below the least a screen may have are held at it.
    resize(1, 1);
    // The least height is 3 rows: one of text, a mode line and the message line.
    EXPECT_EQ(term->last_row, 2);
    EXPECT_EQ(term->cols, 10);
}

TEST(TerminalResize, SmallerScreensKeepTheirSizeWhileTheyFit) {
    TestEditor ed("text\n", 24, 80);
    // The screen becomes 12 rows by 40 columns at row 10 and so ends at row 21, within the first
    // terminal of 24 rows and the next of 30.
    change_screen_size(TRUE, 12);
    change_screen_width(TRUE, 40);
    change_screen_row(TRUE, 10);
    ed.terminal().resize(30, 100);
    terminal_resized(30, 100);
    EXPECT_EQ(term->last_row, 11);
    EXPECT_EQ(term->cols, 40);
    EXPECT_EQ(term->row_origin, 10);
    // No longer fitting at its origin, it moves up; too big, it shrinks.
    terminal_resized(16, 100);
    // Twelve rows still fit into 16, so the height stays and the origin drops to 16 - 12 = 4.
    EXPECT_EQ(term->last_row, 11);
    EXPECT_EQ(term->row_origin, 4);
    terminal_resized(8, 30);
    EXPECT_EQ(term->last_row, 7);
    EXPECT_EQ(term->row_origin, 0);
    EXPECT_EQ(term->cols, 30);
    EXPECT_EQ(layout_of(screen_list), "0+6");
}

TEST(TerminalResize, AWindowTakenAwayStaysReadableUntilTheNextCommand) {
    TestEditor ed("text\n");
    // The current window is the lower one after this split, so it is the one that shrinking to 8
    // rows takes away.
    split_current_window(TRUE, 2);
    Window* held = current_window;  // as a command waiting for a key holds it
    ASSERT_EQ(held->top_row, 11);
    ed.terminal().resize(8, 80);
    terminal_resized(8, 80);
    EXPECT_EQ(window_total(), 1);
    EXPECT_NE(current_window, held);
    // Reading through the old pointer is the point of the check: the window has left the list and
    // the buffer's count, but its memory must last until the running command is over.
    EXPECT_EQ(held->buffer, current_buffer);
    EXPECT_EQ(current_buffer->window_count, 1);
    ed.keys("x");
    EXPECT_EQ(ed.text(), "x|text\n");
}

TEST(TerminalResize, ThePromptIsShownAgain) {
    TestEditor ed("text\n");
    // Without a RET the prompt is still waiting for its reply when the size changes.
    ed.keys("^X^F abc");
    ed.terminal().resize(30, 100);
    terminal_resized(30, 100);
    EXPECT_EQ(ed.terminal().row_text(29), "Find file: abc");
    EXPECT_EQ(ed.terminal().cursor_row(), 29);
    // The prompt takes 11 columns and the reply 3, so the cursor stands just after them, at column
    // 14.
    EXPECT_EQ(ed.terminal().cursor_col(), 14);
    EXPECT_EQ(ed.terminal().row_text(0), "text");
}

}  // namespace
}  // namespace kelva
