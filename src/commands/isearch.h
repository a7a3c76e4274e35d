// Incremental search: the pattern grows as it is typed and the point follows
// the match; backspace takes the last key back by replaying the others.
#pragma once

namespace kelva {

void reset_isearch_state();

// Commands.
int incremental_search(int f, int n);
int reverse_incremental_search(int f, int n);

}  // namespace kelva
