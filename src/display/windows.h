// Windows: the routines of the window layer that other subsystems use.
#pragma once

namespace kelva {

struct Buffer;

// Shows a buffer from its first line in VIEW mode: over the screen when
// $popflag is on and no window shows it, else in another window of the
// screen (splitting the only one); the current window stays current.
// FALSE when a needed split fails.
int popup_buffer(Buffer* buffer);

}  // namespace kelva
