// Stand-ins for the commands whose subsystems are still being written: each
// beeps, says so and fails. A command leaves this list when its real
// definition lands in its subsystem, and its declaration moves to that
// subsystem's header.
#pragma once

namespace kelva {

int mouse_move(int f, int n);
int mouse_move_down(int f, int n);
int mouse_move_up(int f, int n);
int mouse_region_down(int f, int n);
int mouse_region_up(int f, int n);
int mouse_resize_screen(int f, int n);
int search_forward(int f, int n);
int search_reverse(int f, int n);
int hunt_forward(int f, int n);
int hunt_backward(int f, int n);
int replace_string(int f, int n);
int query_replace_string(int f, int n);
int incremental_search(int f, int n);
int reverse_incremental_search(int f, int n);
int set_encryption_key(int f, int n);
int set(int f, int n);
int global(int f, int n);
int local(int f, int n);
int display(int f, int n);
int describe_variables(int f, int n);
int describe_functions(int f, int n);
int execute_command_line(int f, int n);
int execute_named_command(int f, int n);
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
