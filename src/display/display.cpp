#include "display/display.h"

#include "text/records.h"

namespace kelva {

bool full_redraw = false;
bool timeflag = false;
bool posflag = false;
std::string mode_line_clock;

// The screen images and the physical update are not here yet: until they
// are, an update only settles the flags it would have consumed.
int update(bool /*force*/) {
    full_redraw = false;
    return 1;
}

void redraw_mode_lines() {
    for_each_window([](Window* w) { w->flags |= REDRAW_MODELINE; });
}

void reset_display_state() {
    full_redraw = false;
    timeflag = false;
    posflag = false;
    mode_line_clock.clear();
}

}  // namespace kelva
