// The mouse commands driven by mouse keys with their positions, through the
// command loop and the default bindings.
#include "commands/mouse_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "display/decorations.h"
#include "display/display.h"
#include "display/screens.h"
#include "display/windows.h"
#include "harness/editor.h"
#include "macro/command_lines.h"
#include "terminal/terminal.h"
#include "text/keys.h"
#include "text/kill_ring.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {
namespace {

constexpr KeyCode MOVE_DOWN = KEY_MOUSE | 'a';
constexpr KeyCode MOVE_UP = KEY_MOUSE | 'b';
constexpr KeyCode REGION_DOWN = KEY_MOUSE | 'e';
constexpr KeyCode REGION_UP = KEY_MOUSE | 'f';
constexpr KeyCode MOTION = KEY_MOUSE | 'm';
constexpr KeyCode WHEEL_UP = KEY_MOUSE | 'u';
constexpr KeyCode WHEEL_DOWN = KEY_MOUSE | 'd';

std::string numbered(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(i) + "\n";
    return text;
}

std::string layout() {
    std::string out;
    for (const Window* w = window_list; w != nullptr; w = w->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(w->top_row) + "+" + std::to_string(w->rows);
        if (w == current_window) out += '*';
    }
    return out;
}

int top_index(const Window* w) {
    int i = 0;
    for (const TextLine* lp = w->buffer->first_line(); lp != w->top_line; lp = lp->next) ++i;
    return i;
}

std::string screen_names() {
    std::string out;
    for (const Screen* s = screen_list; s != nullptr; s = s->next) {
        if (!out.empty()) out += ' ';
        out += s->name.view();
    }
    return out;
}

// Mouse keys: "press and release" as one script of (key, column, row).
struct Event {
    KeyCode key;
    int x, y;
};

void mouse(TestEditor& ed, std::initializer_list<Event> events) {
    for (const Event& e : events) ed.terminal().type_mouse(e.key, e.x, e.y);
    ed.keys("");
}

TEST(MouseMove, ClickPlacesThePointAndNothingElse) {
    TestEditor ed("hello world\nsecond line\n\tTab\n");
    ed.keys("");
    mouse(ed, {{MOVE_DOWN, 6, 1}, {MOVE_UP, 6, 1}});
    EXPECT_EQ(ed.text(), "hello world\nsecond| line\n\tTab\n");
    EXPECT_EQ(top_index(current_window), 0);
    // Inside a tab's columns the point goes before the tab; past the end of
    // a line, to its end; past the end of the buffer, to the end.
    mouse(ed, {{MOVE_DOWN, 5, 2}});
    EXPECT_EQ(ed.text(), "hello world\nsecond line\n|\tTab\n");
    mouse(ed, {{MOVE_DOWN, 70, 0}});
    EXPECT_EQ(ed.text(), "hello world|\nsecond line\n\tTab\n");
    mouse(ed, {{MOVE_DOWN, 3, 10}});
    EXPECT_EQ(ed.text(), "hello world\nsecond line\n\tTab\n|");
}

TEST(MouseMove, ClicksBesideLineNumbersAndOnWrappedRowsLandOnTheTextUnderThem) {
    TestEditor ed("hello world\n" + std::string(30, 'a') + std::string(30, 'b') + "\nend\n", 24,
                  40);
    ASSERT_EQ(run_command_line("set $linenums TRUE"), TRUE);
    ed.keys("");
    // The gutter takes four cells: column 6 is the text's column 2, and a
    // click on the gutter goes to the line's start.
    mouse(ed, {{MOVE_DOWN, 6, 0}, {MOVE_UP, 6, 0}});
    EXPECT_EQ(ed.text(),
              "he|llo world\n" + std::string(30, 'a') + std::string(30, 'b') + "\nend\n");
    mouse(ed, {{MOVE_DOWN, 1, 2}, {MOVE_UP, 1, 2}});
    EXPECT_EQ(ed.text(),
              "hello world\n" + std::string(30, 'a') + std::string(30, 'b') + "\n|end\n");

    // Rows of 35 columns: the second row of line 2 starts at its column 35,
    // and a click past a row's end stays on that row.
    ASSERT_EQ(run_command_line("set $softwrap TRUE"), TRUE);
    ed.keys("");
    mouse(ed, {{MOVE_DOWN, 4 + 3, 2}, {MOVE_UP, 4 + 3, 2}});
    EXPECT_EQ(ed.text(), "hello world\n" + std::string(30, 'a') + "bbbbbbbb|" +
                             std::string(22, 'b') + "\nend\n");
    mouse(ed, {{MOVE_DOWN, 39, 1}, {MOVE_UP, 39, 1}});
    EXPECT_EQ(ed.text(),
              "hello world\n" + std::string(30, 'a') + "bbbb|" + std::string(26, 'b') + "\nend\n");
    mouse(ed, {{MOVE_DOWN, 5, 3}, {MOVE_UP, 5, 3}});
    EXPECT_EQ(ed.text(),
              "hello world\n" + std::string(30, 'a') + std::string(30, 'b') + "\ne|nd\n");
}

TEST(MouseMove, ClickOnAWideCharacterPlacesThePointBeforeIt) {
    // Two columns each: a click on either column of a character goes before it.
    TestEditor ed("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E x\n");
    set_utf8_mode(true);
    ed.keys("");
    mouse(ed, {{MOVE_DOWN, 3, 0}, {MOVE_UP, 3, 0}});
    EXPECT_EQ(ed.text(), "\xE6\x97\xA5|\xE6\x9C\xAC\xE8\xAA\x9E x\n");
    mouse(ed, {{MOVE_DOWN, 7, 0}, {MOVE_UP, 7, 0}});
    EXPECT_EQ(ed.text(), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E |x\n");
}

TEST(MouseMove, ClickOnTheCharacterAfterAMultiByteOne) {
    TestEditor ed("h\xc3\xa9llo\n");
    set_utf8_mode(true);
    ed.keys("");
    mouse(ed, {{MOVE_DOWN, 2, 0}});
    EXPECT_EQ(ed.text(), "h\xc3\xa9|llo\n");
}

TEST(MouseMove, OutsideEveryWindowChangesNothing) {
    TestEditor ed("ab|c\n");
    ed.keys("");
    // The message line, a column far right of the screen, a negative row.
    for (Event e : {Event{MOVE_DOWN, 1, 23}, Event{MOVE_DOWN, 200, 300}}) {
        mouse(ed, {e});
        EXPECT_EQ(ed.text(), "ab|c\n");
    }
    EXPECT_EQ(layout(), "0+22*");
}

TEST(MouseMove, SelectsTheScreenUnderThePointer) {
    TestEditor ed("text\n");
    change_screen_width(TRUE, 60);
    create_screen("narrow", current_buffer);
    change_screen_width(TRUE, 40);
    ed.keys("");
    // Just right of the narrow screen's last column: no screen is there.
    mouse(ed, {{MOVE_DOWN, 60, 0}});
    EXPECT_EQ(screen_names(), "MAIN narrow");
    mouse(ed, {{MOVE_DOWN, 59, 0}});
    EXPECT_EQ(screen_names(), "narrow MAIN");
    EXPECT_EQ(term->cols, 60);
    EXPECT_EQ(ed.message(), "");
}

TEST(MouseMove, DraggingTextScrollsTheWindow) {
    TestEditor ed(numbered(60));
    ed.keys("");
    mouse(ed, {{MOVE_DOWN, 0, 10}, {MOVE_UP, 0, 7}});
    EXPECT_EQ(top_index(current_window), 3);
    mouse(ed, {{MOVE_DOWN, 0, 7}, {MOVE_UP, 0, 9}});
    EXPECT_EQ(top_index(current_window), 1);
}

TEST(MouseMove, DraggingAModeLineResizesTheWindows) {
    TestEditor ed(numbered(60));
    ed.keys("^X2");
    ASSERT_EQ(layout(), "0+10* 11+11");
    mouse(ed, {{MOVE_DOWN, 5, 10}, {MOVE_UP, 5, 8}});
    EXPECT_EQ(layout(), "0+8* 9+13");
    mouse(ed, {{MOVE_DOWN, 5, 8}, {MOVE_UP, 5, 12}});
    EXPECT_EQ(layout(), "0+12* 13+9");
    // The bottom window's mode line stays where it is.
    mouse(ed, {{MOVE_DOWN, 5, 22}, {MOVE_UP, 5, 20}});
    EXPECT_EQ(layout(), "0+12 13+9*");
    // A drag into a window that is not the neighbour does nothing.
    mouse(ed, {{MOVE_DOWN, 5, 12}, {MOVE_UP, 5, 23}});
    EXPECT_EQ(layout(), "0+12* 13+9");
}

TEST(MouseMove, DraggingTheBottomRightCornerResizesTheScreen) {
    TestEditor ed("text\n");
    ed.keys("");
    mouse(ed, {{MOVE_DOWN, 79, 23}, {MOVE_UP, 59, 15}});
    EXPECT_EQ(term->cols, 60);
    EXPECT_EQ(term->last_row, 15);
    EXPECT_EQ(layout(), "0+14*");
    EXPECT_EQ(ed.terminal().row_text(14).substr(0, 4), "====");
}

TEST(MouseResizeScreen, PutsTheCornerAtThePointer) {
    TestEditor ed(numbered(30));
    ed.keys("^X2");
    mouse(ed, {{KEY_MOUSE | '1', 49, 7}});
    EXPECT_EQ(term->cols, 50);
    EXPECT_EQ(term->last_row, 7);
    EXPECT_EQ(layout(), "0+6*");
    // Beyond the terminal the size is refused and stays.
    mouse(ed, {{KEY_MOUSE | '1', 120, 40}});
    EXPECT_EQ(term->cols, 50);
    EXPECT_EQ(ed.message(), "%Screen size out of range");
}

TEST(MouseRegion, DragCopiesAPressAtItsEndKillsAndAClickYanks) {
    TestEditor ed("abcdef\n");
    ed.keys("");
    mouse(ed, {{REGION_DOWN, 1, 0}, {MOTION, 3, 0}});
    EXPECT_EQ(current_window->mark_offset[10], 1);
    EXPECT_EQ(current_window->mark_offset[11], 3);
    mouse(ed, {{REGION_UP, 4, 0}});
    EXPECT_EQ(kill_text(), "bcd");
    EXPECT_EQ(ed.text(), "a^bcd|ef\n");
    // Pressed again where the drag ended: the region is killed.
    mouse(ed, {{REGION_DOWN, 4, 0}, {REGION_UP, 4, 0}});
    EXPECT_EQ(ed.text(), "a^|ef\n");
    EXPECT_EQ(kill_text(), "bcd");
    // Pressed and released at one place: the kill is yanked there.
    mouse(ed, {{REGION_DOWN, 2, 0}, {REGION_UP, 2, 0}});
    EXPECT_EQ(ed.text(), "ae^bcd|f\n");
}

// The region being dragged is in reverse video from the first motion on.
TEST(MouseRegion, DraggedRegionIsHighlightedAsThePointerMoves) {
    TestEditor ed("abcdef\nghij\n");
    ed.keys("");
    auto reversed = [&](int row) {
        std::string out;
        for (int c = 0; c < 6; ++c) out += ed.terminal().cell(row, c).reverse ? '#' : '.';
        return out;
    };
    mouse(ed, {{REGION_DOWN, 1, 0}});
    EXPECT_EQ(reversed(0), "......");
    mouse(ed, {{MOTION, 3, 0}});
    EXPECT_EQ(reversed(0), ".##...");
    mouse(ed, {{MOTION, 2, 1}});
    EXPECT_EQ(reversed(0), ".#####");
    EXPECT_EQ(reversed(1), "##....");
    mouse(ed, {{MOTION, 2, 0}});
    EXPECT_EQ(reversed(0), ".#....");
    EXPECT_EQ(reversed(1), "......");
}

TEST(MouseRegion, ReleaseInAnotherWindowOnlySelectsIt) {
    TestEditor ed(numbered(30));
    ed.keys("^X2");
    mouse(ed, {{REGION_DOWN, 0, 2}, {REGION_UP, 0, 13}});
    EXPECT_EQ(layout(), "0+10 11+11*");
    EXPECT_EQ(kill_text(), "");
}

TEST(MouseRegion, PressAndReleaseOnAModeLineDeletesTheWindow) {
    TestEditor ed(numbered(30));
    ed.keys("^X2");
    mouse(ed, {{REGION_DOWN, 3, 10}, {REGION_UP, 3, 10}});
    EXPECT_EQ(layout(), "0+22*");
}

TEST(MouseRegion, TopLeftCornerMakesAScreen) {
    TestEditor ed("text\n");
    create_screen("SCREEN0", current_buffer);
    ed.keys("");
    mouse(ed, {{REGION_DOWN, 0, 0}});
    EXPECT_EQ(screen_names(), "SCREEN1 MAIN SCREEN0");
    EXPECT_EQ(ed.message(), "[Switched to screen SCREEN1]");
    // Released there too, the screen does not move.
    mouse(ed, {{REGION_UP, 0, 0}});
    EXPECT_EQ(term->row_origin, 0);
    mouse(ed, {{REGION_DOWN, 0, 0}});
    EXPECT_EQ(screen_names(), "SCREEN2 SCREEN1 MAIN SCREEN0");
}

TEST(MouseRegion, MessageLineDeletesTheScreenOrExits) {
    TestEditor ed("text\n");
    create_screen("other", current_buffer);
    ed.keys("");
    mouse(ed, {{REGION_DOWN, 4, 23}, {REGION_UP, 9, 23}});
    EXPECT_EQ(screen_names(), "other");
    EXPECT_EQ(current_buffer->window_count, 1);
    EXPECT_FALSE(ed.exited());
    // Released elsewhere, nothing happens.
    mouse(ed, {{REGION_DOWN, 4, 23}, {REGION_UP, 4, 3}});
    EXPECT_FALSE(ed.exited());
    mouse(ed, {{REGION_DOWN, 4, 23}, {REGION_UP, 4, 23}});
    EXPECT_TRUE(ed.exited());
}

TEST(MouseRegion, AHighlightMarkPastTheLastMarkIsNotUsed) {
    TestEditor ed("abcdef\n");
    hilight = 15;
    ed.keys("");
    mouse(ed, {{REGION_DOWN, 1, 0}, {MOTION, 3, 0}, {REGION_UP, 4, 0}});
    EXPECT_EQ(kill_text(), "bcd");
    EXPECT_EQ(current_window->mark_line[15], nullptr);
}

TEST(MouseMotion, WithoutARegionDragDoesNothing) {
    TestEditor ed("ab|c\n");
    ed.keys("");
    mouse(ed, {{MOTION, 0, 0}});
    EXPECT_EQ(ed.text(), "ab|c\n");
    EXPECT_EQ(current_window->mark_line[11], nullptr);
}

TEST(MouseWheel, ScrollsTheWindowUnderThePointer) {
    TestEditor ed(numbered(60));
    ed.keys("^X2");
    window_list->next->top_line = window_list->next->top_line->next->next->next->next;
    ed.keys("");
    mouse(ed, {{WHEEL_UP, 0, 15}});
    EXPECT_EQ(top_index(window_list->next), 1);
    mouse(ed, {{WHEEL_DOWN, 0, 15}, {WHEEL_DOWN, 0, 15}});
    EXPECT_EQ(top_index(window_list->next), 7);
    EXPECT_EQ(layout(), "0+10* 11+11");
    // Not over a window: nothing moves.
    mouse(ed, {{WHEEL_DOWN, 0, 23}});
    EXPECT_EQ(top_index(window_list->next), 7);
    EXPECT_EQ(top_index(window_list), 0);
}

TEST(MouseWheel, WithWrappedLinesScrollsThroughALineRowByRow) {
    // Line 1 takes six rows of 79 columns, the last of them 5 long.
    TestEditor ed("0\n" + std::string(400, 'x') + "\n" + numbered(40));
    ASSERT_EQ(run_command_line("set $softwrap TRUE"), TRUE);
    ed.keys("");
    Window* w = current_window;
    mouse(ed, {{WHEEL_DOWN, 0, 5}});
    EXPECT_EQ(top_index(w), 1);
    EXPECT_EQ(top_subrow(*w), 2);
    EXPECT_EQ(ed.terminal().row_text(3), std::string(5, 'x'));
    EXPECT_EQ(ed.terminal().row_text(4), "0");
    // The point left the view for the start of its middle row.
    EXPECT_EQ(point_window_row(*w), 11);
    EXPECT_EQ(w->point_offset, 0);
    EXPECT_EQ(ed.terminal().cursor_row(), 11);
    mouse(ed, {{WHEEL_UP, 0, 5}});
    EXPECT_EQ(top_index(w), 0);
    EXPECT_EQ(top_subrow(*w), 0);
    EXPECT_EQ(point_window_row(*w), 14);
}

}  // namespace
}  // namespace kelva
