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
