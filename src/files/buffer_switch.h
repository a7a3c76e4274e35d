// Making a buffer current, deleting one, and finding the next one to show.
#pragma once

namespace kelva {

struct Buffer;

// Makes the buffer the current window's, running the exit-buffer hook before
// and the buffer hook after; a buffer whose file is still to be read is read
// now. TRUE.
int switch_buffer(Buffer* buffer);
// Deletes the buffer: TRUE, FALSE when it is shown or executing ("Buffer is
// being displayed", "%Can not kill an executing buffer"), or the status of
// the "Discard changes" question.
int destroy_buffer(Buffer* buffer);
// The first buffer after the current one in list order, wrapping, that is not
// invisible; nullptr when there is none besides the current one.
Buffer* next_visible_buffer();

}  // namespace kelva
