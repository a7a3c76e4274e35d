// The mouse commands remember the previous press or release, relative to the
// current screen, to tell a click from a drag and to count repeated clicks
// at one place: a region press and a release there make two clicks, a
// further press there three. Rows and columns are made relative to the
// current screen's origin before anything else is looked at.
#include "commands/mouse_commands.h"

#include <algorithm>
#include <string>
#include <vector>

#include "commands/kill_commands.h"
#include "commands/movement.h"
#include "commands/regions.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "display/decorations.h"
#include "display/display.h"
#include "display/screens.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/columns.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool diagflag = false;

namespace {

enum LastMouseCommand {
    MOUSE_NONE = 0,
    MOUSE_MOVE_DOWN = 1,
    MOUSE_REGION_DOWN = 2,
    MOUSE_REGION_UP = 3
};

constexpr int WHEEL_LINES = 3;

int last_mouse_row = 1000;
int last_mouse_col = 1000;
int last_mouse_command = MOUSE_NONE;
int click_count = 0;
int screen_counter = 0;

// The region being dragged uses marks $hilight and $hilight + 1, which both
// have to exist.
bool hilight_marks_usable() { return hilight >= 0 && hilight <= NMARKS - 2; }

void make_relative() {
    xpos -= term->col_origin;
    ypos -= term->row_origin;
}

// The window whose band (text rows and mode line) holds the row.
Window* window_at(int row) {
    if (row < 0) return nullptr;
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (row < w->rows + 1) return w;
        row -= w->rows + 1;
    }
    return nullptr;
}

bool is_text_row(const Window* w, int row) {
    int r = row - w->top_row;
    return modeflag ? r < w->rows : r <= w->rows;
}

bool is_mode_line(const Window* w, int row) { return !is_text_row(w, row); }

// The line shown on a text row (the header past the end of the buffer) and,
// when lines wrap, which of its rows it is.
TextLine* line_at(const Window* w, int row, int* subrow = nullptr) {
    TextLine* lp = w->top_line;
    if (wrapping()) {
        int k = top_subrow(*w);
        // Rows past the buffer's last one show the end of the buffer.
        if (move_rows(*w, lp, k, row - w->top_row) < row - w->top_row) {
            lp = w->buffer->header;
            k = 0;
        }
        if (subrow != nullptr) *subrow = k;
        return lp;
    }
    for (int r = row - w->top_row; r > 0 && lp != w->buffer->header; --r) lp = lp->next;
    if (subrow != nullptr) *subrow = 0;
    return lp;
}

// The offset of the first character whose display end passes the column of
// the screen row; never past the row's end onto a wrapped line's next row.
std::int32_t offset_at(const Window* w, int row, const TextLine* lp, int col) {
    col = std::max(col - gutter_width(*w), 0);
    if (!wrapping()) return offset_for_column(lp, col + w->first_column);
    int k = 0;
    line_at(w, row, &k);
    std::vector<std::int32_t> starts;
    row_starts(*w, lp, starts);
    const auto r = static_cast<std::size_t>(k);
    std::int32_t offset = offset_for_column(lp, starts[r] + col);
    if (r + 1 < starts.size()) {
        const std::int32_t next_row = offset_for_column(lp, starts[r + 1]);
        if (offset >= next_row) offset = previous_char_offset(lp, next_row);
    }
    return offset;
}

// The column with the shift of an extended point line undone.
int unshifted_column(const Window* w, int row, int col) {
    if (w == current_window && is_text_row(w, row) && line_at(w, row) == w->point_line)
        return col + current_line_shift();
    return col;
}

// Makes the window under the pointer current and, on a text row, puts the
// point under the pointer. FALSE when no window is there.
int place_point(int row, int col) {
    Window* w = window_at(row);
    if (w == nullptr) return FALSE;
    col = unshifted_column(w, row, col);
    if (w != current_window) select_window(w);
    if (is_text_row(w, row)) {
        TextLine* lp = line_at(w, row);
        w->point_line = lp;
        w->point_offset = offset_at(w, row, lp, col);
        w->flags |= REDRAW_CURSOR;
    }
    return TRUE;
}

bool inside(int row, int col, int row_origin, int col_origin, int last_row, int cols) {
    return row >= row_origin && row <= row_origin + last_row && col >= col_origin &&
           col < col_origin + cols;
}

// Brings the screen under the pointer (absolute position) to the front.
void select_screen_under_mouse() {
    if (inside(ypos, xpos, term->row_origin, term->col_origin, term->last_row, term->cols)) return;
    for (Screen* s = screen_list->next; s != nullptr; s = s->next) {
        if (!inside(ypos, xpos, s->row_origin, s->col_origin, s->last_row, s->cols)) continue;
        select_screen(s, false);
        last_mouse_row = last_mouse_col = -1;
        return;
    }
}

bool at_last_position() { return ypos == last_mouse_row && xpos == last_mouse_col; }

void count_region_click() {
    bool repeated =
        (last_mouse_command == MOUSE_REGION_DOWN || last_mouse_command == MOUSE_REGION_UP) &&
        at_last_position();
    if (!repeated) click_count = 0;
    ++click_count;
}

void remember_position() {
    last_mouse_row = ypos;
    last_mouse_col = xpos;
}

// The screen's bottom right corner goes to the pointer.
void resize_screen_to_pointer() {
    const int old_last_row = term->last_row;
    const int old_cols = term->cols;
    change_screen_width(TRUE, xpos + 1);
    change_screen_size(TRUE, ypos + 1);
    if (term->last_row < old_last_row || term->cols < old_cols) redraw_screens(screen_list);
}

// The screen's top left corner goes to the pointer.
void move_screen_to_pointer() {
    change_screen_row(TRUE, term->row_origin + ypos);
    change_screen_column(TRUE, term->col_origin + xpos);
    redraw_screens(screen_list);
}

// Scrolls the window under the pointer without making it current.
int scroll_under_pointer(int lines) {
    make_relative();
    Window* w = window_at(ypos);
    if (w == nullptr) return FALSE;
    // The window scrolls from what the pointer was over.
    return scroll_window(w, lines);
}

}  // namespace

int mouse_move_down(int /*f*/, int /*n*/) {
    select_screen_under_mouse();
    make_relative();
    if (!(last_mouse_command == MOUSE_MOVE_DOWN && at_last_position())) click_count = 0;
    ++click_count;
    remember_position();
    last_mouse_command = MOUSE_MOVE_DOWN;
    return place_point(ypos, xpos);
}

int mouse_move_up(int /*f*/, int /*n*/) {
    make_relative();
    // A plain click only placed the point.
    if (at_last_position()) return FALSE;
    if (last_mouse_row == term->last_row && last_mouse_col == term->cols - 1) {
        resize_screen_to_pointer();
        return TRUE;
    }
    if (last_mouse_row == 0 && last_mouse_col == 0) {
        move_screen_to_pointer();
        return TRUE;
    }
    Window* pressed = window_at(last_mouse_row);
    if (pressed == nullptr) return FALSE;
    const bool on_mode_line = is_mode_line(pressed, last_mouse_row);
    Window* released = window_at(ypos);
    if (released == nullptr) return FALSE;
    const int dy = last_mouse_row - ypos;
    const int dx = last_mouse_col - xpos;
    remember_position();
    const bool sideways = dx != 0 && (diagflag || dy == 0);

    if (on_mode_line) {
        if (sideways) {
            pressed->first_column = std::max(pressed->first_column + dx, 0);
            pressed->flags |= REDRAW_ALL | REDRAW_MODELINE;
        }
        if (dy == 0) return TRUE;
        // The last window's mode line sits on the message line's border.
        if (pressed->next == nullptr) return FALSE;
        if (dy > 0) {
            if (released != pressed) return FALSE;
            select_window(pressed);
            return shrink_window(TRUE, dy);
        }
        if (released != pressed->next) return FALSE;
        select_window(pressed);
        return grow_window(TRUE, -dy);
    }
    if (is_mode_line(released, ypos) || released != pressed) return FALSE;
    if (sideways) {
        pressed->first_column = std::max(pressed->first_column + dx, 0);
        pressed->flags |= REDRAW_MODELINE;
    }
    // The text follows the pointer.
    return move_window_down(TRUE, dy);
}

int mouse_move(int /*f*/, int /*n*/) {
    if (last_mouse_command != MOUSE_REGION_DOWN || !hilight_marks_usable()) return TRUE;
    make_relative();
    Window* pressed = window_at(last_mouse_row);
    if (pressed == nullptr || last_mouse_row == term->last_row ||
        is_mode_line(pressed, last_mouse_row))
        return FALSE;
    Window* w = window_at(ypos);
    if (w != pressed) return FALSE;
    int col = unshifted_column(w, ypos, xpos);
    if (is_text_row(w, ypos)) {
        TextLine* lp = line_at(w, ypos);
        const auto mark = static_cast<std::size_t>(hilight + 1);
        w->mark_line[mark] = lp;
        w->mark_offset[mark] = offset_at(w, ypos, lp, col);
        w->flags |= REDRAW_CURSOR;
    }
    return TRUE;
}

int mouse_region_down(int /*f*/, int /*n*/) {
    select_screen_under_mouse();
    make_relative();
    count_region_click();
    remember_position();
    last_mouse_command = MOUSE_REGION_DOWN;

    if (ypos == 0 && xpos == 0) {
        std::string name;
        do {
            name = "SCREEN" + std::to_string(screen_counter++);
        } while (find_screen(name) != nullptr);
        // The new screen's window opens where the current window is.
        current_buffer->point_line = current_window->point_line;
        current_buffer->point_offset = current_window->point_offset;
        return select_screen(create_screen(name, current_buffer), true);
    }

    if (place_point(ypos, xpos) != TRUE) return FALSE;
    if (click_count == 1) {
        // A fresh press starts the region being dragged here.
        if (hilight_marks_usable()) {
            const auto first = static_cast<std::size_t>(hilight);
            current_window->mark_line[first + 1] = nullptr;
            current_window->mark_offset[first + 1] = 0;
            current_window->mark_line[first] = current_window->point_line;
            current_window->mark_offset[first] = current_window->point_offset;
        }
        return set_mark(FALSE, 1);
    }
    // A repeated press kills the region, as a kill of its own.
    last_command_flags &= ~CMD_KILL;
    return kill_region(FALSE, 1);
}

int mouse_region_up(int /*f*/, int /*n*/) {
    make_relative();
    count_region_click();
    if (last_mouse_row == 0 && last_mouse_col == 0) {
        move_screen_to_pointer();
        return TRUE;
    }
    Window* pressed = window_at(last_mouse_row);
    const bool on_mode_line = pressed != nullptr && is_mode_line(pressed, last_mouse_row);
    const bool on_message_line = last_mouse_row == term->last_row;
    remember_position();
    last_mouse_command = MOUSE_REGION_UP;

    // The press made the window current.
    if (on_mode_line) return delete_window(FALSE, 1);
    if (on_message_line) {
        if (ypos != term->last_row) return TRUE;
        if (screen_list->next == nullptr) return exit_kelva(FALSE, 1);
        Screen* old = screen_list;
        select_screen(old->next, false);
        remove_screen(old);
        redraw_screens(screen_list);
        return TRUE;
    }

    Window* released = window_at(ypos);
    if (released == nullptr) return FALSE;
    int col = unshifted_column(released, ypos, xpos);
    if (released != current_window) select_window(released);
    if (click_count <= 2 && is_text_row(released, ypos)) {
        TextLine* lp = line_at(released, ypos);
        released->point_line = lp;
        released->point_offset = offset_at(released, ypos, lp, col);
        released->flags |= REDRAW_CURSOR;
    }
    if (released != pressed) {
        redraw_mode_lines();
        return TRUE;
    }
    if (click_count == 1) return copy_region(FALSE, 1);
    if (click_count == 2) return yank(FALSE, 1);
    click_count = 0;
    return TRUE;
}

int mouse_resize_screen(int /*f*/, int /*n*/) {
    select_screen_under_mouse();
    make_relative();
    resize_screen_to_pointer();
    return TRUE;
}

int mouse_scroll_up(int /*f*/, int /*n*/) { return scroll_under_pointer(WHEEL_LINES); }
int mouse_scroll_down(int /*f*/, int /*n*/) { return scroll_under_pointer(-WHEEL_LINES); }

void reset_mouse_state() {
    diagflag = false;
    last_mouse_row = last_mouse_col = 1000;
    last_mouse_command = MOUSE_NONE;
    click_count = 0;
    screen_counter = 0;
}

const StateReset mouse_state_reset{Floor::COMMANDS, "mouse", reset_mouse_state};

}  // namespace kelva
