// Buffers as a whole: the questions asked of the buffer list.
#pragma once

namespace kelva {

// TRUE if some buffer that is not invisible has unsaved changes.
int any_changed_buffer();

}  // namespace kelva
