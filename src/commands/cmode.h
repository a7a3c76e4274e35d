// The C-mode routines that typing and line breaks call.
#pragma once

namespace kelva {

// A line break that indents the new line like the last non-empty line, one
// step more after "{".
int c_newline();
// Inserts n copies of "}" (c), first lining an otherwise blank line up with
// the line of the matching "{".
int c_close_brace(int n, int c);
// Inserts "#", first pulling it to the left margin over leading blanks.
int c_pound();
// Shows the fence that the just-typed closing fence matches, if it is visible.
int flash_matching_fence(int closing);

// Commands.
int goto_matching_fence(int f, int n);

}  // namespace kelva
