// The keys of one search are kept so that backspace can undo the last of
// them: the search starts over from where it began and the remaining keys are
// replayed through the same loop, without redisplay in between. Matching is
// literal, with the search engine's case folding, except in REGEX mode, where
// the typed text is a regular expression looked for anew after each key.
#include "commands/isearch.h"

#include <array>
#include <string>

#include "commands/editing.h"
#include "commands/match_finder.h"
#include "commands/patterns.h"
#include "commands/search.h"
#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/hint_line.h"
#include "display/message.h"
#include "terminal/terminal.h"
#include "text/chars.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

namespace {

constexpr std::size_t MAX_KEYS = 256;
constexpr int ECHO_LIMIT = 64;
constexpr int TAB = 9;
constexpr int CARRIAGE_RETURN = 13;

struct IncrementalSearch {
    std::array<KeyCode, MAX_KEYS> keys{};  // ended by a 0
    std::size_t count = 0;
    int replay = -1;  // the next key to replay, -1 while reading the keyboard
    std::string saved_pattern;
    ScanPosition start;
    // Where the command found the point: an aborted search goes back there.
    ScanPosition origin;
    int start_direction = FORWARD;
};

IncrementalSearch isearch;

void beep() {
    if (term != nullptr) term->beep();
}

int message_row() { return term != nullptr ? term->last_row : 0; }

CommandFunction bound_command(KeyCode k) {
    const KeyBinding* b = find_binding(k);
    return b != nullptr && b->kind == BIND_COMMAND ? b->command : nullptr;
}

KeyCode next_search_key() {
    IncrementalSearch& s = isearch;
    if (s.replay >= 0) {
        KeyCode k = s.keys[static_cast<std::size_t>(s.replay++)];
        if (k != 0) return k;
        s.replay = -1;
    }
    update(false);
    if (posflag) redraw_mode_lines();
    if (s.count >= MAX_KEYS - 1) {
        message("? command too long");
        return isterm;
    }
    KeyCode k = read_key();
    if (k == isterm) return k;
    CommandFunction fn = bound_command(k);
    if (fn == meta_prefix || fn == ctlx_prefix) {
        KeyCode next = read_key();
        k = (next & ~0xFF) | to_upper(next & 0xFF) | (fn == meta_prefix ? KEY_META : KEY_CTLX);
    }
    s.keys[s.count++] = k;
    s.keys[s.count] = 0;
    return k;
}

void set_point(const ScanPosition& p) {
    current_window->point_line = p.line;
    current_window->point_offset = p.offset;
    current_window->flags |= REDRAW_CURSOR;
}

// In REGEX mode a pattern still being typed may not compile yet: that is a
// failed search, told by a beep and not by the reason.
int search_regex(int direction) {
    if (!regex_pattern_compiles()) return FALSE;
    return find_regex_match(direction, direction == FORWARD, 1);
}

int search_again(int direction) {
    build_skip_tables();
    if (regex_mode()) {
        int status = search_regex(direction);
        if (status == FALSE) beep();
        return status;
    }
    int status = direction == FORWARD
                     ? find_match(search_pattern.plain_forward.data(), FORWARD, true, 1)
                     : find_match(search_pattern.plain_reverse.data(), BACKWARD, false, 1);
    if (status == FALSE) beep();
    return status;
}

// Marks 10 and 11 around the grown match, as a scan would have left them,
// so that the highlight follows the typing.
void mark_match(ScanPosition scan_start, ScanPosition scan_end) {
    Window* w = current_window;
    w->mark_line[10] = scan_start.line;
    w->mark_offset[10] = scan_start.offset;
    w->mark_line[11] = scan_end.line;
    w->mark_offset[11] = scan_end.offset;
}

// Whether the match still holds with the character ch (one byte, or a whole
// UTF-8 character) added; otherwise the next match.
int check_next(std::string_view ch, int direction) {
    if (regex_mode()) {
        // The grown pattern is looked for again from where the match began
        // (forward) or ended (backward), so the match under point can grow.
        Window* w = current_window;
        const ScanPosition point{w->point_line, w->point_offset};
        const bool growing = search_pattern.text.size() > ch.size() && last_match.matched;
        ScanPosition from = growing ? last_match.position : isearch.start;
        const std::int32_t length = last_match.length;
        build_skip_tables();
        if (direction == BACKWARD && growing) {
            // The match under point may grow past where it ended.
            const ScanPosition at = from;
            set_point(at);
            if (search_regex(FORWARD) == TRUE && last_match.position.line == at.line &&
                last_match.position.offset == at.offset) {
                ScanPosition end = at;
                move_by_chars(end, last_match.length);
                mark_match(end, at);
                set_point(at);
                return TRUE;
            }
            move_by_chars(from, length);
        }
        set_point(from);
        int status = search_regex(direction);
        if (status == FALSE) {
            set_point(point);
            beep();
        }
        return status;
    }
    const ScanPosition point{current_window->point_line, current_window->point_offset};
    ScanPosition q = point;
    const auto length = static_cast<std::int32_t>(search_pattern.text.size());
    if (direction == FORWARD) {
        bool same = true;
        for (char c : ch)
            if (at_scan_limit(q, FORWARD) ||
                !fold_equal(static_cast<unsigned char>(c), step_char(q, FORWARD))) {
                same = false;
                break;
            }
        if (same && (!utf8_mode ||
                     is_char_boundary(line_text(q.line), static_cast<std::size_t>(q.offset)))) {
            set_point(q);
            ScanPosition start = q;
            if (move_by_chars(start, -length)) mark_match(start, q);
            return TRUE;
        }
    } else {
        // Point is at the start of the match: the whole pattern must follow it.
        bool same = true;
        for (char p : search_pattern.text)
            if (!fold_equal(static_cast<unsigned char>(p), step_char(q, FORWARD))) {
                same = false;
                break;
            }
        if (same) {
            mark_match(q, point);
            return TRUE;
        }
    }
    return search_again(direction);
}

bool is_forward_search(CommandFunction fn) {
    return fn == search_forward || fn == hunt_forward || fn == incremental_search;
}

bool is_backward_search(CommandFunction fn) {
    return fn == search_reverse || fn == hunt_backward || fn == reverse_incremental_search;
}

// A fresh search from the point, with nothing typed yet.
void begin_search(int direction) {
    IncrementalSearch& s = isearch;
    s.count = 0;
    s.keys[0] = 0;
    s.replay = -1;
    s.start_direction = direction;
    s.saved_pattern = search_pattern.text;
    s.start = {current_window->point_line, current_window->point_offset};
    discard_search_pattern();
}

// Takes back the backspace and the key before it, with its quote, and sets
// the search to replay the keys left from where it began; false when no key
// is left to take back.
bool take_back_last_key() {
    IncrementalSearch& s = isearch;
    if (s.count <= 1) return false;
    // A character of several bytes goes whole.
    s.count -= 2;
    while (utf8_mode && s.count > 0 && (s.keys[s.count] & 0xC0) == 0x80 &&
           (s.keys[s.count] & ~0xFF) == 0 && (s.keys[s.count - 1] & 0x80) != 0 &&
           (s.keys[s.count - 1] & ~0xFF) == 0)
        --s.count;
    if (s.count > 0 && s.keys[s.count - 1] == quote_key) --s.count;
    s.keys[s.count] = 0;
    set_point(s.start);
    search_pattern.text = s.saved_pattern;
    build_skip_tables();
    s.replay = 0;
    return true;
}

// The typed character c with the rest of its bytes when it starts a
// character of several; a key that is no part of it is read again next.
std::string read_whole_character(int c) {
    IncrementalSearch& s = isearch;
    std::string ch(1, static_cast<char>(c));
    const int length = utf8_mode ? utf8_sequence_length(static_cast<unsigned char>(c)) : 1;
    while (static_cast<int>(ch.size()) < length) {
        const bool replaying = s.replay >= 0 && s.keys[static_cast<std::size_t>(s.replay)] != 0;
        if (!replaying && (term == nullptr || term->typeahead() == 0)) break;
        KeyCode more = next_search_key();
        if ((more & ~0xFF) != 0 || (more & 0xC0) != 0x80) {
            // Not part of the character: it is read again as the next key.
            if (replaying) {
                --s.replay;
            } else {
                push_back_key(more);
                --s.count;
                s.keys[static_cast<std::size_t>(s.count)] = 0;
            }
            break;
        }
        ch += static_cast<char>(more);
    }
    return ch;
}

// The pattern as it was before the search: FALSE.
int pattern_too_long() {
    message("? Search string too long");
    search_pattern.text = isearch.saved_pattern;
    build_skip_tables();
    return FALSE;
}

// Puts ch after the first typed bytes of the pattern and echoes it at
// column: the column after it.
int add_to_pattern(const std::string& ch, std::size_t& typed, int column) {
    SearchPattern& sp = search_pattern;
    sp.text.resize(typed);
    sp.text += ch;
    typed += ch.size();
    if (term != nullptr) {
        term->set_foreground(global_fg_color);
        term->set_background(global_bg_color);
    }
    move_cursor(message_row(), column);
    return column + echo_character(ch);
}

int search_loop(int direction) {
    const struct Running {
        Running() { incremental_search_running = true; }
        ~Running() { incremental_search_running = false; }
    } running;
    const HintScope hints(HINT_ISEARCH, isterm);
    IncrementalSearch& s = isearch;
    SearchPattern& sp = search_pattern;
    begin_search(direction);

    for (;;) {
        // (Re)start: the prompt, nothing typed yet. A pending redraw of the
        // whole screen would wipe it off, so it comes first.
        if (full_redraw && s.replay < 0) update(true);
        int column = from_command_line ? 0 : prompt_with_terminator("ISearch: ", sp.text, isterm);
        std::size_t typed = 0;
        int status = TRUE;
        bool restart = false;
        while (!restart) {
            KeyCode k = next_search_key();
            int c = key_to_char(k);
            if (k == isterm) {
                build_skip_tables();
                return TRUE;
            }
            if (k == abort_key) {
                set_point(s.origin);
                build_skip_tables();
                update(false);
                return FALSE;
            }
            if (k == quote_key) {
                k = next_search_key();
                c = key_to_char(k) & 0xFF;
            } else if ((k == 0 || k > 0xFF) && c != TAB && c != CARRIAGE_RETURN) {
                CommandFunction fn = bound_command(k);
                if (is_forward_search(fn) || is_backward_search(fn)) {
                    direction = is_forward_search(fn) ? FORWARD : BACKWARD;
                    if (typed == 0) {
                        // A search key first repeats the last search.
                        typed = sp.text.size();
                        column = echo_limited(sp.text, column, ECHO_LIMIT);
                    }
                    if (typed == 0) continue;
                    status = search_again(direction);
                    if (status == ABORT) break;
                    continue;
                }
                if (fn == delete_previous_character) {
                    if (!take_back_last_key()) return TRUE;
                    direction = s.start_direction;
                    restart = true;
                    continue;
                }
                // Any other command ends the search and then runs.
                push_back_key(k);
                build_skip_tables();
                return TRUE;
            }
            // A character for the pattern.
            if (typed >= MAX_PATTERN) return pattern_too_long();
            std::string ch = read_whole_character(c);
            if (typed + ch.size() > MAX_PATTERN) return pattern_too_long();
            column = add_to_pattern(ch, typed, column);
            // A regular expression that failed may match again once it grows.
            if (status != TRUE && !regex_mode()) {
                beep();
                continue;
            }
            status = check_next(ch, direction);
            if (status == ABORT) break;
        }
        if (!restart) {
            // The scan was stopped by the abort key: back where the search began.
            set_point(s.origin);
            build_skip_tables();
            return ABORT;
        }
    }
}

}  // namespace

int incremental_search(int /*f*/, int /*n*/) {
    isearch.origin = {current_window->point_line, current_window->point_offset};
    int status = search_loop(FORWARD);
    if (status == TRUE) this_command_flags |= CMD_SHOWS_MATCHES;
    if (status == TRUE)
        message_erase();
    else if (status == FALSE)
        message("[search failed]");
    return status;
}

int reverse_incremental_search(int /*f*/, int /*n*/) {
    ScanPosition p{current_window->point_line, current_window->point_offset};
    isearch.origin = p;
    if (step_char(p, BACKWARD) >= 0) set_point(p);
    int status = search_loop(BACKWARD);
    if (status == TRUE) this_command_flags |= CMD_SHOWS_MATCHES;
    if (status == TRUE)
        message_erase();
    else if (status == FALSE)
        message("[search failed]");
    return status;
}

void reset_isearch_state() { isearch = IncrementalSearch{}; }

const StateReset isearch_state_reset{Floor::COMMANDS, "isearch", reset_isearch_state};

}  // namespace kelva
