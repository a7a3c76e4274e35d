#include "text/columns.h"

#include "text/records.h"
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
    if (c < 0x80 && (i + 1 == line->used || line->at(i + 1) < 0x80 || !utf8_mode)) {
        next = i + 1;
        return col + width_7bit(col, c);
    }
    next = next_char_offset(line, i);
    return column_after(col,
                        std::string_view(line->text() + i, static_cast<std::size_t>(next - i)));
}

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
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < offset && i < line->used;) col = step(line, i, col, i);
    return col;
}

std::int32_t current_column(bool stop_at_nonblank) {
    const TextLine* line = current_window->point_line;
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < current_window->point_offset && i < line->used;) {
        int c = line->at(i);
        if (stop_at_nonblank && c != ' ' && c != '\t') break;
        col = step(line, i, col, i);
    }
    return col;
}

int move_to_column(std::int32_t goal) {
    const TextLine* line = current_window->point_line;
    std::int32_t col = 0;
    std::int32_t i = 0;
    while (i < line->used && col < goal) col = step(line, i, col, i);
    current_window->point_offset = i;
    return col >= goal ? TRUE : FALSE;
}

std::int32_t offset_for_column(const TextLine* line, std::int32_t goal) {
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < line->used;) {
        std::int32_t next = 0;
        col = step(line, i, col, next);
        if (col > goal) return i;
        i = next;
    }
    return line->used;
}

void reset_columns_state() {
    hardtab = 8;
    disphigh = false;
    fillcol = 72;
}

}  // namespace kelva
