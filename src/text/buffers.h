// Buffers as a whole: emptying one, and the questions asked of the buffer list.
#pragma once

namespace kelva {

struct Buffer;

// TRUE if some buffer that is not invisible has unsaved changes.
int any_changed_buffer();

// Empties the buffer: its lines, saved point and marks, horizontal scroll and
// undo stack. A visible buffer with unsaved changes asks "Discard changes"
// first; any answer but yes is returned and nothing is cleared.
int clear_buffer(Buffer* buffer);

}  // namespace kelva
