// Columns of long lines are found from remembered ones: for each of a few
// recently measured long lines, the column at every COLUMN_STEP-th offset up to
// as far as it was measured. A column depends only on the text before its
// offset, so a change at an offset keeps every remembered column at or before
// it; a change of the tab width or of how 8-bit characters are shown forgets
// them all.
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

struct RememberedColumns {
    const TextLine* line = nullptr;
    int hardtab = 0;
    bool disphigh = false;
    std::uint64_t used_at = 0;
    std::vector<std::int32_t> cols;  // cols[i]: the column at offset i * COLUMN_STEP
};

std::array<RememberedColumns, REMEMBERED_LINES> remembered;
std::uint64_t clock = 0;
// Whether any line has remembered columns: freeing a line usually needs no look.
bool any_remembered = false;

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
        slot->cols.assign(1, 0);
        any_remembered = true;
    }
    slot->used_at = ++clock;
    return *slot;
}

// Remembers columns up to the step that holds the offset; the index of that step.
std::size_t measure_to(RememberedColumns& r, const TextLine* line, std::int32_t offset) {
    std::size_t want = static_cast<std::size_t>(offset / COLUMN_STEP);
    while (r.cols.size() <= want) {
        std::size_t k = r.cols.size() - 1;
        std::int32_t col = r.cols[k];
        auto from = static_cast<std::int32_t>(k) * COLUMN_STEP;
        for (std::int32_t i = from; i < from + COLUMN_STEP; ++i)
            col = next_column(col, line->at(i));
        r.cols.push_back(col);
    }
    return want;
}

}  // namespace

std::int32_t column_at(const TextLine* line, std::int32_t offset) {
    if (offset > line->used) offset = line->used;
    std::int32_t col = 0;
    std::int32_t i = 0;
    if (offset >= COLUMN_STEP) {
        RememberedColumns& r = columns_of(line);
        std::size_t k = measure_to(r, line, offset);
        col = r.cols[k];
        i = static_cast<std::int32_t>(k) * COLUMN_STEP;
    }
    for (; i < offset; ++i) col = next_column(col, line->at(i));
    return col;
}

std::int32_t offset_before_column(const TextLine* line, std::int32_t goal, std::int32_t& at_col) {
    std::int32_t col = 0;
    std::int32_t i = 0;
    if (line->used >= COLUMN_STEP && goal > 0) {
        // The last remembered step whose column is not past the goal.
        RememberedColumns& r = columns_of(line);
        for (;;) {
            std::size_t k = r.cols.size() - 1;
            bool more = static_cast<std::int64_t>(k + 1) * COLUMN_STEP <= line->used;
            if (r.cols[k] > goal || !more) break;
            measure_to(r, line, static_cast<std::int32_t>(k + 1) * COLUMN_STEP);
        }
        std::size_t k = r.cols.size() - 1;
        while (k > 0 && r.cols[k] > goal) --k;
        col = r.cols[k];
        i = static_cast<std::int32_t>(k) * COLUMN_STEP;
    }
    while (i < line->used) {
        std::int32_t next = next_column(col, line->at(i));
        if (next > goal) break;
        col = next;
        ++i;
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
    if (col < goal && i < line->used) {
        col = next_column(col, line->at(i));
        ++i;
    }
    current_window->point_offset = i;
    return col >= goal ? TRUE : FALSE;
}

void column_cache_changed(const TextLine* line, std::int32_t from) {
    if (!any_remembered) return;
    for (RememberedColumns& r : remembered) {
        if (r.line != line) continue;
        // The column at a step's offset depends only on the text before it.
        std::size_t keep = static_cast<std::size_t>(from / COLUMN_STEP) + 1;
        if (r.cols.size() > keep) r.cols.resize(keep);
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
