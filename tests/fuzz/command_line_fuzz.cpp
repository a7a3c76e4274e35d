// Arbitrary macro text executed in restricted mode from a scratch directory:
// nothing may crash, hang or leak. An input whose first byte is even is run
// one command line per line; an odd one is a command file, run as a buffer
// with its directives, procedures and loops. Every key a command or function
// asks for is the abort key, which also stops a loop that never ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/command_loop.h"
#include "macro/command_lines.h"
#include "macro/procedures.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"

namespace {

using namespace kelva;

class AbortingTerminal : public NullTerminal {
public:
    int get_char() override { return 7; }
    // Always a key waiting: a running macro looks for the abort key.
    int typeahead() override { return 1; }
};

// Memory the editor may take for one input: past it every allocation fails,
// which is how a count of a million newlines comes to an end.
constexpr std::size_t MEMORY_BUDGET = 32 << 20;
std::size_t memory_used = 0;

bool over_budget(std::size_t size) {
    memory_used += size;
    return memory_used > MEMORY_BUDGET;
}

void enter_scratch_directory() {
    static bool done = false;
    if (done) return;
    done = true;
    char name[] = "/tmp/kelva-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr || ::chdir(name) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AbortingTerminal terminal;
    enter_scratch_directory();
    // Long literal counts would only measure the machine.
    std::string text(reinterpret_cast<const char*>(data), size);
    int digits = 0;
    for (char& c : text) {
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > 2) c = 'd';
    }

    shutdown_editor();
    start_editor(terminal);
    restricted_mode = true;
    for (const char* line : {"first line", "", "\tindented", "last"})
        append_line(current_buffer, line);
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;

    memory_used = 0;
    memory_fault = over_budget;
    const bool as_file = !text.empty() && (text[0] & 1) != 0;
    std::string_view rest = text;
    Buffer* file = as_file ? find_buffer("[fuzz]", true, BUF_INVISIBLE) : nullptr;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        if (file != nullptr) {
            append_line(file, line);
        } else {
            skip_level = 0;
            run_command_line(line);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (file != nullptr) run_procedure(file);
    memory_fault = nullptr;
    return 0;
}
