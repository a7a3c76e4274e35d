// Display columns: the one width rule that the cursor, the mode line, the
// goal column and the tab commands share.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelva {

struct TextLine;

extern int hardtab;    // $hardtab: tab width, 0 for none
extern bool disphigh;  // $disphigh: 8-bit characters shown with a "^!" prefix
extern int fillcol;    // $fillcol: the column past which WRAP mode wraps

// The column after a one-byte character that starts at column col.
std::int32_t next_column(std::int32_t col, int c);
// The column after a character (utf8.h) that starts at column col.
std::int32_t column_after(std::int32_t col, std::string_view ch);
// Display column of an offset in a line.
std::int32_t column_at(const TextLine* line, std::int32_t offset);
// Display column of the point; with stop_at_nonblank the width of the
// line's indentation before the point.
std::int32_t current_column(bool stop_at_nonblank = false);
// Moves the point to the first offset whose column reaches col (or the end of
// its line); TRUE when the column was reached.
int move_to_column(std::int32_t col);
// The offset of the first character of the line that ends past the column
// (the line's end when none does): where a line move keeps its column.
std::int32_t offset_for_column(const TextLine* line, std::int32_t col);

// Where a walk over the line toward the column may start: an offset at or
// before it whose column is known without measuring the line from its start
// (0 when none is); its column.
std::int32_t walk_start(const TextLine* line, std::int32_t col, std::int32_t& offset);

// The last offset of the line whose column is at most col, and that column
// in at_col: where drawing a line scrolled sideways to col can begin.
std::int32_t offset_before_column(const TextLine* line, std::int32_t col, std::int32_t& at_col);

// Long lines keep a few remembered columns, so that the cursor, the mode line
// and the redisplay do not measure them from their start on every key. The
// line primitives tell the memory what changed: a line's text from an offset
// on, or a line that is gone.
void column_cache_changed(const TextLine* line, std::int32_t from);
void column_cache_forget(const TextLine* line);
// A line's text now lives in another line record (the prefix the caller
// keeps the same).
void column_cache_moved(const TextLine* from, const TextLine* to);

void reset_columns_state();

}  // namespace kelva
