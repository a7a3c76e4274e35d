// Placeholders until this file is written.
#include "commands/regions.h"

#include <cstdint>
#include <string>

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

PENDING_COMMAND(kill_region, "kill-region")
PENDING_COMMAND(copy_region, "copy-region")
PENDING_COMMAND(case_region_lower, "case-region-lower")
PENDING_COMMAND(case_region_upper, "case-region-upper")
PENDING_COMMAND(narrow_to_region, "narrow-to-region")
PENDING_COMMAND(widen_from_region, "widen-from-region")
PENDING_COMMAND(indent_region, "indent-region")
PENDING_COMMAND(undent_region, "undent-region")

int get_region(Region&) {
    message("No mark set in this window");
    return FALSE;
}
std::int32_t region_lines() { return 0; }
std::string region_text() { return "ERROR"; }

}  // namespace kelva
