#include "display/display.h"

#include "core/commands.h"
#include "terminal/terminal.h"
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

int vt_init() {
    term->open();
    term->key_open();
    return 1;
}

void vt_tidy() {
    term->key_close();
    term->close();
}

int pop_buffer(Buffer*) { return 1; }

void redraw_all_windows() {
    for_each_window([](Window* w) { w->flags |= REDRAW_ALL | REDRAW_MODELINE; });
}

void sync_screen_geometry() {}

int update_screen(int, int) { return update(true); }
int clear_and_redraw(int, int) { return 1; }
int redraw_display(int, int) { return 1; }

void reset_display_state() {
    full_redraw = false;
    timeflag = false;
    posflag = false;
    mode_line_clock.clear();
}

}  // namespace kelva
