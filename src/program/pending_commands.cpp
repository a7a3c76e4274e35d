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

PENDING_COMMAND(mouse_move, "mouse-move")
PENDING_COMMAND(mouse_move_down, "mouse-move-down")
PENDING_COMMAND(mouse_move_up, "mouse-move-up")
PENDING_COMMAND(mouse_region_down, "mouse-region-down")
PENDING_COMMAND(mouse_region_up, "mouse-region-up")
PENDING_COMMAND(mouse_resize_screen, "mouse-resize-screen")
PENDING_COMMAND(search_forward, "search-forward")
PENDING_COMMAND(search_reverse, "search-reverse")
PENDING_COMMAND(hunt_forward, "hunt-forward")
PENDING_COMMAND(hunt_backward, "hunt-backward")
PENDING_COMMAND(replace_string, "replace-string")
PENDING_COMMAND(query_replace_string, "query-replace-string")
PENDING_COMMAND(incremental_search, "incremental-search")
PENDING_COMMAND(reverse_incremental_search, "reverse-incremental-search")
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
