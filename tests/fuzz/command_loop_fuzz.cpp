// Any sequence of keys, run through the real command loop on a small buffer:
// nothing may crash, and undo must give back the text it started from.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/search.h"
#include "commands/undo_commands.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace {

using namespace kelva;

struct OutOfKeys {};

class FuzzTerminal : public NullTerminal {
public:
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t next = 0;
    int universal_keys = 0;
    int digits = 0;

    int get_char() override {
        if (next >= size) throw OutOfKeys{};
        int c = data[next++];
        // Keep numeric arguments small, so that one input cannot ask for a
        // billion insertions or plays of the keyboard macro.
        if (c == 0x15 && ++universal_keys > 2) c = 'u';
        if (c >= '0' && c <= '9' && ++digits > 2) c = 'd';
        return c;
    }
    int typeahead() override { return next < size; }
};

// Run before every command: ends an input whose text has grown so large that
// yanking it over and over would only measure the machine.
int stop_when_too_large(int, int) {
    std::size_t size = 0;
    for (TextLine* lp = current_buffer->first_line(); lp != current_buffer->header; lp = lp->next)
        size += static_cast<std::size_t>(lp->used) + 1;
    if (size > 4000) throw OutOfKeys{};
    return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzTerminal terminal;
    terminal.data = data;
    terminal.size = size;
    terminal.next = 0;
    terminal.universal_keys = 0;
    terminal.digits = 0;
    shutdown_editor();
    start_editor(terminal);
    for (const char* line : {"first line", "", "\tindented", "last"})
        append_line(current_buffer, line);
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    cmdhook = KeyBinding{0, BIND_COMMAND, stop_when_too_large, nullptr};
    // A MAGIC pattern whose matching explodes stops at the first look at the
    // keyboard, as if the abort key had been typed.
    scan_interrupted = [] { return true; };
    // Random keys must not write files or run programs wherever the fuzzer
    // happens to run: the file and shell commands refuse in restricted mode.
    restricted_mode = true;
    // Nor stop the fuzzer: suspending the editor stops its process.
    std::signal(SIGTSTP, SIG_IGN);
    // Giving up the history on purpose would end the comparison below.
    unbind_code(text_to_key("M-^U"));
    // So would deleting the buffer and making another of the same name.
    unbind_code(text_to_key("^XK"));
    std::string original = buffer_text(current_buffer);
    try {
        run_until_exit();
    } catch (const OutOfKeys&) {
    }
    // Undo everything that is left on the stack: the text must come back.
    current_buffer->modes &= ~MODE_VIEW;
    while (current_buffer->undo_top != nullptr)
        if (undo(TRUE, 1) != TRUE) break;
    if (current_buffer->undo_top == nullptr && current_buffer->undo_count == 0 &&
        buffer_text(current_buffer) != original && current_buffer->name == "main")
        std::abort();
    return 0;
}
