#include "text/columns.h"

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

std::int32_t column_at(const TextLine* line, std::int32_t offset) {
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < offset && i < line->used; ++i) col = next_column(col, line->at(i));
    return col;
}

std::int32_t current_column(bool stop_at_nonblank) {
    const TextLine* line = current_window->point_line;
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < current_window->point_offset && i < line->used; ++i) {
        int c = line->at(i);
        if (stop_at_nonblank && c != ' ' && c != '\t') break;
        col = next_column(col, c);
    }
    return col;
}

int move_to_column(std::int32_t goal) {
    const TextLine* line = current_window->point_line;
    std::int32_t col = 0;
    std::int32_t i = 0;
    for (; i < line->used && col < goal; ++i) col = next_column(col, line->at(i));
    current_window->point_offset = i;
    return col >= goal ? TRUE : FALSE;
}

void reset_columns_state() {
    hardtab = 8;
    disphigh = false;
    fillcol = 72;
}

}  // namespace kelva
