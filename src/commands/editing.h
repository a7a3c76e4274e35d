// Editing helpers that other subsystems call.
#pragma once

#include <string_view>

namespace kelva {

// A killing command starts a new kill unless the one before it killed too,
// and marks itself so that the next one appends.
void begin_kill();

// $softtab: when not 0, handle-tab inserts spaces to the next multiple of it.
extern int softtab;

// Replaces the text of the point's line (the old text goes to the kill ring
// as kill-to-end-of-line would put it there) and leaves the point at its start.
int replace_current_line(std::string_view text);

// Inserts a typed character (one byte, or the bytes of one UTF-8 character) n times with the
// effects of the buffer's modes: overwriting in OVER and REP modes, C mode's braces, "#" and fence
// flash, and the countdown of automatic saving. The command loop calls it for a printable key that
// is not bound.
int self_insert(std::string_view ch, int n);

// Commands.
int insert_space(int f, int n);
int delete_next_character(int f, int n);
int delete_previous_character(int f, int n);
int kill_to_end_of_line(int f, int n);
int newline(int f, int n);
int newline_and_indent(int f, int n);
int open_line(int f, int n);
int delete_blank_lines(int f, int n);
int transpose_characters(int f, int n);
int quote_character(int f, int n);
int buffer_position(int f, int n);
int clear_message_line(int f, int n);

}  // namespace kelva
