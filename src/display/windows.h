// Windows: the routines of the window layer that other subsystems use.
#pragma once

namespace kelva {

struct Buffer;

// Shows a buffer in another window (or over the screen when $popflag is on),
// in VIEW mode; the current window stays current.
int popup_buffer(Buffer* buffer);

}  // namespace kelva
