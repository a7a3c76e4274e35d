// The window commands keep the tiling whole: every command that gives rows to
// one window takes them from a neighbour, and every window that dies first
// hands its point, marks and horizontal scroll back to its buffer when no
// other window shows that buffer. Commands set redraw flags and top lines
// only; the redisplay reframes a window whose point has left it.
#include "display/windows.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "display/decorations.h"
#include "display/display.h"
#include "display/hint_line.h"
#include "display/message.h"
#include "terminal/terminal.h"
#include "text/columns.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

Window* saved_window = nullptr;

namespace {

// Windows taken off their screen by a change of the terminal's size. That
// change can come while a command waits for a key holding a window, so they
// are freed only when the command loop next starts a command.
Window* retired_windows = nullptr;

constexpr int MIN_SCREEN_ROWS = 3;
constexpr int MIN_SCREEN_COLUMNS = 10;

// Keeps window_list and the current screen's own pointer in step.
void set_first_window(Window* w) {
    window_list = w;
    if (screen_list != nullptr) screen_list->windows = w;
}

// n lines towards the end of the buffer, stopping at the header.
TextLine* lines_forward(const Buffer* b, TextLine* lp, long n) {
    for (; n > 0 && lp != b->header; --n) lp = lp->next;
    return lp;
}

// n lines towards the start of the buffer, stopping at its first line.
TextLine* lines_back(const Buffer* b, TextLine* lp, long n) {
    for (; n > 0 && lp->prev != b->header; --n) lp = lp->prev;
    return lp;
}

// The number of lines from the window's top line down to its point, or
// LONG_MAX when the point lies above the top line.
long lines_to_point(const Window* w) {
    long d = 0;
    for (const TextLine* lp = w->top_line; lp != w->point_line; lp = lp->next, ++d)
        if (lp == w->buffer->header) return LONG_MAX;
    return d;
}

Window* window_above(Window* w) {
    Window* above = nullptr;
    for (Window* p = window_list; p != nullptr && p != w; p = p->next) above = p;
    return above;
}

Window* last_window() {
    Window* w = window_list;
    while (w->next != nullptr) w = w->next;
    return w;
}

void free_window(Window* w) {
    detach_window(w);
    memory_delete(w);
}

// Negating the most negative count would overflow; it is as far as any.
int negate(int n) { return n == INT_MIN ? INT_MAX : -n; }

// Moves a window's view n rows down its buffer (up for a negative n), so
// that its text stays where it is on the terminal when its top row moves:
// screen rows when lines wrap, else lines.
void shift_top(Window* w, int n) {
    if (wrapping()) {
        TextLine* top = w->top_line;
        int subrow = top_subrow(*w);
        move_rows(*w, top, subrow, n);
        set_top(*w, top, subrow);
        return;
    }
    w->top_line = n >= 0 ? lines_forward(w->buffer, w->top_line, n)
                         : lines_back(w->buffer, w->top_line, -static_cast<long>(n));
}

// The point's row in a window that shows it (lines from the top line
// without wrapping), or LONG_MAX when it is above the view.
long point_row(const Window* w) {
    if (!wrapping()) return lines_to_point(w);
    const int row = point_window_row(*w);
    return row >= 0 ? row : LONG_MAX;
}

void save_live_screen() {
    Screen* s = screen_list;
    s->windows = window_list;
    s->current_window = current_window;
}

void load_live_screen() {
    Screen* s = screen_list;
    window_list = s->windows;
    current_window = s->current_window;
    current_buffer = current_window->buffer;
}

void set_columns(int n) {
    term->cols = static_cast<std::int16_t>(n);
    term->margin = static_cast<std::int16_t>(n / 10);
    term->scroll_size = static_cast<std::int16_t>(n - 2 * term->margin);
}

}  // namespace

void detach_window(Window* w) {
    Buffer* b = w->buffer;
    if (--b->window_count == 0) {
        b->point_line = w->point_line;
        b->point_offset = w->point_offset;
        b->mark_line = w->mark_line;
        b->mark_offset = w->mark_offset;
        b->first_column = w->first_column;
    }
}

void select_window(Window* w) {
    current_window = w;
    current_buffer = w->buffer;
    redraw_mode_lines();
}

void free_screen_windows(Screen* s) {
    for (Window* w = s->windows; w != nullptr;) {
        Window* next = w->next;
        free_window(w);
        w = next;
    }
    s->windows = s->current_window = nullptr;
}

int window_point_row() {
    // The row the point will have once the redisplay has framed the window.
    frame_window(current_window);
    if (wrapping()) return point_window_row(*current_window) + 1;
    long d = lines_to_point(current_window);
    return d == LONG_MAX ? 0 : static_cast<int>(std::min<long>(d, INT_MAX - 1)) + 1;
}

int window_number() {
    int n = 1;
    for (Window* w = window_list; w != nullptr && w != current_window; w = w->next) ++n;
    return n;
}

int window_total() {
    int n = 0;
    for (Window* w = window_list; w != nullptr; w = w->next) ++n;
    return n;
}

int popup_buffer(Buffer* b) {
    bool shown = false;
    for (const Window* w = window_list; w != nullptr; w = w->next) shown = shown || w->buffer == b;
    if (!shown) {
        if (popflag) return pop_buffer(b);
        if (window_list->next == nullptr && split_current_window(FALSE, 1) != TRUE) return FALSE;
        Window* w = window_list;
        while (w != nullptr && w == current_window) w = w->next;
        if (w == nullptr) return FALSE;
        detach_window(w);
        w->buffer = b;
        ++b->window_count;
    }
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (w->buffer != b) continue;
        w->top_line = w->point_line = b->first_line();
        w->point_offset = 0;
        w->mark_line.fill(nullptr);
        w->mark_offset.fill(0);
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    }
    b->modes |= MODE_VIEW;
    redraw_mode_lines();
    return TRUE;
}

int next_window(int f, int n) {
    if (!f) {
        select_window(current_window->next != nullptr ? current_window->next : window_list);
        return TRUE;
    }
    int total = window_total();
    long number = n < 0 ? static_cast<long>(total) + n + 1 : n;
    if (number < 1 || number > total) {
        message("Window number out of range");
        return FALSE;
    }
    Window* w = window_list;
    for (long i = 1; i < number; ++i) w = w->next;
    select_window(w);
    return TRUE;
}

int previous_window(int f, int n) {
    if (f) return next_window(TRUE, negate(n));
    Window* above = window_above(current_window);
    select_window(above != nullptr ? above : last_window());
    return TRUE;
}

int move_window_up(int /*f*/, int n) {
    // The view moves from where the redisplay would have put it.
    frame_window(current_window);
    return scroll_window(current_window, n);
}

int move_window_down(int f, int n) { return move_window_up(f, negate(n)); }

namespace {

// Scrolling a window whose lines wrap goes by screen rows, so that a line
// taller than a few rows is passed through row by row; a point the view
// leaves goes to the start of the view's middle row.
int scroll_wrapped_window(Window* w, int n) {
    TextLine* top = w->top_line;
    int subrow = top_subrow(*w);
    move_rows(*w, top, subrow, negate(n));
    set_top(*w, top, subrow);
    w->flags |= REDRAW_ALL;
    if (point_window_row(*w) >= 0) return TRUE;
    move_rows(*w, top, subrow, w->rows / 2);
    std::vector<std::int32_t> starts;
    row_starts(*w, top, starts);
    w->point_line = top;
    w->point_offset = offset_for_column(top, starts[static_cast<std::size_t>(subrow)]);
    return TRUE;
}

}  // namespace

int scroll_window(Window* w, int n) {
    if (wrapping()) return scroll_wrapped_window(w, n);
    const Buffer* b = w->buffer;
    TextLine* top = n >= 0 ? lines_back(b, w->top_line, n)
                           : lines_forward(b, w->top_line, -static_cast<long>(n));
    w->top_line = top;
    w->flags |= REDRAW_ALL;

    // Without mode lines a window shows one line more than its rows.
    const int shown = w->rows + (modeflag ? 0 : 1);
    TextLine* lp = top;
    for (int i = 0; i < shown && lp != b->header; ++i, lp = lp->next)
        if (lp == w->point_line) return TRUE;
    w->point_line = lines_forward(b, top, w->rows / 2);
    w->point_offset = 0;
    return TRUE;
}

int split_current_window(int f, int n) {
    Window* w = current_window;
    // Which part stays current depends on the point's row: with keys typed
    // ahead or a macro playing no redisplay has framed the window since its
    // point or buffer changed, so frame it now as that redisplay would.
    frame_window(w);
    const int min_rows = modeflag ? 3 : 2;
    if (w->rows < min_rows) {
        message("Cannot split a %d line window", static_cast<int>(w->rows));
        return FALSE;
    }
    Window* nw = memory_new<Window>();
    if (nw == nullptr) {
        message_forced("%Out of memory");
        return FALSE;
    }
    nw->buffer = w->buffer;
    ++w->buffer->window_count;
    nw->point_line = w->point_line;
    nw->point_offset = w->point_offset;
    nw->mark_line = w->mark_line;
    nw->mark_offset = w->mark_offset;
    nw->first_column = w->first_column;
    nw->fg_color = global_fg_color;
    nw->bg_color = global_bg_color;

    const int rows = w->rows;
    const int upper = (rows - 1) / 2;
    const int lower = rows - upper - 1;
    const long d = point_row(w);

    if ((!f && d <= upper) || (f && n == 1)) {
        nw->next = w->next;
        w->next = nw;
        nw->top_row = static_cast<std::int16_t>(w->top_row + upper + 1);
        nw->rows = static_cast<std::int16_t>(lower);
        w->rows = static_cast<std::int16_t>(upper);
        // The point's row becomes the new mode line: both windows move down a row.
        if (d == upper) shift_top(w, 1);
        set_top(*nw, w->top_line, top_subrow(*w));
    } else {
        Window* above = window_above(w);
        if (above == nullptr)
            set_first_window(nw);
        else
            above->next = nw;
        nw->next = w;
        nw->top_row = w->top_row;
        nw->rows = static_cast<std::int16_t>(upper);
        w->top_row = static_cast<std::int16_t>(w->top_row + upper + 1);
        w->rows = static_cast<std::int16_t>(lower);
        shift_top(w, upper + 1);
        set_top(*nw, w->top_line, top_subrow(*w));
    }
    w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    nw->flags |= REDRAW_ALL | REDRAW_MODELINE;
    return TRUE;
}

int delete_window(int /*f*/, int /*n*/) {
    Window* w = current_window;
    if (window_list->next == nullptr) {
        message("Can not delete this window");
        return FALSE;
    }
    Window* receiver = nullptr;
    if (w->top_row == 0) {
        for (Window* p = window_list; p != nullptr; p = p->next)
            if (p->top_row == w->rows + 1) receiver = p;
        if (receiver == nullptr) return FALSE;
        receiver->top_row = 0;
    } else {
        for (Window* p = window_list; p != nullptr; p = p->next)
            if (p->top_row + p->rows == w->top_row - 1) receiver = p;
        if (receiver == nullptr) return FALSE;
    }
    receiver->rows = static_cast<std::int16_t>(receiver->rows + w->rows + 1);

    Window* above = window_above(w);
    if (above == nullptr)
        set_first_window(w->next);
    else
        above->next = w->next;
    free_window(w);
    select_window(receiver);
    receiver->flags |= REDRAW_ALL;
    return TRUE;
}

int delete_other_windows(int /*f*/, int /*n*/) {
    Window* keep = current_window;
    for (Window* w = window_list; w != nullptr;) {
        Window* next = w->next;
        if (w != keep) free_window(w);
        w = next;
    }
    keep->next = nullptr;
    set_first_window(keep);
    // The text stays where it was on the terminal.
    shift_top(keep, -keep->top_row);
    keep->top_row = 0;
    keep->rows = static_cast<std::int16_t>(windows_last_row(term->last_row));
    keep->flags |= REDRAW_ALL | REDRAW_MODELINE;
    return TRUE;
}

namespace {

// Moves the border between the current window and its neighbour (the one
// below it, or above the last window) so that the current window gains n rows
// from it; the window that gives rows must keep at least one.
int move_border(int n, bool grow) {
    Window* w = current_window;
    if (window_list->next == nullptr) {
        message("Only one window");
        return FALSE;
    }
    const bool below = w->next != nullptr;
    Window* neighbour = below ? w->next : window_above(w);
    const Window* giver = grow ? neighbour : w;
    if (n - (modeflag ? 0 : 1) >= giver->rows) {
        message("Impossible change");
        return FALSE;
    }
    const int delta = grow ? n : -n;
    // The window whose top row moves keeps its text where it is on the terminal.
    Window* moved = below ? neighbour : w;
    const int down = below ? delta : -delta;
    shift_top(moved, down);
    moved->top_row = static_cast<std::int16_t>(moved->top_row + down);
    w->rows = static_cast<std::int16_t>(w->rows + delta);
    neighbour->rows = static_cast<std::int16_t>(neighbour->rows - delta);
    w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    neighbour->flags |= REDRAW_ALL | REDRAW_MODELINE;
    return TRUE;
}

}  // namespace

int grow_window(int f, int n) {
    if (n < 0) return shrink_window(f, negate(n));
    return move_border(n, true);
}

int shrink_window(int f, int n) {
    if (n < 0) return grow_window(f, negate(n));
    return move_border(n, false);
}

int resize_window(int f, int n) {
    if (!f) return TRUE;
    long change = static_cast<long>(n) - current_window->rows;
    if (change == 0) return TRUE;
    return grow_window(TRUE, static_cast<int>(std::clamp<long>(change, -INT_MAX, INT_MAX)));
}

int save_window(int /*f*/, int /*n*/) {
    saved_window = current_window;
    return TRUE;
}

int restore_window(int /*f*/, int /*n*/) {
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (w != saved_window) continue;
        select_window(w);
        return TRUE;
    }
    message("[No such window exists]");
    return FALSE;
}

void release_retired_windows() {
    while (retired_windows != nullptr) {
        Window* next = retired_windows->next;
        memory_delete(retired_windows);
        retired_windows = next;
    }
}

int windows_last_row(int message_row) {
    return message_row - 1 - (hint_line_shown(message_row) ? 1 : 0);
}

namespace {

// Brings a screen's windows to end with the last window's mode line on the
// row bottom: growing gives the rows to the last window; shrinking shrinks
// the windows and deletes the ones that no longer fit.
void fit_windows(Screen* s, int bottom, bool retire) {
    Window* last = s->windows;
    while (last->next != nullptr) last = last->next;
    const int old_bottom = last->top_row + last->rows;
    if (bottom == old_bottom) return;
    if (bottom > old_bottom) {
        last->rows = static_cast<std::int16_t>(bottom - last->top_row);
        last->flags |= REDRAW_ALL | REDRAW_MODELINE;
        return;
    }
    Window* prev = nullptr;
    for (Window* w = s->windows; w != nullptr;) {
        if (w->top_row > bottom && prev != nullptr) {
            // This window and every one after it no longer fit.
            prev->next = nullptr;
            while (w != nullptr) {
                Window* next = w->next;
                if (w == s->current_window) s->current_window = s->windows;
                if (retire) {
                    detach_window(w);
                    w->next = retired_windows;
                    retired_windows = w;
                } else {
                    free_window(w);
                }
                w = next;
            }
            break;
        }
        if (w->top_row + w->rows - 1 >= bottom) {
            w->rows = static_cast<std::int16_t>(std::max(bottom - w->top_row, 0));
            w->flags |= REDRAW_ALL | REDRAW_MODELINE;
        }
        prev = w;
        w = w->next;
    }
}

}  // namespace

void fit_screen_rows(Screen* s, int n, bool retire) {
    s->last_row = static_cast<std::int16_t>(n - 1);
    fit_windows(s, windows_last_row(n - 1), retire);
}

void fit_windows_to_screens() {
    if (term == nullptr || screen_list == nullptr || window_list == nullptr) return;
    save_live_screen();
    screen_list->last_row = term->last_row;
    // A command may hold a window that goes: it is freed before the next one.
    for (Screen* s = screen_list; s != nullptr; s = s->next)
        fit_windows(s, windows_last_row(s->last_row), true);
    load_live_screen();
}

int change_screen_size(int f, int n) {
    if (!f) n = term->max_last_row + 1;
    if (n < MIN_SCREEN_ROWS || n > term->max_last_row + 1) {
        message("%%Screen size out of range");
        return FALSE;
    }
    if (n - 1 == term->last_row) return TRUE;
    // A screen that grows covers what it covered; one that shrinks uncovers
    // what lies behind it.
    if (n - 1 < term->last_row) screens_redraw = true;
    save_live_screen();
    screen_list->last_row = term->last_row;
    fit_screen_rows(screen_list, n, false);
    load_live_screen();
    term->last_row = static_cast<std::int16_t>(n - 1);
    full_redraw = true;
    return TRUE;
}

int change_screen_width(int f, int n) {
    if (!f) n = term->max_cols;
    if (n < MIN_SCREEN_COLUMNS || n > term->max_cols) {
        message("%%Screen width out of range");
        return FALSE;
    }
    if (n < term->cols) screens_redraw = true;
    set_columns(n);
    for (Window* w = window_list; w != nullptr; w = w->next)
        w->flags |= REDRAW_ALL | REDRAW_MODELINE | REDRAW_CURSOR;
    full_redraw = true;
    return TRUE;
}

int change_screen_column(int f, int n) {
    if (!f) n = 0;
    if (n < 0 || n > term->max_cols - term->cols) {
        message("%%Column origin out of range");
        return FALSE;
    }
    if (n != term->col_origin) screens_redraw = true;
    term->col_origin = static_cast<std::int16_t>(n);
    full_redraw = true;
    return TRUE;
}

int change_screen_row(int f, int n) {
    if (!f) n = 0;
    if (n < 0 || n > term->max_last_row - term->last_row) {
        message("%%Row origin out of range");
        return FALSE;
    }
    if (n != term->row_origin) screens_redraw = true;
    term->row_origin = static_cast<std::int16_t>(n);
    full_redraw = true;
    return TRUE;
}

void fit_terminal_size(int rows, int columns) {
    const int old_last = term->max_last_row;
    const int old_cols = term->max_cols;
    const int new_last = std::clamp(rows, MIN_SCREEN_ROWS, static_cast<int>(SHRT_MAX)) - 1;
    const int new_cols = std::clamp(columns, MIN_SCREEN_COLUMNS, static_cast<int>(SHRT_MAX));

    // The current screen's live state goes into its record, so that every
    // screen is handled alike.
    save_live_screen();
    Screen* current = screen_list;
    current->row_origin = term->row_origin;
    current->col_origin = term->col_origin;
    current->last_row = term->last_row;
    current->cols = term->cols;

    for (Screen* s = screen_list; s != nullptr; s = s->next) {
        int last = s->last_row;
        int cols = s->cols;
        if (last == old_last && s->row_origin == 0) last = new_last;
        if (cols == old_cols && s->col_origin == 0) cols = new_cols;
        last = std::min(last, new_last);
        cols = std::min(cols, new_cols);
        if (last != s->last_row) fit_screen_rows(s, last + 1, true);
        if (cols != s->cols) {
            s->cols = static_cast<std::int16_t>(cols);
            for (Window* w = s->windows; w != nullptr; w = w->next)
                w->flags |= REDRAW_ALL | REDRAW_MODELINE | REDRAW_CURSOR;
        }
        s->row_origin = static_cast<std::int16_t>(std::min<int>(s->row_origin, new_last - last));
        s->col_origin = static_cast<std::int16_t>(std::min<int>(s->col_origin, new_cols - cols));
    }

    term->max_last_row = static_cast<std::int16_t>(new_last);
    term->max_cols = static_cast<std::int16_t>(new_cols);
    term->row_origin = current->row_origin;
    term->col_origin = current->col_origin;
    term->last_row = current->last_row;
    set_columns(current->cols);
    load_live_screen();
    redraw_all_windows();
    full_redraw = true;
}

int set_window_number(int n) { return next_window(TRUE, n); }
int set_window_rows(int n) { return resize_window(TRUE, n); }
int set_screen_rows(int n) { return change_screen_size(TRUE, n); }
int set_screen_columns(int n) { return change_screen_width(TRUE, n); }
int set_screen_row_origin(int n) { return change_screen_row(TRUE, n); }
int set_screen_column_origin(int n) { return change_screen_column(TRUE, n); }

void reset_windows_state() {
    release_retired_windows();
    saved_window = nullptr;
}

const StateReset windows_state_reset{Floor::DISPLAY, "windows", reset_windows_state};

}  // namespace kelva
