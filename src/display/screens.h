// Screens: named window layouts, each with its own windows, current window
// and terminal geometry. The first screen of screen_list is the current one;
// while it is current its live state is window_list, current_window and the
// Terminal's geometry, and its record is brought up to date when it stops
// being current.
#pragma once

#include <string_view>

namespace kelva {

struct Buffer;
struct Screen;

// A new screen with one window showing the buffer, appended to screen_list;
// it does not become current. nullptr when memory runs out.
Screen* create_screen(std::string_view name, Buffer* buffer);
// Frees a screen and its windows without touching their buffers (the caller
// unlinks it); for the editor's shutdown.
void free_screen_record(Screen* screen);

// The screen of that name, or nullptr.
Screen* find_screen(std::string_view name);
// Makes the screen current, moving it to the front of screen_list; with
// announce, says so. TRUE; FALSE for a null screen.
int select_screen(Screen* screen, bool announce);
// Draws the screen and every screen after it, back to front, and leaves the
// given screen current.
void redraw_screens(Screen* screen);
// Unlinks a screen that is not current, hands its windows back to their
// buffers and frees it.
void remove_screen(Screen* screen);
// The screen named like the buffer, made for it when there is none, is made
// current without announcement ($newscreen). FALSE when it cannot be made.
int show_buffer_on_own_screen(Buffer* buffer);

// The terminal changed size to rows x columns: the screens are fitted to it
// and everything is drawn again, a pop-up page and the message line included.
void terminal_resized(int rows, int columns);

// Commands.
int cycle_screens(int f, int n);
int list_screens(int f, int n);

}  // namespace kelva
