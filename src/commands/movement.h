// Movement state that other subsystems read and set.
#pragma once

#include <cstdint>

namespace kelva {

struct TextLine;

// $target: the display column that a run of line moves keeps.
extern std::int32_t goal_column;

// $overlap: lines a page move keeps from the page before.
extern int overlap;

// The offset at which the goal column falls in a line.
std::int32_t offset_for_goal(const TextLine* line);

void reset_movement_state();

}  // namespace kelva
