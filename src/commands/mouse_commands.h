// The mouse: presses, drags and releases over text, mode lines, the message
// line and the corners of a screen, and the wheel. Each command reads the
// pointer's terminal position from $xpos and $ypos, which the key reader
// set for the mouse key that runs it.
#pragma once

namespace kelva {

extern bool diagflag;  // $diagflag: a drag may move rows and columns at once

void reset_mouse_state();

// Commands.
int mouse_move_down(int f, int n);
int mouse_move_up(int f, int n);
int mouse_move(int f, int n);
int mouse_region_down(int f, int n);
int mouse_region_up(int f, int n);
int mouse_resize_screen(int f, int n);
// The wheel: scroll the window under the pointer three lines.
int mouse_scroll_up(int f, int n);
int mouse_scroll_down(int f, int n);

}  // namespace kelva
