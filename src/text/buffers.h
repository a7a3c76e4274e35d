// Buffers as a whole: emptying one, and the questions asked of the buffer list.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelva {

struct Buffer;

// The buffer of that name; if none and create is set, a new buffer in its
// sorted place with the given flags; otherwise (or out of memory) nullptr.
// Names longer than MAX_NAME characters are cut.
Buffer* find_buffer(std::string_view name, bool create, std::uint8_t flags);

// Counts the buffer names given up (by deleting or renaming a buffer): while
// it stays the same, a name once taken is still taken.
std::uint64_t buffer_names_released();

// Gives a buffer another name (unique: the caller has made sure).
void rename_buffer(Buffer* buffer, std::string_view name);

// Frees a buffer's lines, narrowing chains, parameters, undo stack and key,
// and the record itself. The caller unlinks it from buffer_list first.
void free_buffer_record(Buffer* buffer);

// TRUE if some buffer that is not invisible has unsaved changes.
int any_changed_buffer();

// Empties the buffer: its lines, saved point and marks, horizontal scroll and
// undo stack. A visible buffer with unsaved changes asks "Discard changes"
// first; any answer but yes is returned and nothing is cleared.
int clear_buffer(Buffer* buffer);

}  // namespace kelva
