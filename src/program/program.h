// The program run: build the editor, run the command loop until a command
// asks to leave and the exit hook agrees, close the display.
#pragma once

namespace kelva {

class Terminal;

// Opens the terminal and builds the editor's first state; FALSE when the
// start-up failed (the exit value is then 1).
int start_editor(Terminal& terminal);
// Runs the command loop with the exit handshake: $exithook may cancel an exit
// by clearing GFLAG_EXIT in $gflags. Returns the exit status.
int run_until_exit();
// The whole run of the program on a terminal.
int run_program(Terminal& terminal, int argc, char** argv);
// What main does.
int program_main(int argc, char** argv);

}  // namespace kelva
