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

// Every command has its real definition now; the list is empty until a new
// one is named before it is built.
[[maybe_unused]] int command_not_available(const char* name) {
    if (term != nullptr) term->beep();
    message("[%s is not available yet]", name);
    return FALSE;
}

}  // namespace

#define PENDING_COMMAND(function, name) \
    int function(int, int) { return command_not_available(name); }

#undef PENDING_COMMAND

}  // namespace kelva
