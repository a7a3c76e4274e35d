// The debugger: while $debug is set, the procedure interpreter stops before
// each line it is about to run, shows it, and lets the user run it, step over
// it, evaluate or watch an expression, run other commands, stop debugging or
// abort the macro.
#pragma once

#include <string>
#include <string_view>

namespace kelva {

struct Buffer;

// "set %track " and the watched expression; empty when nothing is watched.
extern std::string watch_command;

// TRUE to run the line, FALSE to abort the macro. resume is set when the line
// is to run undebugged and debugging is to go on after it.
int debug_line(Buffer* buffer, std::string_view line, bool& resume);

void reset_debugger_state();

}  // namespace kelva
