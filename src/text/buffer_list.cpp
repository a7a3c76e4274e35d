// Buffers as the user sees them: switching, deleting, naming and listing them. (placeholders until
// written)
#include "core/commands.h"
#include "display/message.h"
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

PENDING_COMMAND(delete_buffer, "delete-buffer")
PENDING_COMMAND(list_buffers, "list-buffers")
PENDING_COMMAND(name_buffer, "name-buffer")
PENDING_COMMAND(next_buffer, "next-buffer")
PENDING_COMMAND(pop_buffer, "pop-buffer")
PENDING_COMMAND(select_buffer, "select-buffer")
PENDING_COMMAND(unmark_buffer, "unmark-buffer")

}  // namespace kelva
