// The commands that change and show the key bindings.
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

PENDING_COMMAND(bind_to_key, "bind-to-key")
PENDING_COMMAND(macro_to_key, "macro-to-key")
PENDING_COMMAND(unbind_key, "unbind-key")
PENDING_COMMAND(describe_key, "describe-key")
PENDING_COMMAND(describe_bindings, "describe-bindings")
PENDING_COMMAND(apropos, "apropos")

}  // namespace kelva
