// How the lowest floors speak to the user without knowing the display: a
// primitive that fails reports a text, or refuses a change to a VIEW buffer,
// through hooks that the message line installs when it starts. Until then the
// reports go nowhere, which is what the model's own tests want.
#pragma once

#include <string_view>

namespace kelva {

// Shows a finished text (no format conversions) on the message line; forced
// shows it even while messages are switched off.
using ReportHook = void (*)(std::string_view text, bool forced);
extern ReportHook report_hook;
// Rings the terminal's bell.
extern void (*bell_hook)();

void report(std::string_view text);
void report_forced(std::string_view text);

// Beeps, says "[Key illegal in VIEW mode]" and returns FALSE: the answer to any
// change of a buffer in VIEW mode.
int refuse_in_view();

}  // namespace kelva
