// The kill-ring commands.
#pragma once

namespace kelva {

int yank(int f, int n);
int yank_pop(int f, int n);
int cycle_ring(int f, int n);
int delete_kill_ring(int f, int n);

}  // namespace kelva
