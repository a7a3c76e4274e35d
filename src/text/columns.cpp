// Columns of long lines are found from remembered ones: for each of a few
// recently measured long lines, the column at a character start every
// COLUMN_STEP bytes or so, up to as far as it was measured. A column depends only on the text
// before its offset, so a change at an offset keeps every remembered column at or before it; a
// change of the tab width or of how 8-bit characters are shown forgets them all.
#include "text/columns.h"

#include <array>
#include <vector>

#include "text/records.h"

namespace kelva {

int hardtab = 8;
bool disphigh = false;
int fillcol = 72;

namespace {

std::int32_t width_7bit(std::int32_t col, int c) {
    if (c == '\t' && hardtab > 0) return hardtab - col % hardtab;
    if (c < 32 || c == 127) return 2;
    return 1;
}

}  // namespace

std::int32_t next_column(std::int32_t col, int c) {
    c &= 0xFF;
    if (c >= 128) {
        if (!disphigh) return col + 1;
        // "^!" and then the 7-bit character, a tab shown as a caret pair.
        int low = c - 128;
        return col + 2 + (low == '\t' ? 2 : width_7bit(col + 2, low));
    }
    return col + width_7bit(col, c);
}

namespace {

// Lines shorter than this are measured from their start.
constexpr std::int32_t COLUMN_STEP = 4096;
constexpr std::size_t REMEMBERED_LINES = 16;

// A remembered place: an offset where a character starts, and its column.
struct ColumnMark {
    std::int32_t offset;
    std::int32_t col;
};

struct RememberedColumns {
    const TextLine* line = nullptr;
    int hardtab = 0;
    bool disphigh = false;
    std::uint64_t used_at = 0;
    // marks[k]: the first character start at or after k * COLUMN_STEP, while
    // the line was measured that far.
    std::vector<ColumnMark> marks;
};

std::array<RememberedColumns, REMEMBERED_LINES> remembered;
std::uint64_t clock = 0;
// Whether any line has remembered columns: freeing a line usually needs no look.
bool any_remembered = false;

// Steps over the character at offset i, whose column is col: the offset
// after it. Every walk over a line's columns goes through here.
std::int32_t step_character(const TextLine* line, std::int32_t i, std::int32_t& col) {
    col = next_column(col, line->at(i));
    return i + 1;
}

// The remembered columns of a long line, made or renewed as needed.
RememberedColumns& columns_of(const TextLine* line) {
    RememberedColumns* slot = nullptr;
    for (RememberedColumns& r : remembered) {
        if (r.line == line) {
            slot = &r;
            break;
        }
        if (slot == nullptr || r.used_at < slot->used_at) slot = &r;
    }
    if (slot->line != line || slot->hardtab != hardtab || slot->disphigh != disphigh) {
        slot->line = line;
        slot->hardtab = hardtab;
        slot->disphigh = disphigh;
        slot->marks.assign(1, ColumnMark{0, 0});
        any_remembered = true;
    }
    slot->used_at = ++clock;
    return *slot;
}

// Measures one more step of the line; false at its end.
bool measure_step(RememberedColumns& r, const TextLine* line) {
    ColumnMark last = r.marks.back();
    auto target = static_cast<std::int64_t>(r.marks.size()) * COLUMN_STEP;
    if (target > line->used) return false;
    std::int32_t i = last.offset;
    std::int32_t col = last.col;
    while (i < target && i < line->used) i = step_character(line, i, col);
    r.marks.push_back(ColumnMark{i, col});
    return true;
}

// The last remembered place at or before the offset, measuring up to it.
ColumnMark mark_before(RememberedColumns& r, const TextLine* line, std::int32_t offset) {
    auto want = static_cast<std::size_t>(offset / COLUMN_STEP);
    while (r.marks.size() <= want && measure_step(r, line)) {
    }
    std::size_t k = std::min(want, r.marks.size() - 1);
    while (k > 0 && r.marks[k].offset > offset) --k;
    return r.marks[k];
}

}  // namespace

std::int32_t column_at(const TextLine* line, std::int32_t offset) {
    if (offset > line->used) offset = line->used;
    ColumnMark from{0, 0};
    if (offset >= COLUMN_STEP) from = mark_before(columns_of(line), line, offset);
    std::int32_t col = from.col;
    for (std::int32_t i = from.offset; i < offset;) i = step_character(line, i, col);
    return col;
}

std::int32_t offset_before_column(const TextLine* line, std::int32_t goal, std::int32_t& at_col) {
    ColumnMark from{0, 0};
    if (line->used >= COLUMN_STEP && goal > 0) {
        // The last remembered place whose column is not past the goal.
        RememberedColumns& r = columns_of(line);
        while (r.marks.back().col <= goal && measure_step(r, line)) {
        }
        std::size_t k = r.marks.size() - 1;
        while (k > 0 && r.marks[k].col > goal) --k;
        from = r.marks[k];
    }
    std::int32_t i = from.offset;
    std::int32_t col = from.col;
    while (i < line->used) {
        std::int32_t next_col = col;
        std::int32_t next = step_character(line, i, next_col);
        if (next_col > goal) break;
        col = next_col;
        i = next;
    }
    at_col = col;
    return i;
}

std::int32_t current_column(bool stop_at_nonblank) {
    const TextLine* line = current_window->point_line;
    if (!stop_at_nonblank) return column_at(line, current_window->point_offset);
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < current_window->point_offset && i < line->used; ++i) {
        int c = line->at(i);
        if (c != ' ' && c != '\t') break;
        col = next_column(col, c);
    }
    return col;
}

int move_to_column(std::int32_t goal) {
    const TextLine* line = current_window->point_line;
    std::int32_t col = 0;
    std::int32_t i = offset_before_column(line, goal, col);
    if (col < goal && i < line->used) i = step_character(line, i, col);
    current_window->point_offset = i;
    return col >= goal ? TRUE : FALSE;
}

void column_cache_changed(const TextLine* line, std::int32_t from) {
    if (!any_remembered) return;
    for (RememberedColumns& r : remembered) {
        if (r.line != line) continue;
        // A place's column depends only on the text before it.
        while (r.marks.size() > 1 && r.marks.back().offset > from) r.marks.pop_back();
    }
}

void column_cache_moved(const TextLine* from, const TextLine* to) {
    if (from == to || !any_remembered) return;
    column_cache_forget(to);
    for (RememberedColumns& r : remembered)
        if (r.line == from) r.line = to;
}

void column_cache_forget(const TextLine* line) {
    if (!any_remembered) return;
    for (RememberedColumns& r : remembered)
        if (r.line == line) r = RememberedColumns{};
}

void reset_columns_state() {
    for (RememberedColumns& r : remembered) r = RememberedColumns{};
    any_remembered = false;
    hardtab = 8;
    disphigh = false;
    fillcol = 72;
}

}  // namespace kelva
