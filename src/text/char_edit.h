// Editing by character at the point: the counts the primitives take for a
// number of characters, and replacing one character by another, so that the
// commands never split a character of several bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelva {

// The count delete_chars takes for n characters after the point (n > 0) or
// before it (n < 0): bytes within lines, one for each line break. Characters
// past either end of the buffer count one each, so that the deletion fails
// there as it would have.
std::int64_t char_span(std::int64_t n);

// Replaces the character at the point (not a line end) by the text, with
// exact undo records, and leaves the point after the new text. A character
// of the same length is changed in place byte by byte; another length takes
// a deletion and an insertion.
int replace_char_at_point(std::string_view replacement);

// Overwrites character by character: each character of s replaces the one at
// the point (a tab is kept until its last column is reached), "\r" breaks the
// line, and past the line's end s is inserted.
int overwrite_text(std::string_view s);

}  // namespace kelva
