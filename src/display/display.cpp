// The redisplay renders windows into the virtual image and leaves the
// terminal to the physical update (video.cpp). A window row is built in
// stages: its text becomes cells (cells.cpp), the gutter is drawn beside them
// (decorations.h), and once every row of the update is rendered the
// attribute layers paint over them in their fixed order (layers.h). Commands only set redraw
// flags; an update reads them once per window: a changed point line is
// rendered alone, anything more renders the whole window, and a bare cursor
// move renders nothing. Sideways scrolling either moves a whole window's
// first_column or, with $hscroll off, shows the point's line alone shifted
// left ("$" in column 0) while the other rows stay put.
#include "display/display.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "display/cells.h"
#include "display/decorations.h"
#include "display/first_screen.h"
#include "display/hint_line.h"
#include "display/layers.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/syntax_layer.h"
#include "display/video.h"
#include "terminal/terminal.h"
#include "text/clock.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/seams.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool full_redraw = true;
bool screens_redraw = false;
bool modeflag = true;
bool sscroll = false;
bool hscroll = true;
int hjump = 1;
int hilight = 10;
bool dispundo = false;
bool popflag = true;
bool popwait = true;
bool timeflag = false;
bool posflag = false;
std::string mode_line_clock;

namespace {

constexpr const char* PROGRAM_NAME = "Kelvaprose";
constexpr const char* PROGRAM_VERSION = KELVA_VERSION;

int cursor_row = 0;
int cursor_col = 0;             // relative to the current window's first_column
int left_bound = 0;             // how far the extended current line is shifted left
int cursor_reach = 0;           // columns of the point's character right of the cursor
int cursor_left = 0;            // the current window's gutter, left of its text
int mode_line_undo_count = -1;  // the undo count last drawn on the current window's mode line

// Text rows of a window: its rows, and the mode line's row when mode lines are off.
int window_lines(const Window* w) { return w->rows + (modeflag ? 0 : 1); }

// The window row (from 0) that shows the line, or -1 when it is not shown.
int window_row_of(const Window* w, const TextLine* target) {
    const TextLine* header = w->buffer->header;
    const TextLine* lp = w->top_line;
    for (int i = 0; i < window_lines(w); ++i) {
        if (lp == target) return i;
        if (lp == header) break;
        lp = lp->next;
    }
    return -1;
}

// The columns of the point's character that must fit left of the last
// column: two for a wide one, else one (the cursor sits on its first column).
int point_char_reach() {
    const Window* w = current_window;
    std::string_view ch = char_at(w->point_line, w->point_offset);
    if (ch.size() < 2) return 1;
    bool raw = false;
    int width = visible_form(ch, nullptr, raw);
    return raw ? width : 1;
}

// Whether the window shows its point.
bool point_shown(const Window* w) {
    return wrapping() ? point_window_row(*w) >= 0 : window_row_of(w, w->point_line) >= 0;
}

// One row of a wrapped line: its columns [start, stop) (stop -1 for the rest).
void render_wrapped_row(const Window* w, int row, const TextLine* lp, int start, int stop,
                        bool is_continuation, std::int32_t* offset) {
    const int left = gutter_width(*w);
    render_row(row, lp, start, start, w->fg_color, w->bg_color, left, stop, offset);
    if (left > 0)
        if (VideoRow* v = window_row(row)) draw_gutter(*w, lp, is_continuation, *v);
}

// A window's text row: its cells, then the gutter's beside them. Its
// attributes come later, from the layers, once every row is rendered.
void render_window_row(const Window* w, int row, const TextLine* lp) {
    const int left = gutter_width(*w);
    render_row(row, lp, w->first_column, w->first_column, w->fg_color, w->bg_color, left);
    if (left > 0)
        if (VideoRow* v = window_row(row)) draw_gutter(*w, lp, false, *v);
}

// Renders every text row of a window whose lines wrap, from its top line's
// first shown row.
void update_wrapped(const Window* w) {
    const TextLine* header = w->buffer->header;
    const TextLine* lp = w->top_line;
    std::size_t k = static_cast<std::size_t>(top_subrow(*w));
    std::vector<std::int32_t> starts;
    row_starts(*w, lp, starts);
    // The rows of a line are rendered in order, each from where the last ended.
    std::int32_t offset = k > 0 ? offset_for_column(lp, starts[k]) : 0;
    for (int i = 0; i < window_lines(w); ++i) {
        const int row = w->top_row + i;
        if (lp == header) {
            render_window_row(w, row, nullptr);
            continue;
        }
        const int stop = k + 1 < starts.size() ? starts[k + 1] : -1;
        render_wrapped_row(w, row, lp, starts[k], stop, k > 0, &offset);
        if (++k >= starts.size()) {
            lp = lp->next;
            k = 0;
            offset = 0;
            row_starts(*w, lp, starts);
        }
    }
}

void update_all(const Window* w);

// Renders only the point's line (all of a window whose lines wrap, since
// the line may now take another number of rows).
void update_line(const Window* w) {
    if (wrapping()) {
        update_all(w);
        return;
    }
    int n = window_row_of(w, w->point_line);
    if (n >= 0) render_window_row(w, w->top_row + n, w->point_line);
}

// Renders every text row of the window; rows past the end of the buffer are empty.
void update_all(const Window* w) {
    if (wrapping()) {
        update_wrapped(w);
        return;
    }
    const TextLine* header = w->buffer->header;
    const TextLine* lp = w->top_line;
    for (int i = 0; i < window_lines(w); ++i) {
        int row = w->top_row + i;
        if (lp != header) {
            render_window_row(w, row, lp);
            lp = lp->next;
        } else {
            render_window_row(w, row, nullptr);
        }
    }
}

// Waits for one key after an internal error, so that it can be read.
void internal_error(std::string_view text) {
    message_forced(text);
    user_seam.read_key();
}

// The row the point's line is to take with smooth scrolling: the bottom row
// when the point went down, the top row when it went up. -1 after an internal error.
int smooth_scroll_row(const Window* w, int nlines) {
    const TextLine* header = w->buffer->header;
    const TextLine* top = w->top_line;
    const TextLine* point = w->point_line;
    const TextLine* down = top;
    const TextLine* up = top;
    bool down_stopped = down == header;
    bool up_stopped = up == header;
    while (!down_stopped || !up_stopped) {
        if (!down_stopped) {
            down = down->next;
            if (down == point) return nlines - 1;
            if (down == top) break;
            down_stopped = down == header;
        }
        if (!up_stopped) {
            up = up->prev;
            up_stopped = up == header;
            if (!up_stopped && up == point) return 0;
            if (up == top) break;
        }
    }
    if (down_stopped && up_stopped) return std::clamp<int>(w->reframe_row, 0, nlines - 1);
    internal_error("%Redisplay: a window's lines are not a ring");
    return -1;
}

// The row asked for by reframe_row: from the top, from the bottom, or the middle.
int requested_row(int n, int nlines) {
    if (n > 0) return std::min(n - 1, nlines - 1);
    if (n < 0) return std::max(nlines + n, 0);
    return nlines / 2;
}

// The time as the mode line shows it, empty when the host has none.
std::string clock_text() { return clock_hours_minutes(time_text()); }

// The cursor position, scrolling the current window sideways when the point
// left it.
void place_cursor() {
    Window* w = current_window;
    cursor_left = gutter_width(*w);
    cursor_reach = point_char_reach() - 1;
    if (wrapping()) {
        // Wrapped lines never scroll sideways: the point's row shows it.
        if (w->first_column != 0) {
            w->first_column = 0;
            w->flags |= REDRAW_ALL | REDRAW_MODELINE;
        }
        std::vector<std::int32_t> starts;
        row_starts(*w, w->point_line, starts);
        const std::int32_t col = current_column();
        cursor_row = w->top_row + std::max(point_window_row(*w), 0);
        cursor_col = col - starts[static_cast<std::size_t>(row_of_column(starts, col))];
        return;
    }
    int n = window_row_of(w, w->point_line);
    cursor_row = w->top_row + std::max(n, 0);
    cursor_col = current_column() - w->first_column;
    const int cols = screen_cols() - cursor_left;
    const int jump = std::clamp(hjump, 1, std::max(1, cols - 1));
    if (cursor_col < 0) {
        // Back in steps of $hjump, the last step no further than column 0.
        int needed = (-cursor_col + jump - 1) / jump;
        int possible = w->first_column / jump;
        int steps = std::min(needed, possible);
        w->first_column -= steps * jump;
        cursor_col += steps * jump;
        if (cursor_col < 0) {
            cursor_col += w->first_column;
            w->first_column = 0;
        }
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    }
    if (hscroll && cursor_col + cursor_reach >= cols - 1) {
        int steps = (cursor_col + cursor_reach - (cols - 1)) / jump + 1;
        cursor_col -= steps * jump;
        w->first_column += steps * jump;
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    }
}

// With $hscroll off, shows the point's line shifted left when the point is
// past the right edge; otherwise the line is not shifted.
void extend_current_line() {
    Window* w = current_window;
    const int cols = screen_cols() - cursor_left;
    left_bound = 0;
    if (wrapping() || hscroll || cursor_col + cursor_reach < cols - 1 || cols < 2) return;
    int margin = term->margin;
    int step = term->scroll_size > 0 ? term->scroll_size : 1;
    int r = (cursor_col - cols) % step + margin;
    left_bound = cursor_col - r + 1;
    // The cursor stays on the row, right of the "$", its character whole.
    left_bound = std::clamp(left_bound, cursor_col + cursor_reach - (cols - 2), cursor_col - 1);
    int tabs = left_bound + w->first_column;
    render_row(cursor_row, w->point_line, tabs, tabs, w->fg_color, w->bg_color, cursor_left);
    if (VideoRow* v = window_row(cursor_row)) {
        if (cursor_left > 0) draw_gutter(*w, w->point_line, false, *v);
        mark_cut(v, cursor_left);
        v->flags |= ROW_SHIFTED;
    }
}

// Renders normally again the rows that showed an extended line and no longer do.
void unshift_rows() {
    for (Window* w = window_list; w != nullptr; w = w->next) {
        const int cols = screen_cols() - gutter_width(*w);
        if (wrapping()) {
            // No row is shown shifted, and the window is rendered whole.
            for (int i = 0; i < window_lines(w); ++i)
                if (VideoRow* v = window_row(w->top_row + i)) v->flags &= ~ROW_SHIFTED;
            continue;
        }
        const TextLine* header = w->buffer->header;
        const TextLine* lp = w->top_line;
        for (int i = 0; i < window_lines(w); ++i) {
            const TextLine* line = lp;
            if (lp != header) lp = lp->next;
            int row = w->top_row + i;
            VideoRow* v = window_row(row);
            if (v == nullptr || (v->flags & ROW_SHIFTED) == 0) continue;
            if (w == current_window && line == w->point_line &&
                cursor_col + cursor_reach >= cols - 1)
                continue;
            render_window_row(w, row, line == header ? nullptr : line);
            v->flags &= ~ROW_SHIFTED;
        }
    }
}

// Whether the current screen is the whole terminal, so that clearing the
// terminal clears nothing of another screen.
bool screen_covers_terminal() {
    return term->row_origin == 0 && term->col_origin == 0 && term->last_row >= term->max_last_row &&
           term->cols >= term->max_cols;
}

// Blanks the current screen's own rows, message line included, and nothing
// beside or below them. The terminal's bottom right cell is left alone, since
// writing there can scroll the whole terminal.
void blank_screen_area() {
    term->set_foreground(global_fg_color);
    term->set_background(global_bg_color);
    const bool erase = can_erase_eol();
    const bool at_right_edge = term->col_origin + term->cols >= term->max_cols;
    for (int row = 0; row <= term->last_row; ++row) {
        move_cursor(row, 0);
        if (erase) {
            term->erase_eol();
            continue;
        }
        int width = term->cols;
        if (at_right_edge && term->row_origin + row >= term->max_last_row) --width;
        for (int col = 0; col < width; ++col) {
            term->put_char(' ');
            ++term_col;
        }
    }
}

// Clears the screen's area of the terminal and marks every row for writing.
void redraw_everything() {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    for (int row = 0; row < last; ++row) {
        VideoRow& v = virtual_image[static_cast<std::size_t>(row)];
        VideoRow& p = physical_image[static_cast<std::size_t>(row)];
        v.flags |= ROW_CHANGED;
        v.fg_color = global_fg_color;
        v.bg_color = global_bg_color;
        p.clear_attrs();
        std::fill(p.text.begin(), p.text.end(), ' ');
        p.flags &= ~ROW_STALE;
    }
    move_cursor(0, 0);
    plain_attributes();
    if (screen_covers_terminal())
        term->erase_eop();
    else
        blank_screen_area();
    full_redraw = false;
    message_present = false;
    message_erase();
    // A message waiting to be read survives the clearing.
    show_important_message();
}

bool ready() {
    return term != nullptr && !virtual_image.empty() && window_list != nullptr &&
           current_window != nullptr;
}

}  // namespace

void reframe(Window* w) {
    const int nlines = window_lines(w);
    const TextLine* header = w->buffer->header;
    const bool forced = (w->flags & REDRAW_REFRAME) != 0;
    if (!forced && point_shown(w)) return;

    int r = -1;
    if (sscroll && !forced) r = smooth_scroll_row(w, nlines);
    if (r < 0) r = requested_row(w->reframe_row, nlines);

    if (wrapping()) {
        // Rows are counted up from the point's own row of its line, so that a
        // line taller than the window is shown from there.
        std::vector<std::int32_t> starts;
        row_starts(*w, w->point_line, starts);
        TextLine* line = w->point_line;
        int subrow = row_of_column(starts, column_at(line, w->point_offset));
        move_rows(*w, line, subrow, -r);
        set_top(*w, line, subrow);
        w->flags |= REDRAW_ALL;
        w->flags &= static_cast<std::uint8_t>(~REDRAW_REFRAME);
        return;
    }

    TextLine* lp = w->point_line;
    for (int i = 0; i < r && lp->prev != header; ++i) lp = lp->prev;
    w->top_line = lp;
    w->flags |= REDRAW_ALL;
    w->flags &= static_cast<std::uint8_t>(~REDRAW_REFRAME);
}

void frame_window(Window* w) {
    if (w->flags != 0) {
        reframe(w);
        w->reframe_row = 0;  // a requested row is used once
    }
    // The current window always shows its point, flags or not.
    if (w == current_window && !point_shown(w)) {
        w->flags |= REDRAW_REFRAME;
        reframe(w);
    }
}

bool showends = true;

namespace {

// How the buffer's file ends its lines, where that is not the usual line
// feed, and whether its last line has no line end: "" for a plain file.
// The kinds of line end found in a buffer, kept while no change has gone
// beyond one line: mode lines are drawn on every move with $posflag and
// every key typed, and walking every line of a large file each time would
// cost more than the move or the key.
struct LineEndKinds {
    const Buffer* buffer = nullptr;
    const TextLine* first = nullptr;
    const TextLine* last = nullptr;
    std::uint32_t shape_changes = 0;
    std::int32_t line_count = -1;
    bool ends[4] = {false, false, false, false};
};
LineEndKinds line_end_kinds;

std::string line_end_marks(const Buffer& b) {
    if (b.file_name.empty()) return {};
    const TextLine* header = b.header;
    LineEndKinds& k = line_end_kinds;
    if (k.buffer != &b || k.first != header->next || k.last != header->prev ||
        k.shape_changes != b.shape_changes || k.line_count != b.line_count) {
        k = LineEndKinds{&b, header->next, header->prev, b.shape_changes, b.line_count};
        for (const TextLine* lp = header->next; lp != header; lp = lp->next)
            if (lp->end < 4) k.ends[lp->end] = true;
    }
    const bool* ends = k.ends;
    std::string marks;
    const int kinds = int{ends[END_LF]} + int{ends[END_CR]} + int{ends[END_CRLF]};
    if (kinds > 1)
        marks += "[mixed line ends] ";
    else if (ends[END_CRLF])
        marks += "[CR LF] ";
    else if (ends[END_CR])
        marks += "[CR] ";
    const TextLine* last = header->prev;
    if (last != header && last->end == END_NONE && last->used > 0) marks += "[no last line end] ";
    return marks;
}

}  // namespace

void line_end_kinds_known(const Buffer* b, const bool (&ends)[4]) {
    const TextLine* header = b->header;
    LineEndKinds k{b, header->next, header->prev, b->shape_changes, b->line_count};
    std::copy(std::begin(ends), std::end(ends), k.ends);
    line_end_kinds = k;
}

void mode_line(Window* w) {
    if (!modeflag) return;
    const int row = w->top_row + w->rows;
    VideoRow* v = window_row(row);
    if (v == nullptr) return;
    const int cols = screen_cols();
    v->flags |= ROW_CHANGED;
    v->clear_attrs();
    v->paint(0, cols, REVERSE_ATTR);
    v->req_fg_color = 7;
    v->req_bg_color = 0;
    vt_move(row, 0);

    const Buffer* b = w->buffer;
    const char fill = w == current_window ? '=' : term->reverse_video_available ? ' ' : '-';
    vt_putc((b->flags & BUF_TRUNCATED) ? '#' : fill);
    vt_putc((b->flags & BUF_CHANGED) ? '*' : fill);
    if (b->flags & BUF_NARROWED) {
        vt_puts("<>");
    } else {
        vt_putc(fill);
        vt_putc(fill);
    }

    std::string text = " ";
    text += PROGRAM_NAME;
    text += ' ';
    text += PROGRAM_VERSION;
    text += ' ';
    if (timeflag && w->next == nullptr) {
        mode_line_clock = clock_text();
        if (!mode_line_clock.empty()) text.append("[").append(mode_line_clock).append("] ");
    }
    if (dispundo && w == current_window) {
        text.append("{").append(std::to_string(b->undo_count)).append("} ");
        mode_line_undo_count = b->undo_count;
    }
    if (w->first_column > 0) text.append("[<").append(std::to_string(w->first_column)).append("]");
    if (posflag && w == current_window) {
        text.append("L:").append(std::to_string(line_number(w->buffer, w->point_line)));
        text.append(" C:")
            .append(std::to_string(column_at(w->point_line, w->point_offset)))
            .append(" ");
    }
    text += "(";
    bool first_mode = true;
    for (int i = 0; i < NUM_MODES; ++i) {
        if ((b->modes & (1u << i)) == 0) continue;
        if (!first_mode) text += " ";
        text += MODE_NAMES[static_cast<std::size_t>(i)];
        first_mode = false;
    }
    text += ") ";
    if (const std::string language = buffer_language_name(w->buffer); !language.empty())
        text.append("[").append(language).append("] ");
    // Changes to an enciphered buffer are never journalled in the clear, so
    // they are not journalled at all: the mode line says so.
    if (b->has_mode(MODE_CRYPT)) text += "[no journal] ";
    if (showends) text += line_end_marks(*b);
    vt_puts(text);

    vt_putc(fill);
    vt_putc(fill);
    vt_putc(' ');
    vt_puts(b->name.view());
    vt_putc(' ');
    vt_putc(fill);
    vt_putc(fill);
    if (!b->file_name.empty()) {
        vt_puts(" File: ");
        vt_puts(b->file_name.view());
        vt_putc(' ');
    }
    while (vt_column() < cols) vt_putc(fill);
}

int update(bool force) {
    if (!ready()) return TRUE;
    if (!force && term->typeahead()) return TRUE;
    if (!force && user_seam.playing_macro()) return TRUE;
    if (screens_redraw) {
        screens_redraw = false;
        if ((gflags & GFLAG_NO_FULL_REDRAW) == 0) {
            // A screen that covers the terminal hides every other one.
            if (screen_covers_terminal()) {
                full_redraw = true;
            } else {
                // It updates every screen, this one last.
                redraw_screens(screen_list);
                return TRUE;
            }
        }
    }

    // The undo count on the mode line follows every change and every undo,
    // which redraw no mode line of their own.
    if (dispundo && modeflag && current_window->buffer->undo_count != mode_line_undo_count)
        current_window->flags |= REDRAW_MODELINE;
    decorations_begin_update();
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (decorations_need_redraw(*w)) w->flags |= REDRAW_ALL;
        if (w->flags == 0) continue;
        reframe(w);
        std::uint8_t flags = w->flags;
        if ((flags & ~REDRAW_MODELINE) == REDRAW_LINE)
            update_line(w);
        else if ((flags & ~REDRAW_CURSOR) != 0)
            update_all(w);
        if (flags & REDRAW_MODELINE) mode_line(w);
        w->flags = 0;
        w->reframe_row = 0;
    }

    Window* w = current_window;
    // A point moved without a redraw flag still has to be shown.
    frame_window(w);
    place_cursor();
    if (w->flags & REDRAW_ALL) update_all(w);
    if (w->flags & REDRAW_MODELINE) mode_line(w);
    w->flags = 0;
    extend_current_line();

    // Rows shown shifted no longer are before their highlight is computed,
    // which counts its columns from where the row starts.
    unshift_rows();
    paint_layers();
    paint_first_screen();
    paint_hint_line();

    if (full_redraw) {
        if (gflags & GFLAG_NO_FULL_REDRAW)
            full_redraw = false;
        else
            redraw_everything();
    }
    update_physical(force);
    place_cursor(cursor_row, cursor_left + cursor_col - left_bound);
    term->flush();
    return TRUE;
}

void terminal_cleared() {
    plain_attributes();
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    last = std::min(last, static_cast<int>(physical_image.size()));
    for (int row = 0; row < last; ++row) {
        VideoRow& p = physical_image[static_cast<std::size_t>(row)];
        virtual_image[static_cast<std::size_t>(row)].flags |= ROW_CHANGED;
        p.clear_attrs();
        std::fill(p.text.begin(), p.text.end(), ' ');
        p.flags &= ~ROW_STALE;
    }
    term_row = term_col = 1000;
    message_present = false;
}

int current_line_shift() { return left_bound; }

void redraw_mode_lines() {
    for (Window* w = window_list; w != nullptr; w = w->next) w->flags |= REDRAW_MODELINE;
}

void redraw_all_windows() {
    for (Window* w = window_list; w != nullptr; w = w->next)
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
}

void sync_screen_geometry() {
    const Screen* s = screen_list;
    if (s == nullptr || term == nullptr) return;
    // The images were sized for the terminal's largest geometry.
    auto last_row = std::min(s->last_row, term->max_last_row);
    auto cols = std::min(s->cols, term->max_cols);
    if (s->row_origin == term->row_origin && s->col_origin == term->col_origin &&
        last_row == term->last_row && cols == term->cols)
        return;
    term->row_origin = s->row_origin;
    term->col_origin = s->col_origin;
    term->last_row = last_row;
    term->cols = cols;
    full_redraw = true;
}

int vt_init() {
    term->open();
    term->key_open();
    term->reverse(0);
    attributes_reset();
    try {
        allocate_images();
    } catch (const std::bad_alloc&) {
        free_images();
        return FALSE;
    }
    full_redraw = true;
    return TRUE;
}

void vt_tidy() {
    if (term == nullptr) return;
    message_erase_forced();
    // The shell goes on from the terminal's own last row, which a screen
    // smaller than the terminal or moved away from its corner does not end on.
    if (term->row_origin + term->last_row >= term->max_last_row && term->col_origin == 0 &&
        term->cols >= term->max_cols)
        move_cursor(term->last_row, 0);
    else
        clear_terminal_bottom_row();
    term->flush();
    term->key_close();
    term->close();
}

int update_screen(int /*f*/, int /*n*/) {
    update(true);
    return TRUE;
}

int clear_and_redraw(int f, int /*n*/) {
    if (f) {
        current_window->reframe_row = 0;
        current_window->flags |= REDRAW_REFRAME;
    } else {
        // The whole terminal: what other screens show of themselves too.
        full_redraw = true;
        screens_redraw = true;
    }
    return TRUE;
}

int redraw_display(int f, int n) {
    current_window->reframe_row = static_cast<std::int8_t>(f ? std::clamp(n, -128, 127) : 0);
    current_window->flags |= REDRAW_REFRAME;
    return TRUE;
}

void reset_display_state() {
    free_images();
    showends = true;
    line_end_kinds = LineEndKinds{};
    full_redraw = true;
    screens_redraw = false;
    modeflag = true;
    sscroll = false;
    hscroll = true;
    hjump = 1;
    hilight = 10;
    dispundo = false;
    popflag = true;
    popwait = true;
    timeflag = false;
    posflag = false;
    mode_line_clock.clear();
    reset_cells_state();
    reset_layers_state();
    reset_decorations_state();
    cursor_row = cursor_col = 0;
    cursor_left = 0;
    left_bound = 0;
    mode_line_undo_count = -1;
}

const StateReset display_state_reset{Floor::DISPLAY, "display", reset_display_state};

}  // namespace kelva
