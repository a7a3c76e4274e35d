#include "commands/match_finder.h"

#include <cstdint>
#include <vector>

#include "commands/patterns.h"
#include "commands/search.h"
#include "core/command_loop.h"
#include "display/match_layers.h"
#include "display/windows.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool incremental_search_running = false;

namespace {

bool matches_showing() {
    return incremental_search_running ||
           (last_command_flags & (CMD_SEARCH | CMD_SHOWS_MATCHES)) != 0;
}

bool never_interrupted() { return false; }

// Matches the search pattern at every character of the line, in the window's
// buffer and with its modes, leaving the state of the last search as it was.
void find_line_matches(const Window& w, const TextLine* line, std::vector<ByteSpan>& out) {
    const SearchPattern& sp = search_pattern;
    if (sp.text.empty() || w.buffer == nullptr) return;
    const bool magic = sp.has_metacharacters && w.buffer->has_mode(MODE_MAGIC);
    if (magic && sp.compiled_forward.empty()) return;

    Buffer* const saved_buffer = current_buffer;
    const MatchState saved_match = last_match;
    const std::uint32_t saved_groups = match_groups_seen;
    const ScanInterruptCheck saved_check = scan_interrupted;
    current_buffer = w.buffer;
    scan_interrupted = never_interrupted;

    // The scan reads the line through positions that are not const.
    TextLine* const lp = const_cast<TextLine*>(line);
    const std::int32_t used = lp->used;
    for (std::int32_t off = 0; off <= used;) {
        ScanPosition p{lp, off};
        std::int32_t length = 0;
        if (magic) {
            if (match_here(sp.compiled_forward.data(), FORWARD, p, length) != TRUE) length = 0;
        } else {
            length = compare_text(sp.text, p, FORWARD);
        }
        if (length > 0) {
            const std::int32_t end = p.line == lp ? p.offset : used + 1;
            out.push_back(ByteSpan{off, end});
            if (end > used) break;
            off = end;
            continue;
        }
        ++off;
        if (utf8_mode)
            while (off < used && (lp->at(off) & 0xC0) == 0x80) ++off;
    }

    scan_interrupted = saved_check;
    match_groups_seen = saved_groups;
    last_match = saved_match;
    current_buffer = saved_buffer;
}

// The search engine tells the match layer what to show from the start.
const bool source_installed = [] {
    search_match_source.showing = matches_showing;
    search_match_source.find = find_line_matches;
    return true;
}();

void reset_match_finder_state() { incremental_search_running = false; }

const StateReset match_finder_state_reset{Floor::COMMANDS, "match finder",
                                          reset_match_finder_state};

}  // namespace

}  // namespace kelva
