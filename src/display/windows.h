// Windows and screens: the routines of the window layer that other subsystems use.
#pragma once

#include <string_view>

namespace kelva {

struct Buffer;
struct Screen;

// A new screen with one window showing the buffer, appended to screen_list;
// it does not become current. nullptr when memory runs out.
Screen* create_screen(std::string_view name, Buffer* buffer);

// Frees a screen and its windows (the caller unlinks it).
void free_screen_record(Screen* screen);

// Shows a buffer from its first line in VIEW mode: over the screen when
// $popflag is on and no window shows it, else in another window of the
// screen (splitting the only one); the current window stays current.
// FALSE when a needed split fails.
int popup_buffer(Buffer* buffer);

// Commands.
int split_current_window(int f, int n);

}  // namespace kelva
