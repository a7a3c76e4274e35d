#include "terminal/terminal.h"

namespace kelva {

Terminal* term = nullptr;

namespace {
bool mouse_flag = true;
}

bool mouse_reporting() { return mouse_flag; }

// With no terminal set, the choice is only remembered.
void set_mouse_reporting(bool on) {
    mouse_flag = on;
    if (term != nullptr) term->set_mouse(on);
}

}  // namespace kelva
