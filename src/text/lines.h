// The line editing primitives: the only code that changes the text of a
// buffer. They act at the point of current_window in current_buffer, refuse
// VIEW buffers, feed the kill ring, and tell every change to the change seam
// of text/changes.h, whose stages keep every window's point, marks and top
// line in step on all screens, record undo, and tell the journal, the syntax
// states and the redraw flags.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/changes.h"
#include "text/records.h"

namespace kelva {

// The character that stands for a line break in text streams.
constexpr char LINE_BREAK = '\r';

// A new unlinked line with capacity and used length n; nullptr (and
// "%Out of memory") when memory runs out.
TextLine* line_alloc(std::int32_t n);
// The same holding the text, with the ending (a LineEnd): lines made so are
// put into a buffer only by insert_lines, append_lines or append_made_line.
TextLine* line_alloc_text(std::string_view text, std::uint8_t end = END_LF);
// Gives the storage of a line that was made but never put into a buffer
// back; a line in a ring is refused ("bug: line_release of a linked line"):
// it leaves a buffer only through the primitives.
void line_release(TextLine* line);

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
// Gives the current buffer's last line the ending end (a LineEnd), told to
// the journal like every other change; undo uses it to take back the line
// end that text put after a last line without one.
void set_last_line_end(std::uint8_t end);
// Inserts whole lines made by line_alloc_text before the line `before` of the
// current buffer as one change (a file inserted, a filter's output), taking
// them (the vector is emptied): told to the change listener as the block it
// is and recorded for undo, so that the journal and undo see it as they see
// a yank. Positions on `before` stay on it. At the end of the buffer the
// last new line takes the old last line's ending (so a buffer that ended
// without one still does), and the old last line takes one if it had none.
int insert_lines(TextLine* before, std::vector<TextLine*>& lines);

// Filling a buffer that is not being edited (an emptied buffer read from its
// file, a listing, a pop-up, a procedure, a journal's snapshot): the lines
// become its text as it starts, so nothing is marked changed, recorded for
// undo or told to the change listener, and no window moves; a saved point at
// the end of the buffer moves to the new line. Failure to allocate is FALSE.
int append_line(Buffer* buffer, std::string_view text);
// The same with the line's own ending.
int append_line(Buffer* buffer, std::string_view text, std::uint8_t end);
// The same for a line made by line_alloc_text, or for all of them (the vector
// is emptied).
void append_made_line(Buffer* buffer, TextLine* line);
void append_lines(Buffer* buffer, std::vector<TextLine*>& lines);

// Narrowing: the lines before `first` and from `after` on (the header: none)
// are cut off into the buffer's narrow_top and narrow_bottom chains.
void narrow_lines(Buffer* buffer, TextLine* first, TextLine* after);
// Links the cut-off chains back; the number of lines that were above.
std::int32_t widen_lines(Buffer* buffer);

// How replace_in_line records the characters it replaces: one record for
// each, or one for the run from the first changed to the last.
enum class ReplaceUndo : std::uint8_t { EACH_CHARACTER, ONE_RUN };
// Replaces as many characters of the current buffer's line, from the offset
// on, by the text, in place (case changes, transposition); positions stay.
// FALSE when the text runs past the line's end.
int replace_in_line(TextLine* line, std::int32_t offset, std::string_view text, ReplaceUndo how);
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
// Forgets what the index knows of the buffer (the lines are relinked in bulk),
// so that line numbers stay right.
void line_index_reset(Buffer* buffer);

// The buffer's text with "\n" after every line (for tests and listings).
std::string buffer_text(const Buffer* buffer);

}  // namespace kelva
