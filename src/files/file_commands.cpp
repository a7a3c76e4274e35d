// The file commands. (placeholders until written)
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

PENDING_COMMAND(quick_exit, "quick-exit")
PENDING_COMMAND(read_file, "read-file")
PENDING_COMMAND(insert_file, "insert-file")
PENDING_COMMAND(find_file, "find-file")
PENDING_COMMAND(view_file, "view-file")
PENDING_COMMAND(write_file, "write-file")
PENDING_COMMAND(append_file, "append-file")
PENDING_COMMAND(save_file, "save-file")
PENDING_COMMAND(change_file_name, "change-file-name")
PENDING_COMMAND(show_files, "show-files")

}  // namespace kelva
