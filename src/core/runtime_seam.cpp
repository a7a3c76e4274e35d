#include "core/runtime_seam.h"

#include "display/message.h"
#include "text/records.h"

namespace kelva {

namespace {

int procedures_cannot_run(Buffer* /*procedure*/) {
    message("%%Procedures can not be run");
    return FALSE;
}
int insert_nothing(std::string_view /*ch*/, int /*n*/) { return FALSE; }
void nothing_before_command() {}
bool no_line_break(CommandFunction /*command*/) { return false; }
int no_command_line(std::string& /*value*/, std::size_t /*size*/) { return FALSE; }

}  // namespace

RuntimeSeam runtime_seam{
    .run_procedure = procedures_cannot_run,
    .self_insert = insert_nothing,
    .prepare_command = nothing_before_command,
    .types_line_break = no_line_break,
    .read_argument = no_command_line,
};

}  // namespace kelva
