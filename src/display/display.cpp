// The redisplay renders windows into the virtual image and leaves the
// terminal to the physical update (video.cpp). Commands only set redraw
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

#include "display/message.h"
#include "display/screens.h"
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
constexpr int POP_RULE_LENGTH = 42;
constexpr int LAST_HILIGHT_MARK = NMARKS - 2;

// Where vt_putc writes; vt_col may be left of column 0, where characters are
// counted but not stored.
int vt_row = 0;
int vt_col = 0;
int tab_offset = 0;  // added to vt_col for tab stops in sideways-scrolled rows
int cursor_row = 0;
int cursor_col = 0;             // relative to the current window's first_column
int left_bound = 0;             // how far the extended current line is shifted left
int cursor_reach = 0;           // columns of the point's character right of the cursor
int mode_line_undo_count = -1;  // the undo count last drawn on the current window's mode line

int floor_mod(int a, int b) {
    int r = a % b;
    return r < 0 ? r + b : r;
}

int screen_cols() { return term->cols; }

// The virtual row, if it is one the windows may use (never the message line).
VideoRow* window_row(int row) {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    if (row < 0 || row >= last) return nullptr;
    return &virtual_image[static_cast<std::size_t>(row)];
}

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

// Renders a character of several bytes whose measure is known.
void put_measured(std::string_view ch, const CharMeasure& m);

void vt_puts(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = next_char(text, i);
        vt_put_char(text.substr(i, end - i));
        i = end;
    }
}

// The last column shows "$": a wide character it would cut loses its first
// column too, so that no half of one is left on the screen.
void mark_cut(VideoRow* v, int col) {
    if (v == nullptr || col < 0) return;
    auto c = static_cast<std::size_t>(col);
    if (v->text[c] == GLYPH_CELL && c + 1 < v->text.size() && v->text[c + 1] == GLYPH_TAIL)
        v->text[c + 1] = ' ';
    if (v->text[c] == GLYPH_TAIL && c > 0) {
        std::size_t first = c;
        while (first > 0 && v->text[first] == GLYPH_TAIL) --first;
        for (std::size_t i = first; i < c; ++i) v->text[i] = ' ';
    }
    v->text[c] = '$';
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

// Renders a line (nullptr for an empty row) into a row from column -start,
// with tab stops counted from -tabs.
void render_row(int row, const TextLine* lp, int start, int tabs, int fg, int bg) {
    VideoRow* v = window_row(row);
    if (v == nullptr) return;
    vt_move(row, -start);
    tab_offset = tabs;
    if (lp != nullptr) {
        const int cols = screen_cols();
        // A long line scrolled sideways starts where its columns are known (its
        // tab stops then count from the line's start).
        std::int32_t i = 0;
        if (start > 0 && start == tabs) vt_col = walk_start(lp, start, i) - start;
        while (i < lp->used) {
            // Past the right edge every character only sets the "$" again.
            bool past_edge = vt_col >= cols;
            unsigned char c = lp->at(i);
            if (c < 0x80 && (!utf8_mode || i + 1 == lp->used || lp->at(i + 1) < 0x80)) {
                vt_putc(c);
                ++i;
            } else if (!utf8_mode || c < 0x20) {
                vt_putc(c);
                ++i;
            } else {
                CharMeasure m = measure_char(line_text(lp), static_cast<std::size_t>(i));
                auto end = static_cast<std::int32_t>(m.end);
                m.end -= static_cast<std::size_t>(i);  // within the character
                // Left of the window only its columns count.
                if (vt_col + m.columns <= 0)
                    vt_col += m.columns;
                else
                    put_measured(
                        std::string_view(lp->text() + i, static_cast<std::size_t>(end - i)), m);
                i = end;
            }
            if (past_edge) break;
        }
    }
    vt_erase_eol();
    tab_offset = 0;
    v->flags |= ROW_CHANGED;
    v->req_fg_color = fg;
    v->req_bg_color = bg;
}

void render_window_row(const Window* w, int row, const TextLine* lp) {
    render_row(row, lp, w->first_column, w->first_column, w->fg_color, w->bg_color);
}

// Renders only the point's line.
void update_line(const Window* w) {
    int n = window_row_of(w, w->point_line);
    if (n >= 0) render_window_row(w, w->top_row + n, w->point_line);
}

// Renders every text row of the window; rows past the end of the buffer are empty.
void update_all(const Window* w) {
    const TextLine* header = w->buffer->header;
    const TextLine* lp = w->top_line;
    for (int i = 0; i < window_lines(w); ++i) {
        int row = w->top_row + i;
        if (VideoRow* v = window_row(row)) v->clear_hilite();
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
    int n = window_row_of(w, w->point_line);
    cursor_row = w->top_row + std::max(n, 0);
    cursor_col = current_column() - w->first_column;
    cursor_reach = point_char_reach() - 1;
    const int cols = screen_cols();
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
    const int cols = screen_cols();
    left_bound = 0;
    if (hscroll || cursor_col + cursor_reach < cols - 1 || cols < 2) return;
    int margin = term->margin;
    int step = term->scroll_size > 0 ? term->scroll_size : 1;
    int r = (cursor_col - cols) % step + margin;
    left_bound = cursor_col - r + 1;
    // The cursor stays on the row, right of the "$", its character whole.
    left_bound = std::clamp(left_bound, cursor_col + cursor_reach - (cols - 2), cursor_col - 1);
    int tabs = left_bound + w->first_column;
    render_row(cursor_row, w->point_line, tabs, tabs, w->fg_color, w->bg_color);
    if (VideoRow* v = window_row(cursor_row)) {
        mark_cut(v, 0);
        v->flags |= ROW_SHIFTED;
    }
}

// Gives a window row its highlight. A row whose highlight differs from what
// the terminal shows is written in this same update, even when its text is
// unchanged and nothing rendered it.
void set_row_hilite(int row, std::int32_t start, std::int32_t end) {
    VideoRow* v = window_row(row);
    if (v == nullptr) return;
    v->hilite_start = start;
    v->hilite_end = end;
    const auto r = static_cast<std::size_t>(row);
    if (r >= physical_image.size()) return;
    const VideoRow& p = physical_image[r];
    if (p.hilite_start != start || p.hilite_end != end) v->flags |= ROW_CHANGED;
}

// Shows the region between marks $hilight and $hilight + 1 of the current
// window in reverse video.
void apply_hilight() {
    if (hilight < 0 || hilight > LAST_HILIGHT_MARK) return;
    Window* w = current_window;
    const TextLine* marks[2] = {w->mark_line[static_cast<std::size_t>(hilight)],
                                w->mark_line[static_cast<std::size_t>(hilight) + 1]};
    if (marks[0] == nullptr || marks[1] == nullptr) return;

    // Rows of the two marks, found walking down and up from the top line at once.
    const TextLine* header = w->buffer->header;
    int rows[2] = {0, 0};
    bool found[2] = {false, false};
    const TextLine* down = w->top_line;
    const TextLine* up = w->top_line->prev;
    bool down_live = true;
    bool up_live = up != header;
    int down_row = 0;
    int up_row = -1;
    auto note = [&](const TextLine* lp, int row) {
        for (int i = 0; i < 2; ++i)
            if (!found[i] && marks[i] == lp) {
                rows[i] = row;
                found[i] = true;
            }
    };
    while ((!found[0] || !found[1]) && (down_live || up_live)) {
        if (down_live) {
            note(down, down_row);
            if (down == header) {
                down_live = false;
            } else {
                down = down->next;
                ++down_row;
            }
        }
        if (up_live) {
            note(up, up_row);
            up = up->prev;
            --up_row;
            up_live = up != header;
        }
    }
    if (!found[0] || !found[1]) return;

    const int nlines = window_lines(w);
    if ((rows[0] < 0 && rows[1] < 0) || (rows[0] >= nlines && rows[1] >= nlines)) return;
    int cols_at[2] = {column_at(marks[0], w->mark_offset[static_cast<std::size_t>(hilight)]),
                      column_at(marks[1], w->mark_offset[static_cast<std::size_t>(hilight) + 1])};
    int first = 0;
    int second = 1;
    if (rows[1] < rows[0] || (rows[1] == rows[0] && cols_at[1] < cols_at[0]))
        std::swap(first, second);

    const TextLine* lp = w->top_line;
    for (int i = 0; i < nlines; ++i) {
        const TextLine* line = lp;
        if (lp != header) lp = lp->next;
        const int row = w->top_row + i;
        VideoRow* v = window_row(row);
        if (v == nullptr) continue;
        if (i < rows[first] || i > rows[second]) {
            set_row_hilite(row, NO_HILITE_START, NO_HILITE_END);
            continue;
        }
        int start = i == rows[first] ? cols_at[first] : 0;
        int end = i == rows[second] ? cols_at[second] : column_at(line, line->used);
        int shift = w->first_column + ((v->flags & ROW_SHIFTED) ? left_bound : 0);
        set_row_hilite(row, start - shift, end - shift);
    }
    w->flags |= REDRAW_ALL;
}

// Renders normally again the rows that showed an extended line and no longer do.
void unshift_rows() {
    const int cols = screen_cols();
    for (Window* w = window_list; w != nullptr; w = w->next) {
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
        p.clear_hilite();
        std::fill(p.text.begin(), p.text.end(), ' ');
        p.flags &= ~ROW_STALE;
    }
    move_cursor(0, 0);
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

// A pop-up row: a line from column 0 in the global colours.
void render_pop_row(int row, const TextLine* lp) {
    render_row(row, lp, 0, 0, global_fg_color, global_bg_color);
    if (VideoRow* v = window_row(row)) {
        v->clear_hilite();
        v->flags &= ~ROW_SHIFTED;
    }
}

bool ready() {
    return term != nullptr && !virtual_image.empty() && window_list != nullptr &&
           current_window != nullptr;
}

}  // namespace

void vt_move(int row, int col) {
    vt_row = row;
    vt_col = col;
}

void vt_putc(int c) {
    c &= 0xFF;
    if (c == '\t' && hardtab > 0) {
        do {
            vt_putc(' ');
        } while (floor_mod(vt_col + tab_offset, hardtab) != 0);
        return;
    }
    const int cols = screen_cols();
    VideoRow* v = window_row(vt_row);
    if (vt_col >= cols) {
        ++vt_col;
        if (cols > 0) mark_cut(v, cols - 1);
        return;
    }
    if (c < 0x20 || c >= 0x7F) {
        // Controls, and bytes that are not drawn as themselves, in their
        // visible form; each of its characters is plain ASCII.
        const char byte = static_cast<char>(c);
        std::string shown;
        bool raw = false;
        visible_form(std::string_view(&byte, 1), &shown, raw);
        if (!raw) {
            for (char s : shown) vt_putc(static_cast<unsigned char>(s));
            return;
        }
    }
    if (vt_col >= 0 && v != nullptr)
        v->text[static_cast<std::size_t>(vt_col)] = static_cast<char>(c);
    ++vt_col;
}

void vt_put_char(std::string_view ch) {
    if (ch.size() == 1) {
        vt_putc(static_cast<unsigned char>(ch[0]));
        return;
    }
    if (ch.empty()) return;
    put_measured(ch, measure_char(ch, 0));
}

namespace {

void put_measured(std::string_view ch, const CharMeasure& m) {
    const int cols = screen_cols();
    VideoRow* v = window_row(vt_row);
    if (vt_col >= cols) {
        ++vt_col;
        if (cols > 0) mark_cut(v, cols - 1);
        return;
    }
    if (!m.raw || m.end != ch.size()) {
        std::string shown;
        bool raw = false;
        visible_form(ch, &shown, raw);
        for (char s : shown) vt_putc(static_cast<unsigned char>(s));
        return;
    }
    const int width = m.columns;
    if (vt_col + width > cols) {
        // It would straddle the right edge: the line goes on past it.
        for (int col = std::max(vt_col, 0); col < cols; ++col)
            if (v != nullptr) v->text[static_cast<std::size_t>(col)] = ' ';
        vt_col += width;
        mark_cut(v, cols - 1);
        return;
    }
    if (vt_col < 0) {
        // Cut by the left edge: the columns that are shown stay blank.
        for (int col = 0; col < vt_col + width; ++col)
            if (v != nullptr) v->text[static_cast<std::size_t>(col)] = ' ';
        vt_col += width;
        return;
    }
    if (v != nullptr) {
        if (m.lone_mark)
            v->set_glyph(static_cast<std::size_t>(vt_col), " " + std::string(ch), width);
        else
            v->set_glyph(static_cast<std::size_t>(vt_col), ch, width);
    }
    vt_col += width;
}

}  // namespace

void vt_erase_eol() {
    VideoRow* v = window_row(vt_row);
    if (v == nullptr) return;
    for (int col = std::max(vt_col, 0); col < screen_cols(); ++col)
        v->text[static_cast<std::size_t>(col)] = ' ';
}

void reframe(Window* w) {
    const int nlines = window_lines(w);
    const TextLine* header = w->buffer->header;
    const bool forced = (w->flags & REDRAW_REFRAME) != 0;
    if (!forced && window_row_of(w, w->point_line) >= 0) return;

    int r = -1;
    if (sscroll && !forced) r = smooth_scroll_row(w, nlines);
    if (r < 0) r = requested_row(w->reframe_row, nlines);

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
    if (w == current_window && window_row_of(w, w->point_line) < 0) {
        w->flags |= REDRAW_REFRAME;
        reframe(w);
    }
}

void mode_line(Window* w) {
    if (!modeflag) return;
    const int row = w->top_row + w->rows;
    VideoRow* v = window_row(row);
    if (v == nullptr) return;
    const int cols = screen_cols();
    v->flags |= ROW_CHANGED;
    v->hilite_start = 0;
    v->hilite_end = cols;
    v->req_fg_color = 7;
    v->req_bg_color = 0;
    vt_move(row, 0);
    tab_offset = 0;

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
    // Changes to an enciphered buffer are never journalled in the clear, so
    // they are not journalled at all: the mode line says so.
    if (b->has_mode(MODE_CRYPT)) text += "[no journal] ";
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
    while (vt_col < cols) vt_putc(fill);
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
    for (Window* w = window_list; w != nullptr; w = w->next) {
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
    apply_hilight();

    if (full_redraw) {
        if (gflags & GFLAG_NO_FULL_REDRAW)
            full_redraw = false;
        else
            redraw_everything();
    }
    update_physical(force);
    move_cursor(cursor_row, cursor_col - left_bound);
    term->flush();
    return TRUE;
}

namespace {

// The pop-up page on the terminal, so that a change of the terminal's size
// can draw it again: its buffer, its first line and, once drawn, its last.
struct PopPage {
    Buffer* buffer = nullptr;
    const TextLine* rule = nullptr;
    const TextLine* first = nullptr;
    const TextLine* last = nullptr;
    bool more = false;  // "--- more ---" waits below it
};
PopPage pop_page;

int pop_page_rows() {
    return std::max(modeflag ? term->last_row - 1 : static_cast<int>(term->last_row), 1);
}

const TextLine* pop_next(const TextLine* lp) {
    if (lp == pop_page.rule) return nullptr;
    return lp->next == pop_page.buffer->header ? pop_page.rule : lp->next;
}

// Draws a page from its first line; a page that is not the first is filled
// to its end, so that it never shows the end of the page before it.
void draw_pop_page(bool fill, bool force) {
    const int page = pop_page_rows();
    int row = 0;
    const TextLine* lp = pop_page.first;
    for (; lp != nullptr && row < page; lp = pop_next(lp)) {
        render_pop_row(row++, lp);
        pop_page.last = lp;
    }
    pop_page.more = lp != nullptr;
    if (fill || pop_page.more)
        for (int r = row; r < page; ++r) render_pop_row(r, nullptr);
    update_physical(force);
    if (pop_page.more) message("--- more ---");
    term->flush();
}

}  // namespace

int pop_buffer(Buffer* b) {
    if (b == nullptr || !ready()) return TRUE;
    // The listing ends with a rule of dashes. It is drawn after the last line
    // but never added to the buffer, which may hold a file's text.
    TextLine* rule = line_alloc_text(std::string(POP_RULE_LENGTH, '-'));
    if (rule == nullptr) return FALSE;
    struct EndPopUp {
        TextLine* line;
        ~EndPopUp() {
            pop_page = PopPage{};
            line_release(line);
        }
    } end_pop_up{rule};
    pop_page = PopPage{b, rule, nullptr, nullptr, false};
    pop_page.first = b->first_line() == b->header ? rule : b->first_line();

    bool later_page = false;
    for (;;) {
        draw_pop_page(later_page, false);
        if (!pop_page.more) break;
        if (popwait) {
            // A change of size while waiting draws the page again, which
            // may change where it ends.
            int key = user_seam.read_key();
            if (key != ' ') {
                user_seam.unread_key(key);
                redraw_all_windows();
                return TRUE;
            }
            if (!pop_page.more) {
                redraw_all_windows();
                return TRUE;
            }
        }
        pop_page.first = pop_next(pop_page.last);
        later_page = true;
    }
    if (popwait) {
        int key = user_seam.read_key();
        if (key != ' ') user_seam.unread_key(key);
    }
    redraw_all_windows();
    return TRUE;
}

bool redraw_pop_page() {
    if (pop_page.buffer == nullptr || !ready()) return false;
    draw_pop_page(true, true);
    return true;
}

void terminal_cleared() {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    last = std::min(last, static_cast<int>(physical_image.size()));
    for (int row = 0; row < last; ++row) {
        VideoRow& p = physical_image[static_cast<std::size_t>(row)];
        virtual_image[static_cast<std::size_t>(row)].flags |= ROW_CHANGED;
        p.clear_hilite();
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
    vt_row = vt_col = 0;
    tab_offset = 0;
    cursor_row = cursor_col = 0;
    left_bound = 0;
    mode_line_undo_count = -1;
}

const StateReset display_state_reset{Floor::DISPLAY, "display", reset_display_state};

}  // namespace kelva
