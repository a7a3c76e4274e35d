// Handing the terminal to a child and taking it back: the child gets the
// terminal as the editor found it, and afterwards the editor takes it again,
// reads its size anew and redraws the screen in full.
#pragma once

#include <cstdint>

#include "terminal/terminal.h"

namespace kelva {

// What the editor held when it gave the terminal away.
struct Handover {
    struct Geometry {
        std::int16_t max_last_row, last_row, max_cols, cols, row_origin, col_origin;
    };
    bool line_was_raw = false;  // the terminal line was in raw mode
    bool was_foreground = false;
    Geometry geometry{};
};

Handover::Geometry geometry_of(const Terminal& t);

// Flushes the journal, clears the last row and closes the terminal.
Handover give_terminal_away();
// Takes the terminal back in the state the handover recorded, fits the
// screens to its size and redraws them.
void take_terminal_back(const Handover& h);
// "[End]" and one key, so that the user can read what the child wrote.
void wait_for_key(const Handover& h);

}  // namespace kelva
