#include "core/arguments.h"

#include "core/prompts.h"
#include "core/runtime_seam.h"
#include "display/message.h"
#include "terminal/terminal.h"
#include "text/records.h"
#include "text/state.h"

namespace kelva {

bool from_command_line = false;

int next_command_line_argument(std::string& value, std::size_t size) {
    value.clear();
    int status = runtime_seam.read_argument(value, size);
    // The reader's promise, kept here for every caller's storage.
    if (size == 0)
        value.clear();
    else if (value.size() > size - 1)
        value.resize(size - 1);
    return status;
}

int read_argument(std::string_view prompt, std::string& destination, std::size_t size,
                  KeyCode terminator) {
    if (from_command_line) return next_command_line_argument(destination, size);
    if (discmd && !prompt.empty())
        message("%s", prompt);
    else
        move_cursor(term ? term->last_row : 0, 0);
    return read_reply(destination, size, terminator);
}

// The installed reader is wiring, not state: it stays.
void reset_argument_state() { from_command_line = false; }

const StateReset arguments_state_reset{Floor::CORE, "arguments", reset_argument_state};

}  // namespace kelva
