// Every command of the editor: int name(int f, int n), where f is nonzero when
// an argument was given and n is the argument (1 by default); each returns
// TRUE, FALSE or ABORT. The command table gives them their names; commands
// that have two names share one function.
#pragma once

namespace kelva {

// Command loop: leaving the editor, prefixes, arguments, keyboard macros.
int exit_kelva(int f, int n);
int quick_exit(int f, int n);
int begin_macro(int f, int n);
int end_macro(int f, int n);
int execute_macro(int f, int n);
int abort_command(int f, int n);
int meta_prefix(int f, int n);
int ctlx_prefix(int f, int n);
int universal_argument(int f, int n);
int nop(int f, int n);

// Key bindings.
int bind_to_key(int f, int n);
int macro_to_key(int f, int n);
int unbind_key(int f, int n);
int describe_key(int f, int n);
int describe_bindings(int f, int n);
int apropos(int f, int n);

// Text storage: kill ring, undo, buffers.
int yank(int f, int n);
int yank_pop(int f, int n);
int cycle_ring(int f, int n);
int delete_kill_ring(int f, int n);
int undo(int f, int n);
int delete_undos(int f, int n);
int list_undos(int f, int n);
int insert_space(int f, int n);
int delete_buffer(int f, int n);
int list_buffers(int f, int n);
int name_buffer(int f, int n);
int next_buffer(int f, int n);
int pop_buffer(int f, int n);
int select_buffer(int f, int n);
int unmark_buffer(int f, int n);

// Display: redisplay, windows, screens, mouse.
int update_screen(int f, int n);
int change_screen_column(int f, int n);
int change_screen_row(int f, int n);
int change_screen_size(int f, int n);
int change_screen_width(int f, int n);
int clear_and_redraw(int f, int n);
int delete_other_windows(int f, int n);
int delete_window(int f, int n);
int grow_window(int f, int n);
int move_window_down(int f, int n);
int move_window_up(int f, int n);
int next_window(int f, int n);
int previous_window(int f, int n);
int redraw_display(int f, int n);
int resize_window(int f, int n);
int restore_window(int f, int n);
int save_window(int f, int n);
int scroll_next_down(int f, int n);
int scroll_next_up(int f, int n);
int shrink_window(int f, int n);
int split_current_window(int f, int n);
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

// Movement and marks.
int backward_character(int f, int n);
int forward_character(int f, int n);
int beginning_of_line(int f, int n);
int end_of_line(int f, int n);
int beginning_of_file(int f, int n);
int end_of_file(int f, int n);
int next_line(int f, int n);
int previous_line(int f, int n);
int next_page(int f, int n);
int previous_page(int f, int n);
int next_paragraph(int f, int n);
int previous_paragraph(int f, int n);
int goto_line(int f, int n);
int set_mark(int f, int n);
int remove_mark(int f, int n);
int goto_mark(int f, int n);
int exchange_point_and_mark(int f, int n);

// Text editing: characters, lines, tabs, C mode, fences, modes and colours.
int delete_next_character(int f, int n);
int delete_previous_character(int f, int n);
int kill_to_end_of_line(int f, int n);
int newline(int f, int n);
int newline_and_indent(int f, int n);
int open_line(int f, int n);
int delete_blank_lines(int f, int n);
int transpose_characters(int f, int n);
int quote_character(int f, int n);
int handle_tab(int f, int n);
int detab_region(int f, int n);
int entab_region(int f, int n);
int trim_region(int f, int n);
int insert_string(int f, int n);
int overwrite_string(int f, int n);
int goto_matching_fence(int f, int n);
int buffer_position(int f, int n);
int add_mode(int f, int n);
int delete_mode(int f, int n);
int add_global_mode(int f, int n);
int delete_global_mode(int f, int n);
int clear_message_line(int f, int n);
int print(int f, int n);  // also named write-message

// Regions.
int kill_region(int f, int n);
int copy_region(int f, int n);
int case_region_lower(int f, int n);
int case_region_upper(int f, int n);
int indent_region(int f, int n);
int undent_region(int f, int n);
int narrow_to_region(int f, int n);
int widen_from_region(int f, int n);

// Words and paragraphs.
int next_word(int f, int n);
int previous_word(int f, int n);
int end_of_word(int f, int n);
int case_word_upper(int f, int n);
int case_word_lower(int f, int n);
int case_word_capitalize(int f, int n);
int delete_next_word(int f, int n);
int delete_previous_word(int f, int n);
int count_words(int f, int n);
int fill_paragraph(int f, int n);
int kill_paragraph(int f, int n);
int wrap_word(int f, int n);

// Search, replace and incremental search.
int search_forward(int f, int n);
int search_reverse(int f, int n);
int hunt_forward(int f, int n);
int hunt_backward(int f, int n);
int replace_string(int f, int n);
int query_replace_string(int f, int n);
int incremental_search(int f, int n);
int reverse_incremental_search(int f, int n);

// Abbreviations and tags.
int add_abbrev(int f, int n);
int delete_abbrev(int f, int n);
int define_abbrevs(int f, int n);
int describe_abbrevs(int f, int n);
int insert_abbrevs(int f, int n);
int kill_abbrevs(int f, int n);
int tag_word(int f, int n);
int re_tag_word(int f, int n);
int back_from_tag_word(int f, int n);

// Files and encryption.
int read_file(int f, int n);
int insert_file(int f, int n);
int find_file(int f, int n);
int view_file(int f, int n);
int write_file(int f, int n);
int append_file(int f, int n);
int save_file(int f, int n);
int change_file_name(int f, int n);
int show_files(int f, int n);
int set_encryption_key(int f, int n);

// Macro language: variables, functions, command lines, procedures.
int set(int f, int n);
int global(int f, int n);
int local(int f, int n);
int display(int f, int n);
int describe_variables(int f, int n);
int describe_functions(int f, int n);
int execute_command_line(int f, int n);
int execute_named_command(int f, int n);
int execute_buffer(int f, int n);
int execute_file(int f, int n);       // also named source
int execute_procedure(int f, int n);  // also named run
int store_procedure(int f, int n);

// Host services: shell, pipes and filters, suspending, help.
int shell_command(int f, int n);
int i_shell(int f, int n);
int pipe_command(int f, int n);
int filter_buffer(int f, int n);
int execute_program(int f, int n);
int suspend_kelva(int f, int n);
int help(int f, int n);

}  // namespace kelva
