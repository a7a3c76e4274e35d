// Buffers as a whole: finding, naming, emptying and freeing them, and the
// questions asked of the buffer list.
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

// What empty_buffer did.
enum EmptyStatus {
    BUFFER_EMPTIED,  // the buffer is empty
    BUFFER_UNSAVED,  // it holds unsaved changes and was left as it was
};

// Whether emptying the buffer would give up changes the user has not saved:
// it is visible and changed.
bool holds_unsaved_changes(const Buffer* buffer);

// Empties the buffer: its lines, saved point and marks, horizontal scroll and
// undo stack. It never asks: a buffer that holds unsaved changes is emptied
// only when discard_changes is set, and otherwise left whole with
// BUFFER_UNSAVED, so that the caller can ask the user first (clear_buffer in
// core/buffer_clear.h does).
EmptyStatus empty_buffer(Buffer* buffer, bool discard_changes);

}  // namespace kelva
