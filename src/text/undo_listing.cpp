// The listing of a buffer's undo records.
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

PENDING_COMMAND(list_undos, "list-undos")

}  // namespace kelva
