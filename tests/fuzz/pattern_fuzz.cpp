// A search pattern and a text from the input, searched both ways in MAGIC
// mode: nothing may crash or hang, and every match must lie inside the text.
//
// Input: one byte of flags (1: EXACT mode, 2: start at the end, 4: count 2),
// one byte for the pattern's length, the pattern, then the text, whose line
// feeds end its lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "commands/patterns.h"
#include "commands/search.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/lines.h"
#include "text/records.h"

namespace {

using namespace kelva;

// Stops a match whose work explodes at its first look at the keyboard.
bool stop_at_once() { return true; }

void check(bool ok) {
    if (!ok) std::abort();
}

void check_position(const std::set<const TextLine*>& lines, const TextLine* line,
                    std::int32_t offset) {
    check(line != nullptr && lines.count(line) == 1);
    check(offset >= 0 && offset <= line->used);
}

void check_state(std::size_t text_size) {
    std::set<const TextLine*> lines;
    for (const TextLine* lp = current_buffer->header->next;; lp = lp->next) {
        lines.insert(lp);
        if (lp == current_buffer->header) break;
    }
    const Window* w = current_window;
    check_position(lines, w->point_line, w->point_offset);
    check_position(lines, w->mark_line[10], w->mark_offset[10]);
    check_position(lines, w->mark_line[11], w->mark_offset[11]);
    check(last_match.length >= 0 && static_cast<std::size_t>(last_match.length) <= text_size + 1);
    check(match_text().size() == static_cast<std::size_t>(last_match.length));
    for (int g = 1; g <= MAX_GROUPS; ++g)
        check(group_text(g).size() <= static_cast<std::size_t>(last_match.length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NullTerminal terminal;
    if (size < 2) return 0;
    const int flags = data[0];
    const std::size_t pattern_length = std::min<std::size_t>(data[1] % 160, size - 2);
    const std::string pattern(reinterpret_cast<const char*>(data + 2), pattern_length);
    const std::string text(reinterpret_cast<const char*>(data + 2 + pattern_length),
                           size - 2 - pattern_length);

    shutdown_editor();
    start_editor(terminal);
    scan_interrupted = stop_at_once;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        append_line(current_buffer, std::string_view(text).substr(start, nl - start));
    if (start < text.size()) append_line(current_buffer, std::string_view(text).substr(start));
    current_buffer->modes |= MODE_MAGIC | ((flags & 1) ? MODE_EXACT : 0);
    current_window->point_line =
        (flags & 2) ? current_buffer->header : current_buffer->first_line();
    current_window->point_offset = 0;

    set_search_text(pattern);
    check(search_text().size() <= MAX_PATTERN);
    const int count = (flags & 4) ? 2 : 1;
    for (int round = 0; round < 2; ++round) {
        int status =
            (flags & 2) != (round == 1) ? hunt_backward(FALSE, count) : hunt_forward(FALSE, count);
        if (status == TRUE) check_state(text.size());
    }
    shutdown_editor();
    return 0;
}
