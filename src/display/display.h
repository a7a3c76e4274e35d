// The redisplay: brings the terminal up to date with the windows.
#pragma once

#include <string>

namespace kelva {

extern bool full_redraw;             // the next update redraws everything
extern bool timeflag;                // $timeflag: a clock on the mode lines
extern bool posflag;                 // $posflag: line and column on the mode lines
extern std::string mode_line_clock;  // the time last drawn on the mode lines, "HH:MM"

struct Buffer;

// Opens the terminal and its keyboard and sets up the screen images.
int vt_init();
// Erases the message line, leaves the cursor on it and closes the terminal.
void vt_tidy();
// Shows a buffer over the screen page by page.
int pop_buffer(Buffer* buffer);
// Marks every window of the current screen for a full redraw.
void redraw_all_windows();
// Makes the terminal geometry the current screen's, redrawing everything if it changed.
void sync_screen_geometry();

// Brings the terminal up to date; without force it gives way to typed-ahead keys.
int update(bool force);
// Marks every window's mode line for redrawing.
void redraw_mode_lines();

void reset_display_state();

}  // namespace kelva
