// How the lowest floors speak to the user without knowing the display: a
// primitive that fails reports a text, or refuses a change to a VIEW buffer,
// through the user seam (text/seams.h). Until it is installed the reports go
// nowhere, which is what the model's own tests want.
#pragma once

#include <string_view>

namespace kelva {

void report(std::string_view text);
void report_forced(std::string_view text);

// Beeps, says "[Key illegal in VIEW mode]" and returns FALSE: the answer to any
// change of a buffer in VIEW mode.
int refuse_in_view();

}  // namespace kelva
