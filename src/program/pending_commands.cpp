// Stand-ins for the commands whose subsystems are still being written: each
// beeps and says so, and fails. A command leaves this list when its real
// definition lands in its subsystem.
#include "program/pending_commands.h"

#include "display/message.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/records.h"

namespace kelva {

namespace {

int command_not_available(const char* name) {
    if (term != nullptr) term->beep();
    message("[%s is not available yet]", name);
    return FALSE;
}

}  // namespace

#define PENDING_COMMAND(function, name) \
    int function(int, int) { return command_not_available(name); }

PENDING_COMMAND(change_screen_column, "change-screen-column")
PENDING_COMMAND(change_screen_row, "change-screen-row")
PENDING_COMMAND(change_screen_size, "change-screen-size")
PENDING_COMMAND(change_screen_width, "change-screen-width")
PENDING_COMMAND(delete_other_windows, "delete-other-windows")
PENDING_COMMAND(delete_window, "delete-window")
PENDING_COMMAND(grow_window, "grow-window")
PENDING_COMMAND(move_window_down, "move-window-down")
PENDING_COMMAND(move_window_up, "move-window-up")
PENDING_COMMAND(next_window, "next-window")
PENDING_COMMAND(previous_window, "previous-window")
PENDING_COMMAND(resize_window, "resize-window")
PENDING_COMMAND(restore_window, "restore-window")
PENDING_COMMAND(save_window, "save-window")
PENDING_COMMAND(scroll_next_down, "scroll-next-down")
PENDING_COMMAND(scroll_next_up, "scroll-next-up")
PENDING_COMMAND(shrink_window, "shrink-window")
PENDING_COMMAND(split_current_window, "split-current-window")
PENDING_COMMAND(cycle_screens, "cycle-screens")
PENDING_COMMAND(delete_screen, "delete-screen")
PENDING_COMMAND(find_screen, "find-screen")
PENDING_COMMAND(list_screens, "list-screens")
PENDING_COMMAND(rename_screen, "rename-screen")
PENDING_COMMAND(mouse_move, "mouse-move")
PENDING_COMMAND(mouse_move_down, "mouse-move-down")
PENDING_COMMAND(mouse_move_up, "mouse-move-up")
PENDING_COMMAND(mouse_region_down, "mouse-region-down")
PENDING_COMMAND(mouse_region_up, "mouse-region-up")
PENDING_COMMAND(mouse_resize_screen, "mouse-resize-screen")
PENDING_COMMAND(add_abbrev, "add-abbrev")
PENDING_COMMAND(delete_abbrev, "delete-abbrev")
PENDING_COMMAND(define_abbrevs, "define-abbrevs")
PENDING_COMMAND(describe_abbrevs, "describe-abbrevs")
PENDING_COMMAND(insert_abbrevs, "insert-abbrevs")
PENDING_COMMAND(kill_abbrevs, "kill-abbrevs")
PENDING_COMMAND(tag_word, "tag-word")
PENDING_COMMAND(re_tag_word, "re-tag-word")
PENDING_COMMAND(back_from_tag_word, "back-from-tag-word")
PENDING_COMMAND(set_encryption_key, "set-encryption-key")
PENDING_COMMAND(set, "set")
PENDING_COMMAND(global, "global")
PENDING_COMMAND(local, "local")
PENDING_COMMAND(display, "display")
PENDING_COMMAND(describe_variables, "describe-variables")
PENDING_COMMAND(describe_functions, "describe-functions")
PENDING_COMMAND(execute_command_line, "execute-command-line")
PENDING_COMMAND(execute_named_command, "execute-named-command")
PENDING_COMMAND(execute_buffer, "execute-buffer")
PENDING_COMMAND(execute_file, "execute-file")
PENDING_COMMAND(execute_procedure, "execute-procedure")
PENDING_COMMAND(store_procedure, "store-procedure")
PENDING_COMMAND(shell_command, "shell-command")
PENDING_COMMAND(i_shell, "i-shell")
PENDING_COMMAND(pipe_command, "pipe-command")
PENDING_COMMAND(filter_buffer, "filter-buffer")
PENDING_COMMAND(execute_program, "execute-program")
PENDING_COMMAND(suspend_kelva, "suspend-kelva")
PENDING_COMMAND(help, "help")

#undef PENDING_COMMAND

}  // namespace kelva
