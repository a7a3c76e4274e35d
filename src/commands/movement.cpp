// Moving the point.
#include "commands/movement.h"

#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/decorations.h"
#include "display/display.h"
#include "display/message.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"
#include "text/values.h"

namespace kelva {

// Moves the current window's point by character, line, page, line number or mark. A buffer's lines
// form a ring through its header, which stands before the first line and after the last, so point
// on the header at offset 0 is the end of the buffer. Line moves share goal_column and the
// CMD_LINE_MOVE flag across commands, which lets a run of them return to its column after crossing
// shorter lines. Commands given a negative count hand it, negated, to their opposite; marks live
// in the window.
std::int32_t goal_column = 0;

std::int32_t offset_for_goal(const TextLine* line) { return offset_for_column(line, goal_column); }

namespace {

// A run of line moves keeps the column at which it started.
void start_line_move() {
    // The column must be read before point moves. A run that starts at column 30 and crosses a
    // 10-column line still aims for 30 on the next longer one.
    if ((last_command_flags & CMD_LINE_MOVE) == 0) goal_column = current_column();
    this_command_flags |= CMD_LINE_MOVE;
}

// lines_moved is signed, negative towards the start of the buffer, and must match the distance
// between from and to. The header has no column to aim for, so its offset is 0.
void land_on(TextLine* from, TextLine* to, std::int32_t lines_moved) {
    Window* w = current_window;
    line_index_moved(w->buffer, from, to, lines_moved);
    w->point_line = to;
    w->point_offset = to == w->buffer->header ? 0 : offset_for_goal(to);
    w->flags |= REDRAW_CURSOR;
}

}  // namespace

int next_line(int f, int n) {
    if (n < 0) return previous_line(f, -n);
    Window* w = current_window;
    TextLine* header = w->buffer->header;
    TextLine* from = w->point_line;
    // Failing before start_line_move leaves the goal column and the flag untouched.
    if (from == header) return FALSE;
    start_line_move();
    TextLine* to = from;
    std::int32_t moved = 0;
    // A count too large stops at the header and still succeeds; only a start from there fails.
    for (; moved < n && to != header; ++moved) to = to->next;
    land_on(from, to, moved);
    return TRUE;
}

int previous_line(int f, int n) {
    if (n < 0) return next_line(f, -n);
    Window* w = current_window;
    TextLine* header = w->buffer->header;
    TextLine* from = w->point_line;
    if (from->prev == header) return FALSE;
    start_line_move();
    TextLine* to = from;
    std::int32_t moved = 0;
    for (; moved < n && to->prev != header; ++moved) to = to->prev;
    land_on(from, to, -moved);
    return TRUE;
}

// Moves the point n screen rows down (up for a negative n), keeping its
// column within the row; on a row shorter than that, to the row's end.
int move_screen_rows(int n) {
    Window* w = current_window;
    frame_window(w);
    std::vector<std::int32_t> starts;
    row_starts(*w, w->point_line, starts);
    const std::int32_t col = current_column();
    int row = row_of_column(starts, col);
    const std::int32_t within = col - starts[static_cast<std::size_t>(row)];
    TextLine* line = w->point_line;
    if (line == w->buffer->header) return FALSE;
    if (move_rows(*w, line, row, n) == 0) return FALSE;
    row_starts(*w, line, starts);
    const auto k = static_cast<std::size_t>(row);
    std::int32_t offset = offset_for_column(line, starts[k] + within);
    if (k + 1 < starts.size()) {
        // Never past the row onto the next one.
        const std::int32_t next_row = offset_for_column(line, starts[k + 1]);
        if (offset >= next_row) offset = previous_char_offset(line, next_row);
    }
    w->point_line = line;
    w->point_offset = offset;
    w->flags |= REDRAW_CURSOR;
    return TRUE;
}

int next_row(int /*f*/, int n) { return move_screen_rows(n); }

int previous_row(int /*f*/, int n) { return move_screen_rows(-n); }

int forward_character(int f, int n) {
    if (n < 0) return backward_character(f, -n);
    Window* w = current_window;
    while (n-- > 0) {
        // Crossing a line end counts as one character. If the buffer ends before the count is used
        // up, the result is FALSE but point keeps the distance already covered.
        if (w->point_offset == w->point_line->used) {
            if (w->point_line == w->buffer->header) return FALSE;
            w->point_line = w->point_line->next;
            w->point_offset = 0;
            w->flags |= REDRAW_CURSOR;
        } else {
            w->point_offset = next_char_offset(w->point_line, w->point_offset);
        }
    }
    return TRUE;
}

int backward_character(int f, int n) {
    if (n < 0) return forward_character(f, -n);
    Window* w = current_window;
    while (n-- > 0) {
        if (w->point_offset > 0) {
            w->point_offset = previous_char_offset(w->point_line, w->point_offset);
        } else {
            if (w->point_line->prev == w->buffer->header) return FALSE;
            w->point_line = w->point_line->prev;
            w->point_offset = w->point_line->used;
            w->flags |= REDRAW_CURSOR;
        }
    }
    return TRUE;
}

int beginning_of_line(int /*f*/, int /*n*/) {
    current_window->point_offset = 0;
    return TRUE;
}

int end_of_line(int /*f*/, int /*n*/) {
    current_window->point_offset = current_window->point_line->used;
    return TRUE;
}

int beginning_of_file(int /*f*/, int /*n*/) {
    Window* w = current_window;
    w->point_line = w->buffer->first_line();
    w->point_offset = 0;
    w->flags |= REDRAW_CURSOR;
    return TRUE;
}

int end_of_file(int /*f*/, int /*n*/) {
    Window* w = current_window;
    w->point_line = w->buffer->header;
    w->point_offset = 0;
    w->flags |= REDRAW_CURSOR;
    return TRUE;
}

namespace {

// The mark an argument names: 0 without one; a negative number names none.
int mark_number(int f, int n) { return f ? n % NMARKS : 0; }

}  // namespace

int set_mark(int f, int n) {
    // Arguments wrap at NMARKS, so NMARKS itself names mark 0.
    int m = mark_number(f, n);
    if (m < 0) return FALSE;
    Window* w = current_window;
    w->mark_line[static_cast<std::size_t>(m)] = w->point_line;
    w->mark_offset[static_cast<std::size_t>(m)] = w->point_offset;
    message("[Mark %d set]", m);
    return TRUE;
}

int remove_mark(int f, int n) {
    int m = mark_number(f, n);
    if (m < 0) return FALSE;
    Window* w = current_window;
    // A null line is what jump_to_mark takes as an unset mark.
    w->mark_line[static_cast<std::size_t>(m)] = nullptr;
    w->mark_offset[static_cast<std::size_t>(m)] = 0;
    message("[Mark %d removed]", m);
    return TRUE;
}

namespace {

int jump_to_mark(int f, int n, bool swap) {
    int m = mark_number(f, n);
    if (m < 0) return FALSE;
    Window* w = current_window;
    auto i = static_cast<std::size_t>(m);
    if (w->mark_line[i] == nullptr) {
        message("No mark %d in this window", m);
        return FALSE;
    }
    // Point is saved before it is overwritten, because a swap stores the old position in the mark.
    TextLine* line = w->point_line;
    std::int32_t offset = w->point_offset;
    w->point_line = w->mark_line[i];
    w->point_offset = w->mark_offset[i];
    if (swap) {
        w->mark_line[i] = line;
        w->mark_offset[i] = offset;
    }
    w->flags |= REDRAW_CURSOR;
    return TRUE;
}

}  // namespace

int exchange_point_and_mark(int f, int n) { return jump_to_mark(f, n, true); }

int goto_mark(int f, int n) { return jump_to_mark(f, n, false); }

int overlap = 2;

namespace {

// Without an argument a page is the window's rows less the overlap (one
// more without mode lines), at least 1; with one, n lines.
int page_lines(int f, int n) {
    if (f) return n;
    // With 24 rows and an overlap of 2, a page is 22 lines with mode lines and 23 without.
    int page = current_window->rows - overlap + (modeflag ? 0 : 1);
    return page < 1 ? 1 : page;
}

// Point goes to the new top line, so its former row and column are lost.
void land_on_page(TextLine* line) {
    Window* w = current_window;
    w->top_line = line;
    w->point_line = line;
    w->point_offset = 0;
    w->flags |= REDRAW_ALL;
}

// With wrapped lines a page counts rows: the window's top goes n rows on
// (back for a negative n) and the point to the start of the new top row.
void page_rows(int n) {
    Window* w = current_window;
    frame_window(w);
    TextLine* line = w->top_line;
    int row = top_subrow(*w);
    move_rows(*w, line, row, n);
    std::vector<std::int32_t> starts;
    row_starts(*w, line, starts);
    set_top(*w, line, row);
    w->point_line = line;
    w->point_offset = row > 0 ? offset_for_column(line, starts[static_cast<std::size_t>(row)]) : 0;
    w->flags |= REDRAW_ALL;
}

}  // namespace

int next_page(int f, int n) {
    n = page_lines(f, n);
    if (n < 0) return previous_page(TRUE, -n);
    if (wrapping()) {
        page_rows(n);
        return TRUE;
    }
    Window* w = current_window;
    // A page is counted from the window as the redisplay would show it,
    // even when it has not run since the point or the buffer changed.
    frame_window(w);
    TextLine* line = w->top_line;
    for (int i = 0; i < n && line != w->buffer->header; ++i) line = line->next;
    land_on_page(line);
    return TRUE;
}

int previous_page(int f, int n) {
    n = page_lines(f, n);
    if (n < 0) return next_page(TRUE, -n);
    if (wrapping()) {
        page_rows(-n);
        return TRUE;
    }
    Window* w = current_window;
    frame_window(w);
    TextLine* line = w->top_line;
    for (int i = 0; i < n && line->prev != w->buffer->header; ++i) line = line->prev;
    land_on_page(line);
    return TRUE;
}

int goto_line(int f, int n) {
    if (!f) {
        std::string reply;
        int status = ask_reply("Line to GOTO: ", reply, 128);
        if (status != TRUE) {
            message("[Aborted]");
            return status;
        }
        n = to_int(reply);
        f = TRUE;
    }
    // Lines count from 1; zero and negative numbers are refused before point moves.
    if (n <= 0) return FALSE;
    Window* w = current_window;
    w->point_line = w->buffer->first_line();
    w->point_offset = 0;
    int status = next_line(f, n - 1);
    // The start of the line, whatever column an earlier line move kept.
    if (status == TRUE) {
        w->point_offset = 0;
        // next_line marked this command as a line move. Clearing that makes a following line move
        // take its column from here instead of reusing the old goal.
        this_command_flags &= ~CMD_LINE_MOVE;
    }
    return status;
}

// These values repeat the initialisers above and must change with them.
void reset_movement_state() {
    goal_column = 0;
    overlap = 2;
}

const StateReset movement_state_reset{Floor::COMMANDS, "movement", reset_movement_state};

}  // namespace kelva
