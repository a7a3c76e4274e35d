// Writing one row is a comparison of two rows of cells of equal width, in
// steps: the attributes are fitted to what the terminal shows; the common
// prefix and suffix cost nothing; what lies between is written, widened so
// that no wide character is cut; a run of more than 3 plain blanks at its
// end, with nothing but blanks after it, becomes one erase to end of line.
// Attributes are switched only where they change from the attribute the
// terminal draws with, which stays in force across rows and updates: it is
// made plain again only before other text is written (the message line, a
// clear, a child, the exit) and when the row colours change under it.
//
// Text that only moved is not written again where the terminal can move it
// for less: before the rows are written, rows of the screen that now stand
// some rows lower or higher are moved there (a scroll region, or rows
// deleted and inserted), and within a row, cells that now stand some
// columns right or left are pushed by inserted or deleted cells (or by
// characters written in insert mode, which is kept on while the cursor only
// types). The believed image is moved the same way, and the comparison then
// writes what still differs, so every screen comes out exactly as if it had
// been written cell by cell.
#include "display/video.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "display/message.h"
#include "syntax/scheme.h"
#include "terminal/terminal.h"

namespace kelva {

std::vector<VideoRow> virtual_image;
std::vector<VideoRow> physical_image;

namespace {

// The attribute the terminal draws with now.
CellAttr terminal_attr = PLAIN_ATTR;
// The row colours last given to the terminal, -1 before any.
int terminal_fg = -1;
int terminal_bg = -1;

// Blanks at the end of the written part that are worth one erase instead.
constexpr int MIN_ERASED_BLANKS = 4;

// The columns of a row to write: [start, end), and whether only blanks
// follow them in the virtual row.
struct Span {
    int start = 0;
    int end = 0;
    bool blank_suffix = false;
    bool empty() const { return start >= end; }
};

bool colour_shown(const Colour& c, ColourDepth depth) {
    switch (c.kind) {
        case ColourKind::DEFAULT:
            return true;
        case ColourKind::BASIC:
            return depth >= ColourDepth::BASIC;
        case ColourKind::INDEXED:
            return depth >= ColourDepth::INDEXED;
        case ColourKind::RGB:
            return depth >= ColourDepth::RGB;
    }
    return false;
}

// What colour n (16 to 255) of the 256-colour palette is: its cube, then
// its grey ramp.
Rgb palette_256(int n) {
    if (n >= 232) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (n - 232));
        return {v, v, v};
    }
    static constexpr std::uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
    const int i = n - 16;
    return {LEVELS[i / 36], LEVELS[(i / 6) % 6], LEVELS[i % 6]};
}

// The colour itself where the terminal has it, else the nearest one it has
// (a 24-bit colour among 256 or 16, one of 256 among 16), else the row's own.
Colour nearest_shown(const Colour& c, ColourDepth depth) {
    if (colour_shown(c, depth)) return c;
    if (c.kind == ColourKind::RGB) {
        const Rgb rgb{c.r, c.g, c.b};
        if (depth == ColourDepth::INDEXED) return Colour::indexed(nearest_256(rgb));
        if (depth == ColourDepth::BASIC) return Colour::basic(nearest_16(rgb));
    }
    if (c.kind == ColourKind::INDEXED && depth == ColourDepth::BASIC)
        return Colour::basic(c.number() < 16 ? c.number() : nearest_16(palette_256(c.number())));
    return Colour{};
}

// Drops from the row's cells what the terminal cannot show, so that a
// difference it could not show costs nothing. Runs of one attribute are
// fitted once.
void fit_to_terminal(VideoRow& virt, int cols) {
    if ((virt.flags & (ROW_PAINTED | ROW_FITTED)) != ROW_PAINTED) return;
    virt.flags |= ROW_FITTED;
    if (virt.flags & ROW_UNIFORM) {
        const CellAttr shown = shown_attr(virt.attrs[0]);
        if (shown != virt.attrs[0])
            std::fill(virt.attrs.begin(), virt.attrs.begin() + virt.uniform_end, shown);
        return;
    }
    CellAttr last = PLAIN_ATTR;
    CellAttr last_shown = PLAIN_ATTR;
    for (int col = 0; col < cols; ++col) {
        CellAttr& a = virt.attrs[static_cast<std::size_t>(col)];
        if (a.plain()) continue;
        if (a != last) {
            last = a;
            last_shown = shown_attr(a);
        }
        a = last_shown;
    }
}

// The columns where the rows differ; the whole row when the terminal's row
// may differ from what it is believed to show.
template <typename Same>
Span changed_columns(const VideoRow& virt, int cols, bool stale, Same same) {
    Span span{0, cols, false};
    if (stale) return span;
    while (span.start < span.end && same(static_cast<std::size_t>(span.start))) ++span.start;
    bool nonblank = false;
    int e = span.end;
    while (e > span.start && same(static_cast<std::size_t>(e - 1))) {
        if (virt.text[static_cast<std::size_t>(e - 1)] != ' ') nonblank = true;
        --e;
    }
    span.blank_suffix = e < span.end && !nonblank;
    span.end = e;
    return span;
}

// Gives a row that has none its plain attributes, when the row it is
// compared with has some.
void give_attrs(VideoRow& row) {
    if (row.flags & ROW_PAINTED) return;
    row.attrs.assign(row.text.size(), PLAIN_ATTR);
    row.flags |= ROW_PAINTED | ROW_UNIFORM;
    row.uniform_end = 0;
}

// The columns where two rows of single-byte characters differ, compared
// eight bytes at a time.
Span changed_bytes(const VideoRow& virt, const VideoRow& phys, int cols) {
    const char* a = virt.text.data();
    const char* b = phys.text.data();
    auto word = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    int start = 0;
    while (start + 8 <= cols && word(a + start) == word(b + start)) start += 8;
    while (start < cols && a[start] == b[start]) ++start;
    Span span{start, cols, false};
    if (start == cols) return span;
    int e = cols;
    while (e - 8 >= start && word(a + e - 8) == word(b + e - 8)) e -= 8;
    while (e > start && a[e - 1] == b[e - 1]) --e;
    bool nonblank = false;
    for (int c = e; c < cols && !nonblank; ++c) nonblank = a[c] != ' ';
    span.blank_suffix = e < cols && !nonblank;
    span.end = e;
    return span;
}

// Both rows hold attributes (give_attrs) or neither does.
Span changed_columns(const VideoRow& virt, const VideoRow& phys, int cols, bool stale) {
    const bool chars_only =
        ((virt.flags | phys.flags) & ROW_PAINTED) == 0 || virt.same_uniform(phys);
    // Rows that never held a character of several bytes compare as bytes.
    if (chars_only && !stale && virt.glyphs.empty() && phys.glyphs.empty())
        return changed_bytes(virt, phys, cols);
    // Rows without attributes, or in the same one, compare their characters alone.
    if (chars_only)
        return changed_columns(virt, cols, stale,
                               [&](std::size_t c) { return virt.same_char_at(phys, c); });
    return changed_columns(virt, cols, stale, [&](std::size_t c) {
        return virt.same_char_at(phys, c) && virt.attrs[c] == phys.attrs[c];
    });
}

// A wide character is written whole, and so is one that the written part
// would cut on the terminal.
void cover_wide_characters(Span& span, const VideoRow& virt, const VideoRow& phys, int cols) {
    auto tail = [&](int col) {
        return col < cols && (virt.text[static_cast<std::size_t>(col)] == GLYPH_TAIL ||
                              phys.text[static_cast<std::size_t>(col)] == GLYPH_TAIL);
    };
    while (span.start > 0 && tail(span.start)) --span.start;
    while (span.end < cols && tail(span.end)) ++span.end;
}

// Where the written part may stop and an erase take over: only plain blanks
// may be erased, since an erase leaves its columns without attributes.
// span.end when nothing is erased.
int erase_start(const Span& span, const VideoRow& virt) {
    if (!span.blank_suffix || !can_erase_eol()) return span.end;
    int e = span.end;
    while (e > span.start && virt.text[static_cast<std::size_t>(e - 1)] == ' ' &&
           virt.attr_at(static_cast<std::size_t>(e - 1)).plain())
        --e;
    return span.end - e >= MIN_ERASED_BLANKS ? e : span.end;
}

// Writes columns [start, end) from the cursor, switching attributes where
// they change; `current` is the attribute in force, updated.
void write_cells(const VideoRow& virt, VideoRow& phys, int start, int end, CellAttr& current,
                 bool insert = false) {
    if (start >= end) return;
    if (insert)
        term->start_insert_mode();
    else if (term->inserting())
        term->end_insert_mode();
    const bool painted = ((virt.flags | phys.flags) & ROW_PAINTED) != 0;
    // A row without attributes is plain throughout.
    if (!painted && !current.plain() && start < end) {
        term->set_attributes(PLAIN_ATTR);
        current = PLAIN_ATTR;
    }
    for (int col = start; col < end; ++col) {
        const auto c = static_cast<std::size_t>(col);
        if (painted) {
            const CellAttr attr = virt.attrs[c];
            if (attr != current) {
                term->set_attributes(attr);
                current = attr;
            }
            phys.attrs[c] = attr;
        }
        const char cell = virt.text[c];
        if (cell == GLYPH_CELL) {
            const std::string& bytes = virt.glyphs[c];
            for (char b : bytes) term->put_char(static_cast<unsigned char>(b));
            if (phys.glyphs.size() < phys.text.size()) phys.glyphs.resize(phys.text.size());
            phys.glyphs[c] = bytes;
        } else if (cell != GLYPH_TAIL) {
            term->put_char(static_cast<unsigned char>(cell));
        }
        phys.text[c] = cell;
        ++term_col;
    }
}

// Erases from the cursor to the end of the row, which the virtual row has
// blank and plain from `from` to `to`.
void erase_rest(const VideoRow& virt, VideoRow& phys, int from, int to, CellAttr& current) {
    if (!current.plain()) {
        term->set_attributes(PLAIN_ATTR);
        current = PLAIN_ATTR;
    }
    term->erase_eol();
    std::copy(virt.text.begin() + from, virt.text.begin() + to, phys.text.begin() + from);
    if (phys.flags & ROW_PAINTED)
        std::fill(phys.attrs.begin() + from, phys.attrs.begin() + to, PLAIN_ATTR);
    phys.flags &= ~ROW_UNIFORM;
}

// The terminal's row now shows the virtual row's first cols cells: it is
// uniform where the virtual row is.
void take_uniform(const VideoRow& virt, VideoRow& phys) {
    // Without attributes the row's were not written.
    if ((phys.flags & ROW_PAINTED) == 0) return;
    if ((virt.flags & (ROW_UNIFORM | ROW_PAINTED)) == (ROW_UNIFORM | ROW_PAINTED)) {
        phys.flags |= ROW_UNIFORM;
        phys.uniform_end = virt.uniform_end;
    } else {
        phys.flags &= ~ROW_UNIFORM;
    }
}

// Moves the cursor the cheapest way the redisplay knows: a carriage return
// to the start of its row, or over a few cells of its row by writing again
// what they show, else the terminal's move.
void place_cursor_cheaply(int row, int col) {
    if (row == term_row && term->col_origin == 0 && row >= 0 &&
        row < static_cast<int>(physical_image.size()) && !term->inserting()) {
        if (col == 0 && term_col > 0 && term_col <= term->cols && term->carriage_return()) {
            term_col = 0;
            return;
        }
        const VideoRow& phys = physical_image[static_cast<std::size_t>(row)];
        constexpr int MOST_REWRITTEN = 4;
        auto plain_text = [&](int c) {
            const auto ch = static_cast<unsigned char>(phys.text[static_cast<std::size_t>(c)]);
            return ch >= 0x20 && ch < 0x7f && phys.attr_at(static_cast<std::size_t>(c)).plain();
        };
        if (col > term_col && col - term_col <= MOST_REWRITTEN && col < term->cols &&
            (phys.flags & ROW_STALE) == 0 && terminal_attr.plain()) {
            bool all = true;
            for (int c = term_col; c < col && all; ++c) all = plain_text(c);
            if (all) {
                for (int c = term_col; c < col; ++c)
                    term->put_char(
                        static_cast<unsigned char>(phys.text[static_cast<std::size_t>(c)]));
                term_col = col;
                return;
            }
        }
    }
    move_cursor(row, col);
}

// Whether cell a of one row and cell b of another hold the same thing.
inline bool same_cell(const VideoRow& x, std::size_t a, const VideoRow& y, std::size_t b) {
    const char c = x.text[a];
    if (c != y.text[b]) return false;
    if (c == GLYPH_CELL && x.glyphs[a] != y.glyphs[b]) return false;
    return ((x.flags | y.flags) & ROW_PAINTED) == 0 || x.attr_at(a) == y.attr_at(b);
}

bool has_wide_characters(const VideoRow& row, int cols) {
    return std::memchr(row.text.data(), GLYPH_TAIL, static_cast<std::size_t>(cols)) != nullptr;
}

// Moves a row's cells from column `from` right by n, n blank cells entering
// at `from` and the last n of the cols lost, or left by -n, blank cells
// entering at the end: what inserting or deleting cells does on the terminal.
void shift_cells(VideoRow& row, int from, int n, int cols) {
    auto shift = [&](auto& cells, const auto& blank) {
        const auto first = cells.begin() + from;
        const auto last = cells.begin() + cols;
        if (n > 0) {
            std::move_backward(first, last - n, last);
            std::fill(first, first + n, blank);
        } else {
            std::move(first - n, last, first);
            std::fill(last + n, last, blank);
        }
    };
    shift(row.text, ' ');
    if (!row.glyphs.empty()) shift(row.glyphs, std::string());
    if (row.flags & ROW_PAINTED) shift(row.attrs, PLAIN_ATTR);
    row.flags &= ~ROW_UNIFORM;
}

// Puts the virtual row's columns [from, to) into another row, as writing them does.
void copy_cells(const VideoRow& virt, VideoRow& row, int from, int to) {
    for (int col = from; col < to; ++col) {
        const auto c = static_cast<std::size_t>(col);
        row.text[c] = virt.text[c];
        if (virt.text[c] == GLYPH_CELL) {
            if (row.glyphs.size() < row.text.size()) row.glyphs.resize(row.text.size());
            row.glyphs[c] = virt.glyphs[c];
        }
        if (row.flags & ROW_PAINTED) row.attrs[c] = virt.attr_at(c);
    }
}

// What bringing the terminal's row from `phys` to `virt` costs in bytes,
// near enough to choose between ways: a move to the first change, the cells
// written, a gap of unchanged cells written over where it is narrower than
// a move, and an erase for a blank end.
int write_cost(const VideoRow& virt, const VideoRow& phys, int cols, int move) {
    // Rows of single bytes in one attribute compare as bytes.
    const bool bytes =
        (((virt.flags | phys.flags) & ROW_PAINTED) == 0 || virt.same_uniform(phys)) &&
        virt.glyphs.empty() && phys.glyphs.empty();
    const Span span = bytes ? changed_bytes(virt, phys, cols)
                            : changed_columns(virt, cols, false, [&](std::size_t c) {
                                  return same_cell(virt, c, phys, c);
                              });
    if (span.empty()) return 0;
    const int end = erase_start(span, virt);
    int cost = move + (end < span.end ? 3 : 0);
    int gap = 0;
    for (int col = span.start; col < end; ++col) {
        const auto c = static_cast<std::size_t>(col);
        if (bytes ? virt.text[c] == phys.text[c] : same_cell(virt, c, phys, c)) {
            ++gap;
            continue;
        }
        cost += std::min(gap, move) + 1;
        gap = 0;
    }
    return cost;
}

// Cells pushed in (n > 0) or taken out (n < 0) at column `at` before the
// row is written; in insert mode, the pushed cells are written as they go in.
struct CellShift {
    int at = 0;
    int n = 0;
    bool insert_mode = false;
};

// The most columns a row's cells are shifted by, and the most shifts weighed.
constexpr int MAX_CELL_SHIFT = 64;
constexpr int MAX_CELL_SHIFTS_TRIED = 6;

// A row for weighing shifts, kept to spare an allocation on every update.
VideoRow shift_scratch;

// The shift of cells that makes writing the row cheapest, or none. The
// cells in the changed span that the terminal shows moved right (text typed
// or pasted) or left (text deleted) by up to MAX_CELL_SHIFT columns are
// tried, each by its cost against writing the row as it is.
CellShift cheapest_cell_shift(int row, const VideoRow& virt, const VideoRow& phys, const Span& span,
                              int cols) {
    CellShift best;
    const int s = span.start;
    const int width = span.end - s;
    const auto at = static_cast<std::size_t>(s);
    const auto last = static_cast<std::size_t>(span.end - 1);
    const char* vt = virt.text.data();
    const char* pt = phys.text.data();
    // The shifts where the characters at both ends of the span moved, as
    // bytes: most rows written whole have none, and are weighed no further.
    auto ends_moved = [&](std::size_t shift, int sign) {
        return sign > 0
                   ? vt[at + shift] == pt[at] && vt[last] == pt[last - shift]
                   : vt[at] == pt[at + shift] && (last + shift >= static_cast<std::size_t>(cols) ||
                                                  vt[last] == pt[last + shift]);
    };
    bool any = false;
    for (int k = 1; k < width && k <= MAX_CELL_SHIFT && !any; ++k)
        any = ends_moved(static_cast<std::size_t>(k), 1) ||
              ends_moved(static_cast<std::size_t>(k), -1);
    if (!any) return best;
    const int move = term->move_cost(row + term->row_origin, s + term->col_origin);
    int best_cost =
        write_cost(virt, phys, cols, move) - (term_row == row && term_col == s ? move : 0);
    // No shift costs less than a few bytes.
    if (best_cost <= 4) return best;
    // Blank cells enter in plain text.
    const int plain_cost = terminal_attr.plain() ? 0 : 4;
    auto matches = [&](const VideoRow& moved, std::size_t to, const VideoRow& from,
                       std::size_t src) {
        if (!same_cell(moved, to, from, src)) return false;
        // A few cells alike, not one that happens to be.
        for (std::size_t i = 1; i < 4 && std::max(to, src) + i < static_cast<std::size_t>(cols);
             ++i)
            if (!same_cell(moved, to + i, from, src + i)) return false;
        return true;
    };
    int tried = 0;
    for (int k = 1; k < width && k <= MAX_CELL_SHIFT && tried < MAX_CELL_SHIFTS_TRIED; ++k) {
        const auto shift = static_cast<std::size_t>(k);
        for (const int sign : {1, -1}) {
            if (!ends_moved(shift, sign)) continue;
            // The cells shifted reach the end of the changed span.
            const auto end = static_cast<std::size_t>(span.end - 1);
            const bool hit = sign > 0 ? matches(virt, at + shift, phys, at) &&
                                            same_cell(virt, end, phys, end - shift)
                                      : matches(virt, at, phys, at + shift) &&
                                            (end + shift >= static_cast<std::size_t>(cols) ||
                                             same_cell(virt, end, phys, end + shift));
            if (!hit) continue;
            ++tried;
            // The same cells shifted from further left give the same row
            // where a run of one character lies before them (a blank typed
            // among blanks): from the cursor, if it is in that run, no
            // move is needed.
            const VideoRow& run = sign > 0 ? virt : phys;
            int from = s;
            while (from > 0 && same_cell(run, static_cast<std::size_t>(from - 1), run,
                                         static_cast<std::size_t>(from - 1 + k)))
                --from;
            const bool here = term_row == row && term_col >= from && term_col <= s;
            if (here) from = term_col;
            const int moving = here ? 0 : move;
            shift_scratch.flags = phys.flags;
            shift_scratch.text = phys.text;
            shift_scratch.glyphs = phys.glyphs;
            shift_scratch.attrs = phys.attrs;
            shift_cells(shift_scratch, from, sign * k, cols);
            int cost = 0;
            bool insert_mode = false;
            if (sign > 0) {
                copy_cells(virt, shift_scratch, from, from + k);
                const int rest = write_cost(virt, shift_scratch, cols, move);
                const int cells = term->insert_cells_cost(k);
                const int mode = term->inserting() ? 0 : term->insert_mode_cost();
                // Insert mode stays on for the next character typed, unless
                // something else in the row has to be written after it.
                insert_mode = mode >= 0 && (term->inserting() || rest == 0 || cells < 0);
                if (insert_mode)
                    cost = mode + k + rest;
                else if (cells >= 0)
                    cost = cells + plain_cost + k + rest;
                else
                    continue;
            } else {
                const int cells = term->delete_cells_cost(k);
                if (cells < 0) continue;
                cost = cells + plain_cost + write_cost(virt, shift_scratch, cols, move);
            }
            cost += moving;
            if (cost < best_cost) {
                best = {from, sign * k, insert_mode};
                best_cost = cost;
            }
        }
    }
    return best;
}

// Whether cells may be shifted in a row: the row ends at the terminal's
// right edge (what is pushed off it is the row's alone) and holds no wide
// character, which a shift could cut.
// Whether the terminal in use shifts cells, and rows; asked once an update.
bool terminal_shifts_cells = false;
bool terminal_shifts_rows = false;

bool cells_may_shift(const VideoRow& virt, const VideoRow& phys, int cols) {
    return terminal_shifts_cells && term->col_origin + cols >= term->max_cols &&
           cols == term->cols && !has_wide_characters(virt, cols) &&
           !has_wide_characters(phys, cols);
}

// Shifts the terminal's cells as chosen, and the believed row with them.
void apply_cell_shift(int row, const CellShift& shift, const VideoRow& virt, VideoRow& phys,
                      int cols) {
    place_cursor_cheaply(row, shift.at);
    if (shift.n > 0 && shift.insert_mode) {
        shift_cells(phys, shift.at, shift.n, cols);
        write_cells(virt, phys, shift.at, shift.at + shift.n, terminal_attr, true);
        return;
    }
    if (!terminal_attr.plain()) {
        term->set_attributes(PLAIN_ATTR);
        terminal_attr = PLAIN_ATTR;
    }
    if (shift.n > 0)
        term->insert_cells(shift.n);
    else
        term->delete_cells(-shift.n);
    shift_cells(phys, shift.at, shift.n, cols);
}

// Writes the span's columns up to `end` in runs: a gap of unchanged cells
// wider than a move is moved across instead of written over. A row with a
// wide character is written in one run, so that none is cut.
void write_span(int row, const VideoRow& virt, VideoRow& phys, const Span& span, int end,
                bool split) {
    if (!split) {
        place_cursor_cheaply(row, span.start);
        write_cells(virt, phys, span.start, end, terminal_attr);
        return;
    }
    // Rows of single bytes in one attribute compare as bytes.
    const bool bytes =
        (((virt.flags | phys.flags) & ROW_PAINTED) == 0 || virt.same_uniform(phys)) &&
        virt.glyphs.empty() && phys.glyphs.empty();
    auto same = [&](int c) {
        const auto i = static_cast<std::size_t>(c);
        return bytes ? virt.text[i] == phys.text[i] : same_cell(virt, i, phys, i);
    };
    int move = -1;
    int col = span.start;
    while (col < end) {
        int run_end = col + 1;
        int gap = 0;
        for (int c = run_end; c < end; ++c) {
            if (!same(c)) {
                run_end = c + 1;
                gap = 0;
                continue;
            }
            if (++gap < 4) continue;
            if (move < 0) move = term->move_cost(row + term->row_origin, c + term->col_origin);
            if (gap > move) break;
        }
        place_cursor_cheaply(row, col);
        write_cells(virt, phys, col, run_end, terminal_attr);
        col = run_end;
        while (col < end && same(col)) ++col;
    }
}

// A hash of a row's first cols characters, to find rows that moved; rows
// of equal hashes are compared whole.
std::size_t row_hash(const VideoRow& row, int cols) {
    return std::hash<std::string_view>{}(
        std::string_view(row.text.data(), static_cast<std::size_t>(cols)));
}

bool same_row(const VideoRow& a, const VideoRow& b, int cols) {
    for (int col = 0; col < cols; ++col)
        if (!same_cell(a, static_cast<std::size_t>(col), b, static_cast<std::size_t>(col)))
            return false;
    return true;
}

// Whether the terminal's row shows other cells than the virtual row, or in
// other colours.
bool row_differs(const VideoRow& virt, const VideoRow& phys, int cols) {
    if ((phys.flags & ROW_STALE) || virt.req_fg_color != virt.fg_color ||
        virt.req_bg_color != virt.bg_color)
        return true;
    const auto n = static_cast<std::size_t>(cols);
    if (std::memcmp(virt.text.data(), phys.text.data(), n) != 0) return true;
    if (((virt.flags | phys.flags) & ROW_PAINTED) == 0 &&
        std::memchr(virt.text.data(), GLYPH_CELL, n) == nullptr)
        return false;
    return !same_row(virt, phys, cols);
}

// What writing a row onto a blank one costs.
int blank_row_cost(const VideoRow& virt, int cols, int move) {
    int end = cols;
    while (end > 0 && virt.text[static_cast<std::size_t>(end - 1)] == ' ' &&
           virt.attr_at(static_cast<std::size_t>(end - 1)).plain())
        --end;
    return end == 0 ? 0 : move + end;
}

// The most shifts of rows weighed in one update.
constexpr std::size_t MAX_ROW_SHIFTS_TRIED = 6;
// A cost that rules a row out of a region.
constexpr int NO_SHIFT = 1 << 24;

struct RowShift {
    int top = 0;
    int bottom = 0;
    int n = 0;  // down by n, or up by -n
    int gain = 0;
};

// The best region [top, bottom] within rows [a, b] to move by n, given
// each row's cost as it is (before), as it would be with the row n above
// it there (moved), and as it would be blank.
RowShift best_region(int a, int b, int n, const std::vector<int>& before,
                     const std::vector<int>& moved, const std::vector<int>& blank) {
    RowShift best;
    const int count = n > 0 ? n : -n;
    auto at = [&](const std::vector<int>& v, int row) {
        return v[static_cast<std::size_t>(row - a)];
    };
    for (int top = a; top + count <= b; ++top) {
        // Rows moved down: the region's first rows go blank; moved up, its last.
        int sum = 0;
        if (n > 0) {
            for (int j = top; j < top + count; ++j) sum += at(before, j) - at(blank, j);
            for (int bottom = top + count; bottom <= b; ++bottom) {
                sum += at(before, bottom) - at(moved, bottom);
                if (sum > best.gain) best = {top, bottom, n, sum};
            }
        } else {
            // Rows top to bottom - count take the rows count below them, and
            // the last count rows go blank; one more row at the bottom turns
            // the first of those into a moved one.
            sum = at(before, top) - at(moved, top);
            for (int j = top + 1; j <= top + count; ++j) sum += at(before, j) - at(blank, j);
            for (int bottom = top + count;;) {
                if (sum > best.gain) best = {top, bottom, n, sum};
                if (++bottom > b) break;
                const int turned = bottom - count;
                sum +=
                    at(blank, turned) - at(moved, turned) + at(before, bottom) - at(blank, bottom);
            }
        }
    }
    return best;
}

// Moves rows of the terminal that the virtual image shows some rows lower or
// higher, where that costs fewer bytes than writing them again: a line
// split or joined in a window, a window scrolled. The region moved holds
// only rows drawn in the terminal's row colours and known to the believed
// image; the rows in it are compared and written afterwards.
void shift_moved_rows(int last) {
    if (!terminal_shifts_rows || term->col_origin != 0 || term->cols < term->max_cols ||
        terminal_fg < 0 || terminal_bg < 0)
        return;
    const int cols =
        std::min(static_cast<int>(term->cols), static_cast<int>(physical_image[0].text.size()));
    // The rows that differ from what the terminal shows; a row marked
    // changed often shows what it showed.
    int a = -1;
    int b = -1;
    int changed = 0;
    for (int row = 0; row < last; ++row) {
        VideoRow& virt = virtual_image[static_cast<std::size_t>(row)];
        if ((virt.flags & ROW_CHANGED) == 0) continue;
        fit_to_terminal(virt, cols);
        if (!row_differs(virt, physical_image[static_cast<std::size_t>(row)], cols)) {
            virt.flags |= ROW_SAME;
            continue;
        }
        virt.flags &= ~ROW_SAME;
        if (a < 0) a = row;
        b = row;
        ++changed;
    }
    if (changed < 3) return;
    const int rows = b - a + 1;
    std::vector<std::size_t> virt_hash(static_cast<std::size_t>(rows));
    std::vector<std::size_t> phys_hash(static_cast<std::size_t>(rows));
    std::vector<int> before(static_cast<std::size_t>(rows));
    std::vector<int> blank(static_cast<std::size_t>(rows));
    std::vector<bool> usable(static_cast<std::size_t>(rows));
    const int move = 8;
    for (int row = a; row <= b; ++row) {
        const auto i = static_cast<std::size_t>(row - a);
        VideoRow& virt = virtual_image[static_cast<std::size_t>(row)];
        const VideoRow& phys = physical_image[static_cast<std::size_t>(row)];
        usable[i] = (phys.flags & ROW_STALE) == 0 && virt.fg_color == terminal_fg &&
                    virt.bg_color == terminal_bg && virt.req_fg_color == virt.fg_color &&
                    virt.req_bg_color == virt.bg_color;
        if (!usable[i]) {
            blank[i] = NO_SHIFT;
            continue;
        }
        virt_hash[i] = row_hash(virt, cols);
        phys_hash[i] = row_hash(phys, cols);
        blank[i] = blank_row_cost(virt, cols, move);
        // Rows written anyway, for now; their costs are weighed only when
        // some row is found moved.
        before[i] = (virt.flags & (ROW_CHANGED | ROW_SAME)) == ROW_CHANGED ? 1 : 0;
    }
    // The distances rows moved by, found where a changed row shows what
    // another row of the terminal shows, by how many rows they explain.
    std::vector<std::pair<int, int>> distances;  // (rows moved by, rows found)
    for (int j = a; j <= b; ++j) {
        const auto vj = static_cast<std::size_t>(j - a);
        if (!usable[vj] || before[vj] == 0 || blank[vj] == 0) continue;
        for (int i = a; i <= b; ++i) {
            const auto pi = static_cast<std::size_t>(i - a);
            if (i == j || !usable[pi] || virt_hash[vj] != phys_hash[pi] ||
                !same_row(virtual_image[static_cast<std::size_t>(j)],
                          physical_image[static_cast<std::size_t>(i)], cols))
                continue;
            const int n = j - i;
            auto found = std::find_if(distances.begin(), distances.end(),
                                      [&](const auto& d) { return d.first == n; });
            if (found == distances.end())
                distances.emplace_back(n, 1);
            else
                ++found->second;
        }
    }
    if (distances.empty()) return;
    for (int row = a; row <= b; ++row) {
        const auto i = static_cast<std::size_t>(row - a);
        if (usable[i] && before[i] != 0)
            before[i] = write_cost(virtual_image[static_cast<std::size_t>(row)],
                                   physical_image[static_cast<std::size_t>(row)], cols, move);
    }
    std::sort(distances.begin(), distances.end(),
              [](const auto& x, const auto& y) { return x.second > y.second; });
    if (distances.size() > MAX_ROW_SHIFTS_TRIED) distances.resize(MAX_ROW_SHIFTS_TRIED);

    RowShift best;
    int best_net = 0;
    std::vector<int> moved(static_cast<std::size_t>(rows));
    for (const auto& [n, found] : distances) {
        for (int j = a; j <= b; ++j) {
            const auto vj = static_cast<std::size_t>(j - a);
            const int src = j - n;
            const auto ps = static_cast<std::size_t>(src - a);
            if (!usable[vj] || src < a || src > b || !usable[ps]) {
                moved[vj] = NO_SHIFT;
            } else {
                const VideoRow& virt = virtual_image[static_cast<std::size_t>(j)];
                const VideoRow& phys = physical_image[static_cast<std::size_t>(src)];
                moved[vj] = virt_hash[vj] == phys_hash[ps] && same_row(virt, phys, cols)
                                ? 0
                                : write_cost(virt, phys, cols, move);
            }
        }
        const RowShift region = best_region(a, b, n, before, moved, blank);
        if (region.gain <= 0) continue;
        const int cost = term->shift_rows_cost(region.top + term->row_origin,
                                               region.bottom + term->row_origin, n);
        if (cost < 0) continue;
        if (region.gain - cost > best_net) {
            best = region;
            best_net = region.gain - cost;
        }
    }
    if (best.n == 0) return;

    // The cursor's own row, when it is written and stays, is written first,
    // from where the cursor is.
    if (term_row >= 0 && term_row < last && (term_row < best.top || term_row > best.bottom)) {
        VideoRow& virt = virtual_image[static_cast<std::size_t>(term_row)];
        if (virt.flags & ROW_CHANGED)
            update_row(term_row, virt, physical_image[static_cast<std::size_t>(term_row)]);
    }
    // Rows that enter are blank in the plain attribute and the row colours.
    plain_attributes();
    term->set_foreground(terminal_fg);
    term->set_background(terminal_bg);
    term->shift_rows(best.top + term->row_origin, best.bottom + term->row_origin, best.n);
    term_row = term_col = 1000;
    const auto first = physical_image.begin() + best.top;
    const auto end = physical_image.begin() + best.bottom + 1;
    const int count = best.n > 0 ? best.n : -best.n;
    auto blank_rows = [](auto from, auto to) {
        for (auto row = from; row != to; ++row) {
            std::fill(row->text.begin(), row->text.end(), ' ');
            row->clear_attrs();
            row->flags &= ~ROW_STALE;
        }
    };
    if (best.n > 0) {
        std::rotate(first, end - count, end);
        blank_rows(first, first + count);
    } else {
        std::rotate(first, first + count, end);
        blank_rows(end - count, end);
    }
    for (int row = best.top; row <= best.bottom; ++row)
        virtual_image[static_cast<std::size_t>(row)].flags |= ROW_CHANGED;
}

}  // namespace

void VideoRow::paint(std::int32_t from, std::int32_t to, const CellAttr& over) {
    from = std::max(from, 0);
    to = std::min(to, static_cast<std::int32_t>(text.size()));
    if (from >= to || over.plain()) return;
    flags &= ~ROW_FITTED;
    if ((flags & ROW_PAINTED) == 0) {
        flags |= ROW_PAINTED;
        // Painted as it was (a mode line again): the cells hold it already.
        if ((flags & ROW_UNIFORM) && from == 0 && to == uniform_end &&
            attrs.size() == text.size() && attrs[0] == over)
            return;
        // The first span over plain cells is the span's attribute itself.
        attrs.resize(text.size());
        std::fill(attrs.begin(), attrs.begin() + from, PLAIN_ATTR);
        std::fill(attrs.begin() + from, attrs.begin() + to, over);
        std::fill(attrs.begin() + to, attrs.end(), PLAIN_ATTR);
        flags &= ~ROW_UNIFORM;
        if (from == 0) {
            flags |= ROW_UNIFORM;
            uniform_end = to;
        }
        return;
    }
    flags &= ~ROW_UNIFORM;
    for (std::int32_t col = from; col < to; ++col) {
        CellAttr& a = attrs[static_cast<std::size_t>(col)];
        a = a.under(over);
    }
}

void plain_attributes() {
    if (term == nullptr || terminal_attr.plain()) return;
    term->set_attributes(PLAIN_ATTR);
    terminal_attr = PLAIN_ATTR;
}

void attributes_reset() {
    terminal_attr = PLAIN_ATTR;
    terminal_fg = terminal_bg = -1;
}

void VideoRow::clear_attrs() { flags &= ~(ROW_PAINTED | ROW_FITTED); }

CellAttr shown_attr(const CellAttr& attr) {
    std::uint8_t styles = term->styles_available & static_cast<std::uint8_t>(~STYLE_REVERSE);
    if (term->reverse_video_available) styles |= STYLE_REVERSE;
    CellAttr out = attr;
    out.style &= styles;
    out.fg = nearest_shown(out.fg, term->colour_depth);
    out.bg = nearest_shown(out.bg, term->colour_depth);
    return out;
}

void allocate_images() {
    free_images();
    std::size_t rows = static_cast<std::size_t>(std::max(term->max_last_row, term->last_row)) + 1;
    std::size_t width = static_cast<std::size_t>(std::max(term->max_cols, term->cols)) + 4;
    std::vector<VideoRow> virt(rows);
    std::vector<VideoRow> phys(rows);
    for (VideoRow& row : virt) row.text.assign(width, ' ');
    for (VideoRow& row : phys) {
        row.text.assign(width, ' ');
        row.flags = ROW_STALE;
    }
    virtual_image = std::move(virt);
    physical_image = std::move(phys);
}

void free_images() {
    std::vector<VideoRow>().swap(virtual_image);
    std::vector<VideoRow>().swap(physical_image);
}

void update_row(int row, VideoRow& virt, VideoRow& phys) {
    const int cols = std::min({static_cast<int>(term->cols), static_cast<int>(virt.text.size()),
                               static_cast<int>(phys.text.size())});
    const bool stale = (phys.flags & ROW_STALE) != 0;
    fit_to_terminal(virt, cols);
    if ((virt.flags | phys.flags) & ROW_PAINTED) {
        give_attrs(virt);
        give_attrs(phys);
    }
    Span span = changed_columns(virt, phys, cols, stale);

    // New colours for the row: every column shows them.
    const bool recoloured =
        virt.req_fg_color != virt.fg_color || virt.req_bg_color != virt.bg_color;
    if (recoloured) {
        virt.fg_color = virt.req_fg_color;
        virt.bg_color = virt.req_bg_color;
        span = Span{0, cols, false};
    }
    // An attribute's own colours would not survive new row colours.
    if (virt.fg_color != terminal_fg || virt.bg_color != terminal_bg) {
        plain_attributes();
        terminal_fg = virt.fg_color;
        terminal_bg = virt.bg_color;
    }
    term->set_foreground(virt.fg_color);
    term->set_background(virt.bg_color);

    if (span.empty() && !stale) {
        take_uniform(virt, phys);
        virt.flags &= ~ROW_CHANGED;
        return;
    }
    // Cells that moved are shifted rather than written again, when that costs less.
    const bool compared = !stale && !recoloured;
    bool split = compared && !has_wide_characters(virt, cols) && !has_wide_characters(phys, cols);
    if (split && span.end - span.start > 3 && cells_may_shift(virt, phys, cols)) {
        const CellShift shift = cheapest_cell_shift(row, virt, phys, span, cols);
        if (shift.n != 0) {
            apply_cell_shift(row, shift, virt, phys, cols);
            span = changed_columns(virt, phys, cols, false);
            if (span.empty()) {
                take_uniform(virt, phys);
                virt.flags &= ~ROW_CHANGED;
                return;
            }
        }
    }
    cover_wide_characters(span, virt, phys, cols);
    const int write_end = erase_start(span, virt);
    // Nothing but an erase, and the cursor stands before it on blank cells:
    // the erase starts from the cursor.
    if (compared && write_end == span.start && write_end < span.end && term_row == row &&
        term_col >= 0 && term_col < write_end) {
        int from = write_end;
        while (from > term_col && virt.text[static_cast<std::size_t>(from - 1)] == ' ' &&
               virt.attr_at(static_cast<std::size_t>(from - 1)).plain())
            --from;
        if (from == term_col) {
            erase_rest(virt, phys, from, span.end, terminal_attr);
            take_uniform(virt, phys);
            virt.flags &= ~ROW_CHANGED;
            return;
        }
    }

    write_span(row, virt, phys, span, write_end, split);
    if (write_end < span.end) {
        place_cursor_cheaply(row, write_end);
        erase_rest(virt, phys, write_end, span.end, terminal_attr);
    }
    take_uniform(virt, phys);
    virt.flags &= ~ROW_CHANGED;
    phys.flags &= ~ROW_STALE;
}

void place_cursor(int row, int col) { place_cursor_cheaply(row, col); }

void update_physical(bool force) {
    int last = std::min(static_cast<int>(term->last_row), static_cast<int>(virtual_image.size()));
    last = std::min(last, static_cast<int>(physical_image.size()));
    terminal_shifts_cells = term->insert_cells_cost(1) >= 0 || term->delete_cells_cost(1) >= 0 ||
                            term->insert_mode_cost() >= 0;
    terminal_shifts_rows = last > 2 && term->shift_rows_cost(0, last - 1, 1) >= 0;
    if (last > 0) shift_moved_rows(last);
    for (int row = 0; row < last; ++row) {
        VideoRow& virt = virtual_image[static_cast<std::size_t>(row)];
        if ((virt.flags & ROW_CHANGED) == 0) continue;
        if (!force && term->typeahead()) break;
        update_row(row, virt, physical_image[static_cast<std::size_t>(row)]);
    }
    // Reverse video alone (the mode lines, a highlight) costs a few bytes to
    // end, and is ended at once, as text typed next is most likely plain.
    if (terminal_attr.at_most_reverse()) plain_attributes();
}

}  // namespace kelva
