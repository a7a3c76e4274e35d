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

// Commands.
int backward_character(int f, int n);
int forward_character(int f, int n);
int beginning_of_line(int f, int n);
int end_of_line(int f, int n);
int beginning_of_file(int f, int n);
int end_of_file(int f, int n);
int next_line(int f, int n);
int previous_line(int f, int n);
// By screen rows: within a wrapped line, and from one line to the next.
int next_row(int f, int n);
int previous_row(int f, int n);
int next_page(int f, int n);
int previous_page(int f, int n);
int goto_line(int f, int n);
int set_mark(int f, int n);
int remove_mark(int f, int n);
int goto_mark(int f, int n);
int exchange_point_and_mark(int f, int n);

}  // namespace kelva
