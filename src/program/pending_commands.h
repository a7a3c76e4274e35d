// Stand-ins for the commands whose subsystems are still being written: each
// beeps, says so and fails. A command leaves this list when its real
// definition lands in its subsystem, and its declaration moves to that
// subsystem's header.
#pragma once

namespace kelva {

int execute_buffer(int f, int n);
int execute_file(int f, int n);
int execute_procedure(int f, int n);
int store_procedure(int f, int n);
int shell_command(int f, int n);
int i_shell(int f, int n);
int pipe_command(int f, int n);
int filter_buffer(int f, int n);
int execute_program(int f, int n);
int suspend_kelva(int f, int n);
int help(int f, int n);

}  // namespace kelva
