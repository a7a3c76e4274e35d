// Other programs run from the editor: an interactive shell, one shell
// command, a command whose output becomes the buffer "command", a command
// that filters the current buffer, and suspending the editor itself.
//
// A child gets the terminal as the editor found it: every mode the editor
// turned on is off, the line is cooked and the cursor waits on the last row;
// ^C and ^\ typed meanwhile go to the child, not to the editor. Afterwards
// the terminal is taken again, its size read anew and the screen redrawn in
// full. Text flows to and from a child through pipes only, so no work file
// is ever made, in the current directory or anywhere else.
#pragma once

#include <string_view>

namespace kelva {

// Runs the text with /bin/sh, the terminal handed over to it for the time it
// runs: TRUE when the shell's exit status is 0, else FALSE.
int run_shell_command(std::string_view command);

// Takes the terminal again after the editor was stopped and continued from
// outside, and redraws the screen: the terminal line's continue hook.
void resume_after_stop();

int i_shell(int f, int n);
int shell_command(int f, int n);
// The same operation as shell-command, under its other name.
int execute_program(int f, int n);
int pipe_command(int f, int n);
int filter_buffer(int f, int n);
// Sends the region through a shell command and puts the output in its place.
int filter_region(int f, int n);
int suspend_kelva(int f, int n);

}  // namespace kelva
