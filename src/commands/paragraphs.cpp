// Placeholders until this file is written.
#include "commands/paragraphs.h"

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

PENDING_COMMAND(next_paragraph, "next-paragraph")
PENDING_COMMAND(previous_paragraph, "previous-paragraph")

std::string paralead = " \t";
std::string fmtlead;

}  // namespace kelva
