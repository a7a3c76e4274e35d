// The welcome shown over the buffer area of an editor started without a
// file: drawn over the windows' rows on each update, never part of a buffer,
// and gone at the first key.
#pragma once

#include <string>
#include <vector>

namespace kelva {

extern bool firstscreen;  // $firstscreen: the welcome shown at start

// Shows the lines over the windows until the first key.
void show_first_screen(std::vector<std::string> lines);
bool first_screen_shown();
// Takes the welcome away; the windows are drawn again.
void end_first_screen();
// Draws the welcome over the rows rendered by this update.
void paint_first_screen();

}  // namespace kelva
