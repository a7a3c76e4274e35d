/*
 * Shows the help text in a split window, reusing the buffer that holds it or else reading the file
 * that find_on_path locates outside HOME.
 */
#include "host/help.h"

#include <optional>
#include <string>

#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/file_commands.h"
#include "files/search_path.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {

int help(int /*f*/, int /*n*/) {
    // Once read, the help stays in its invisible buffer.
    Buffer* loaded = find_buffer(HELP_FILE, false, 0);
    std::optional<std::string> path;
    if (loaded == nullptr) {
        path = find_on_path(HELP_FILE, false);
        if (!path) {
            message("[Help file is not online]");
            return FALSE;
        }
    }
    // The split waits until the text is known to be loaded or its file found, so a missing help
    // file leaves the windows as they were.
    if (split_current_window(FALSE, 1) != TRUE) return FALSE;
    if (loaded != nullptr) {
        switch_buffer(loaded);
    } else if (get_file(*path, false) != TRUE) {
        return FALSE;
    }
    Buffer* b = current_window->buffer;
    b->modes |= MODE_VIEW;
    b->flags |= BUF_INVISIBLE;
    redraw_mode_lines();
    return TRUE;
}

}  // namespace kelva
