#include "display/cells.h"

#include <algorithm>
#include <string>

#include "display/display.h"
#include "terminal/terminal.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {

namespace {

// Where vt_putc writes; vt_col may be left of the row's left edge, where
// characters are counted but not stored.
int vt_row = 0;
int vt_col = 0;
int tab_offset = 0;  // added to vt_col for tab stops in sideways-scrolled rows
int left_edge = 0;   // the first cell the text may take

int floor_mod(int a, int b) {
    int r = a % b;
    return r < 0 ? r + b : r;
}

// Renders a character of several bytes whose measure is known.
void put_measured(std::string_view ch, const CharMeasure& m);

}  // namespace

int screen_cols() { return term->cols; }

// The virtual row, if it is one the windows may use (never the message line).
VideoRow* window_row(int row) {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    if (row < 0 || row >= last) return nullptr;
    return &virtual_image[static_cast<std::size_t>(row)];
}

void vt_puts(std::string_view text) {
    auto printable = [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    };
    for (std::size_t i = 0; i < text.size();) {
        // A run of printable ASCII goes straight into the row, up to its edge.
        if (printable(text[i])) {
            VideoRow* v = window_row(vt_row);
            const int cols = screen_cols();
            const std::size_t start = i;
            for (; i < text.size() && printable(text[i]) && vt_col < cols; ++i, ++vt_col)
                if (vt_col >= left_edge && v != nullptr)
                    v->text[static_cast<std::size_t>(vt_col)] = text[i];
            if (i > start) continue;
        }
        std::size_t end = next_char(text, i);
        vt_put_char(text.substr(i, end - i));
        i = end;
    }
}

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

int vt_column() { return vt_col; }

void render_row(int row, const TextLine* lp, int start, int tabs, int fg, int bg, int left,
                int stop, std::int32_t* offset) {
    VideoRow* v = window_row(row);
    if (v == nullptr) return;
    v->clear_attrs();
    vt_move(row, left - start);
    left_edge = left;
    tab_offset = tabs - left;
    if (lp != nullptr) {
        const int cols = screen_cols();
        // A long line scrolled sideways starts where its columns are known (its
        // tab stops then count from the line's start).
        std::int32_t i = 0;
        if (offset != nullptr && *offset > 0) {
            // The row of a wrapped line starts where the previous one ended.
            i = *offset;
            vt_col = left;
        } else if (start > 0 && start == tabs) {
            vt_col = walk_start(lp, start, i) - start + left;
        }
        while (i < lp->used) {
            // A wrapped line's row ends where its next row starts.
            if (stop >= 0 && vt_col - left + start >= stop) break;
            // Past the right edge every character only sets the "$" again.
            bool past_edge = vt_col >= cols;
            unsigned char c = lp->at(i);
            // Printable ASCII inside the row goes straight into its cell.
            if (c >= 0x20 && c < 0x7F && !past_edge && vt_col >= left_edge &&
                (!utf8_mode || i + 1 == lp->used || lp->at(i + 1) < 0x80)) {
                v->text[static_cast<std::size_t>(vt_col++)] = static_cast<char>(c);
                ++i;
                continue;
            }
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
                if (vt_col + m.columns <= left_edge)
                    vt_col += m.columns;
                else
                    put_measured(
                        std::string_view(lp->text() + i, static_cast<std::size_t>(end - i)), m);
                i = end;
            }
            if (past_edge) break;
        }
        if (offset != nullptr) *offset = i;
    }
    vt_erase_eol();
    tab_offset = 0;
    left_edge = 0;
    v->flags |= ROW_CHANGED;
    v->req_fg_color = fg;
    v->req_bg_color = bg;
}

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
    if (vt_col >= left_edge && v != nullptr)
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
    if (vt_col < left_edge) {
        // Cut by the left edge: the columns that are shown stay blank.
        for (int col = left_edge; col < vt_col + width; ++col)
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
    for (int col = std::max(vt_col, left_edge); col < screen_cols(); ++col)
        v->text[static_cast<std::size_t>(col)] = ' ';
}

void reset_cells_state() {
    vt_row = vt_col = 0;
    tab_offset = 0;
    left_edge = 0;
}

}  // namespace kelva
