// Emptying a buffer with the user's consent: the model empties a buffer only
// when told to give its unsaved changes up, and this is where the user is
// asked whether to.
#pragma once

namespace kelva {

struct Buffer;

// Empties the buffer (text/buffers.h). A visible buffer with unsaved changes
// asks "Discard changes" first; any answer but yes is returned and nothing is
// cleared. TRUE when the buffer is empty.
int clear_buffer(Buffer* buffer);

}  // namespace kelva
