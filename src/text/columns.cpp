#include "text/columns.h"

#include <array>
#include <climits>
#include <string>

#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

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

// The column after the character of the line that begins at offset i, and
// in next the offset after it. Two ASCII bytes in a row need no decoding.
inline std::int32_t step(const TextLine* line, std::int32_t i, std::int32_t col,
                         std::int32_t& next) {
    unsigned char c = line->at(i);
    if (c < 0x80 && (!utf8_mode || c < 0x20 || i + 1 == line->used || line->at(i + 1) < 0x80)) {
        next = i + 1;
        return col + width_7bit(col, c);
    }
    if (!utf8_mode) {
        next = i + 1;
        return next_column(col, c);
    }
    CharMeasure m = measure_char(line_text(line), static_cast<std::size_t>(i));
    next = static_cast<std::int32_t>(m.end);
    return col + m.columns;
}

// The column of one place in a long line: a later walk over the line starts
// from it instead of from the line's start, so typing into a long line does
// not measure all of it again at every key. The place is always an ASCII byte
// after an ASCII byte, where a character surely begins whatever follows, so
// only a change at or before it can move its column; the line primitives
// report every change (column_cache_changed and the others below).
struct Checkpoint {
    const TextLine* line = nullptr;
    std::int32_t offset = 0;
    std::int32_t column = 0;
    int hardtab = 0;
    bool disphigh = false;
    bool utf8 = false;
};
// One for the places the commands measure (near the point), one for where
// the redisplay starts a line scrolled sideways; a walk may start from either.
std::array<Checkpoint, 2> checkpoints;
// Whether any checkpoint is held: most changes then need no look.
bool any_checkpoint = false;

// Lines shorter than this are walked from their start.
constexpr std::int32_t CHECKPOINT_LINE = 512;

bool checkpoint_fits(const Checkpoint& k, const TextLine* line) {
    return k.line == line && line->used > k.offset && k.hardtab == hardtab &&
           k.disphigh == disphigh && k.utf8 == utf8_mode;
}

// A walk over a line: where it starts, and the last sure place it passed.
struct Walk {
    const TextLine* line;
    std::int32_t i = 0;
    std::int32_t col = 0;
    std::int32_t sure = -1;
    std::int32_t sure_col = 0;
    Checkpoint& record;

    // Starts at the furthest checkpoint that fits and lies no further than
    // the offset and the column given; leaves its own in `slot`.
    Walk(const TextLine* l, std::int32_t max_offset, std::int32_t max_col, std::size_t slot = 0)
        : line(l), record(checkpoints[slot]) {
        if (line->used < CHECKPOINT_LINE) return;
        for (const Checkpoint& k : checkpoints)
            if (k.offset > i && k.offset <= max_offset && k.column <= max_col &&
                checkpoint_fits(k, line)) {
                i = k.offset;
                col = k.column;
            }
    }
    void next() {
        if (i > 0 && line->at(i) < 0x80 && line->at(i - 1) < 0x80) {
            sure = i;
            sure_col = col;
        }
        col = step(line, i, col, i);
    }
    ~Walk() {
        if (line->used < CHECKPOINT_LINE || sure < 0 ||
            (record.offset == sure && checkpoint_fits(record, line)))
            return;
        record.line = line;
        any_checkpoint = true;
        record.offset = sure;
        record.column = sure_col;
        record.hardtab = hardtab;
        record.disphigh = disphigh;
        record.utf8 = utf8_mode;
    }
};

}  // namespace

std::int32_t next_column(std::int32_t col, int c) {
    c &= 0xFF;
    if (c < 128) return col + width_7bit(col, c);
    char byte = static_cast<char>(c);
    return col + char_columns(std::string_view(&byte, 1));
}

std::int32_t column_after(std::int32_t col, std::string_view ch) {
    if (ch.size() == 1) return next_column(col, static_cast<unsigned char>(ch[0]));
    return col + char_columns(ch);
}

std::int32_t column_at(const TextLine* line, std::int32_t offset) {
    Walk w(line, offset, INT32_MAX);
    while (w.i < offset && w.i < line->used) w.next();
    return w.col;
}

std::int32_t current_column(bool stop_at_nonblank) {
    const TextLine* line = current_window->point_line;
    const std::int32_t offset = current_window->point_offset;
    if (stop_at_nonblank) {
        std::int32_t col = 0;
        for (std::int32_t i = 0; i < offset && i < line->used;) {
            int c = line->at(i);
            if (c != ' ' && c != '\t') break;
            col = step(line, i, col, i);
        }
        return col;
    }
    return column_at(line, offset);
}

int move_to_column(std::int32_t goal) {
    const TextLine* line = current_window->point_line;
    Walk w(line, INT32_MAX, goal);
    while (w.i < line->used && w.col < goal) w.next();
    current_window->point_offset = w.i;
    return w.col >= goal ? TRUE : FALSE;
}

std::int32_t offset_for_column(const TextLine* line, std::int32_t goal) {
    Walk w(line, INT32_MAX, goal);
    while (w.i < line->used) {
        std::int32_t at = w.i;
        w.next();
        if (w.col > goal) return at;
    }
    return line->used;
}

std::int32_t walk_start(const TextLine* line, std::int32_t goal, std::int32_t& offset) {
    Walk w(line, INT32_MAX, goal, 1);
    // To the last character that begins before the column.
    std::int32_t at = w.i;
    std::int32_t col = w.col;
    while (w.i < line->used && w.col < goal) {
        at = w.i;
        col = w.col;
        w.next();
    }
    if (w.col <= goal) {
        at = w.i;
        col = w.col;
    }
    offset = at;
    return col;
}

std::int32_t offset_before_column(const TextLine* line, std::int32_t col, std::int32_t& at_col) {
    std::int32_t offset = 0;
    at_col = walk_start(line, col, offset);
    return offset;
}

void column_cache_changed(const TextLine* line, std::int32_t from) {
    if (!any_checkpoint) return;
    for (Checkpoint& k : checkpoints)
        if (k.line == line && from <= k.offset) k.line = nullptr;
}

void column_cache_moved(const TextLine* from, const TextLine* to) {
    if (from == to || !any_checkpoint) return;
    column_cache_forget(to);
    for (Checkpoint& k : checkpoints)
        if (k.line == from) k.line = to;
}

void column_cache_forget(const TextLine* line) {
    if (!any_checkpoint) return;
    for (Checkpoint& k : checkpoints)
        if (k.line == line) k.line = nullptr;
}

void reset_columns_state() {
    any_checkpoint = false;
    checkpoints = {};
    hardtab = 8;
    disphigh = false;
    fillcol = 72;
}

const StateReset columns_state_reset{Floor::TEXT, "columns", reset_columns_state};

}  // namespace kelva
