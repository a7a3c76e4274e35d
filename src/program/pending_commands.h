// Stand-ins for the commands whose subsystems are still being written: each
// beeps, says so and fails. A command leaves this list when its real
// definition lands in its subsystem, and its declaration moves to that
// subsystem's header.
#pragma once

namespace kelva {

int change_screen_column(int f, int n);
int change_screen_row(int f, int n);
int change_screen_size(int f, int n);
int change_screen_width(int f, int n);
int delete_other_windows(int f, int n);
int delete_window(int f, int n);
int grow_window(int f, int n);
int move_window_down(int f, int n);
int move_window_up(int f, int n);
int next_window(int f, int n);
int previous_window(int f, int n);
int resize_window(int f, int n);
int restore_window(int f, int n);
int save_window(int f, int n);
int scroll_next_down(int f, int n);
int scroll_next_up(int f, int n);
int shrink_window(int f, int n);
int cycle_screens(int f, int n);
int delete_screen(int f, int n);
int find_screen(int f, int n);
int list_screens(int f, int n);
int rename_screen(int f, int n);
int mouse_move(int f, int n);
int mouse_move_down(int f, int n);
int mouse_move_up(int f, int n);
int mouse_region_down(int f, int n);
int mouse_region_up(int f, int n);
int mouse_resize_screen(int f, int n);
int add_abbrev(int f, int n);
int delete_abbrev(int f, int n);
int define_abbrevs(int f, int n);
int describe_abbrevs(int f, int n);
int insert_abbrevs(int f, int n);
int kill_abbrevs(int f, int n);
int tag_word(int f, int n);
int re_tag_word(int f, int n);
int back_from_tag_word(int f, int n);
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
