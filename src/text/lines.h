// The line editing primitives: the only code that changes the text of a
// buffer. They act at the point of current_window in current_buffer, keep
// every window's point, marks and top line in step on all screens, mark the
// buffer changed, refuse VIEW buffers, record undo and feed the kill ring.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/records.h"

namespace kelva {

// The character that stands for a line break in text streams.
constexpr char LINE_BREAK = '\r';

// A new unlinked line with capacity and used length n; nullptr (and
// "%Out of memory") when memory runs out.
TextLine* line_alloc(std::int32_t n);
// Gives an unlinked line's storage back (line_free also unlinks it).
void line_release(TextLine* line);
// Unlinks and frees a line of the current buffer's ring, moving every
// position on it to the start of the next line.
void line_free(TextLine* line);
// The same for a line of any buffer.
void line_free_in(Buffer* buffer, TextLine* line);

void mark_changed(std::uint8_t redraw_flag);
int insert_chars(std::int32_t n, int c);
// Inserts the string at the point, every "\r" making a line break, as one
// change: each new line is built once at its final size, the windows are
// adjusted once and one undo record is made, so that a large text (a yank, a
// paste, a filter's output) costs time in proportion to its size. Other
// windows' points and marks at the point stay before the text; the current
// window's point ends after it. On failure (VIEW mode, no memory) nothing
// is inserted.
int insert_string(std::string_view s);
// The same for a text whose line breaks are given: `breaks` holds their
// offsets in the text, ascending (the bytes there are not inserted; a "\r"
// elsewhere is an ordinary character of its line), and `ends`, when not
// empty, the ending of each (LineEnd); otherwise each new line takes the
// ending of the line the text goes into.
int insert_text(std::string_view text, std::span<const std::uint32_t> breaks,
                std::span<const std::uint8_t> ends);
// Inserts the current kill as insert_string would, read straight from the
// kill ring.
int insert_kill();
int overwrite_char(int c);
int overwrite_string(std::string_view s);
int insert_newline();
// Deletes n characters forward (n < 0: backward) from the point. A deletion
// across lines is made in one pass, with one undo record holding the text.
int delete_chars(std::int32_t n, bool kill);
int delete_newline();
int append_line(Buffer* buffer, std::string_view text);
// The point's line cut to 127 characters.
std::string current_line_text();
int replace_current_line(std::string_view text);

// 1-based number of the line in the buffer; the header (end of buffer) is one
// more than the number of lines. Answers nearby queries without walking the
// buffer from its start.
std::int32_t line_number(Buffer* buffer, const TextLine* line);
// The line with that number (the header past the last line).
TextLine* line_at_number(Buffer* buffer, std::int32_t number);
// Tells the index that a mover went from one line to another `delta` lines
// further down (negative: up), so that it can follow the point.
void line_index_moved(Buffer* buffer, const TextLine* from, TextLine* to, std::int32_t delta);
// Must be called by code that relinks a buffer's ring other than through the
// primitives here (narrowing, for one), so that line numbers stay right.
void line_index_reset(Buffer* buffer);

// The buffer's text with "\n" after every line (for tests and listings).
std::string buffer_text(const Buffer* buffer);

}  // namespace kelva
