// The window commands that run other commands in another window.
#pragma once

namespace kelva {

int scroll_next_up(int f, int n);
int scroll_next_down(int f, int n);

}  // namespace kelva
