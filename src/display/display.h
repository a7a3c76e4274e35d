// The redisplay: brings the terminal up to date with the windows.
#pragma once

#include <string>

namespace kelva {

extern bool full_redraw;             // the next update redraws everything
extern bool timeflag;                // $timeflag: a clock on the mode lines
extern bool posflag;                 // $posflag: line and column on the mode lines
extern std::string mode_line_clock;  // the time last drawn on the mode lines, "HH:MM"

// Brings the terminal up to date; without force it gives way to typed-ahead keys.
int update(bool force);
// Marks every window's mode line for redrawing.
void redraw_mode_lines();

void reset_display_state();

}  // namespace kelva
