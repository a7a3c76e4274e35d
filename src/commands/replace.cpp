// Replacing goes through the line primitives, a deletion and an insertion
// per match, so the undo history holds exactly what was done: replace-string
// is one group for the undo command, query-replace-string one group per
// replacement. The starting position is kept as a line number and offset,
// because replacing can reallocate the line it lies on; every edit happens
// at or after it, so its line number stays right.
#include "commands/replace.h"

#include <new>

#include "commands/movement.h"
#include "commands/patterns.h"
#include "commands/search.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/hint_line.h"
#include "display/match_layers.h"
#include "display/message.h"
#include "terminal/terminal.h"
#include "text/chars.h"
#include "text/lines.h"
#include "text/state.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {

ReplacementPattern replacement;
bool keepcase = false;

namespace {

// Characters inserted by the last replace_match.
std::int32_t inserted_length = 0;
// The text the last replacement of a query replace took away, for its undo.
std::string saved_match;

constexpr int MATCH_START_COLUMN = 9;
constexpr int MATCH_END_COLUMN = 64;
constexpr int REPLACEMENT_END_COLUMN = 120;
constexpr const char* QUERY_HELP =
    "(Y)es, (N)o, (!)Do rest, (U)ndo last, (^G)Abort, (.)Abort back, (?)Help: ";

std::string_view element_text(const ReplacementElement& e) {
    switch (e.kind) {
        case INSERT_TEXT:
            return e.text;
        case INSERT_MATCH:
            return match_text();
        case INSERT_GROUP:
            return group_text(e.value);
        default:
            return {};
    }
}

bool use_compiled(bool flag) {
    return flag && current_buffer->has_mode(MODE_MAGIC | MODE_REGEX) &&
           !replacement.compiled.empty();
}

void beep() {
    if (term != nullptr) term->beep();
}

// Whether replacements take the case of each match.
bool keeps_case() { return keepcase && !search_is_exact(); }

enum CaseShape { SHAPE_NONE, SHAPE_LOWER, SHAPE_UPPER, SHAPE_CAPITALIZED };

// The case pattern of a matched text, from its letters; bytes of characters
// of several bytes are not letters here.
CaseShape case_shape(std::string_view text) {
    int uppers = 0, lowers = 0;
    bool first_upper = false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if ((utf8_mode && c >= 0x80) || !is_letter(c)) continue;
        if (uppers + lowers == 0) first_upper = is_upper(c);
        if (is_upper(c))
            ++uppers;
        else
            ++lowers;
    }
    if (uppers + lowers == 0) return SHAPE_NONE;
    if (lowers == 0) return uppers == 1 ? SHAPE_CAPITALIZED : SHAPE_UPPER;
    if (uppers == 0) return SHAPE_LOWER;
    if (first_upper && uppers == 1) return SHAPE_CAPITALIZED;
    return SHAPE_NONE;
}

// The replacement given the case pattern of the match; a match of mixed case
// leaves it as written.
std::string with_case_of(std::string_view match, std::string_view text) {
    std::string result(text);
    CaseShape shape = case_shape(match);
    if (shape == SHAPE_NONE) return result;
    bool first = true;
    for (char& ch : result) {
        auto c = static_cast<unsigned char>(ch);
        if ((utf8_mode && c >= 0x80) || !is_letter(c)) continue;
        bool upper = shape == SHAPE_UPPER || (shape == SHAPE_CAPITALIZED && first);
        ch = static_cast<char>(upper ? to_upper(c) : to_lower(c));
        first = false;
    }
    return result;
}

// The whole text that replaces the current match.
std::string full_replacement(bool compiled) {
    std::string text;
    if (use_compiled(compiled)) {
        for (const ReplacementElement& e : replacement.compiled) {
            if (e.kind == REPLACEMENT_END) break;
            text.append(element_text(e));
        }
    } else {
        text = replacement.text;
    }
    return with_case_of(match_text(), text);
}

// "Replace '<match>' with '<replacement>'? " on the message line.
void show_question() {
    message("Replace '");
    int column = echo_limited(match_text(), MATCH_START_COLUMN, MATCH_END_COLUMN);
    echo_text("' with '");
    column += 8;
    if (keeps_case()) {
        echo_limited(full_replacement(replacement.has_metacharacters), column,
                     REPLACEMENT_END_COLUMN);
    } else if (use_compiled(replacement.has_metacharacters)) {
        for (const ReplacementElement& e : replacement.compiled) {
            if (e.kind == REPLACEMENT_END || column >= REPLACEMENT_END_COLUMN) break;
            column = echo_limited(element_text(e), column, REPLACEMENT_END_COLUMN);
        }
    } else {
        echo_limited(replacement.text, column, REPLACEMENT_END_COLUMN);
    }
    echo_text("'? ");
}

// Shows the screen with the cursor at the match and reads the answer.
KeyCode read_answer() {
    if (posflag) redraw_mode_lines();
    const std::int32_t start = last_match.position.offset;
    show_asked_match(current_window, last_match.position.line, start, start + last_match.length);
    update(true);
    clear_asked_match();
    KeyCode c = read_key();
    message_erase();
    return c;
}

enum Answer {
    ANSWER_REPLACE,
    ANSWER_LAST,
    ANSWER_ALL,
    ANSWER_SKIP,
    ANSWER_UNDO,
    ANSWER_ABORT,
    ANSWER_ABORT_BACK
};

// The question about the match at point, asked until it has an answer.
Answer ask_about_match(bool can_undo) {
    const HintScope hints(HINT_QUERY_REPLACE);
    for (;;) {
        // A redraw of the whole screen would wipe the question off.
        if (full_redraw) update(true);
        show_question();
        KeyCode c = read_answer();
        for (;;) {
            if (c == ' ' || c == 'y' || c == 'Y') return ANSWER_REPLACE;
            if (c == 'l' || c == 'L') return ANSWER_LAST;
            if (c == '!') return ANSWER_ALL;
            if (c == 'n' || c == 'N') return ANSWER_SKIP;
            if (c == '.') return ANSWER_ABORT_BACK;
            if (c == abort_key) return ANSWER_ABORT;
            if (c == 'u' || c == 'U') {
                if (can_undo) return ANSWER_UNDO;
                beep();
                break;
            }
            if (c != '?') beep();
            message("%s", QUERY_HELP);
            c = read_answer();
        }
    }
}

// One replace command on its way through the buffer from the point.
struct ReplaceRun {
    explicit ReplaceRun(bool asking)
        : b(current_buffer),
          w(current_window),
          query(asking),
          start_line(line_number(b, w->point_line)),
          start_offset(w->point_offset) {}

    // The point back where the command began.
    void back_to_start() {
        TextLine* lp = line_at_number(b, start_line);
        w->point_line = lp;
        w->point_offset = std::min(start_offset, lp == b->header ? 0 : lp->used);
        w->flags |= REDRAW_CURSOR;
    }

    // Puts the text of the last replacement back, with the point at its
    // start, so that the question about it is asked anew.
    int undo_last() {
        w->point_line = undo_position.line;
        w->point_offset = undo_position.offset;
        can_undo = false;
        backward_character(FALSE, inserted_length);
        int status = replace_match(inserted_length, saved_match, false);
        if (status != TRUE) return status;
        --replaced;
        backward_character(FALSE, undo_match_length);
        last_match.length = undo_match_length;
        last_match.position = {w->point_line, w->point_offset};
        return TRUE;
    }

    // Replaces the match at the point; ABORT, with the point back at the
    // start, when the keyboard stops the command.
    int replace_one() {
        // Each replacement asked about is a group of its own for undo. The
        // boundary goes right before it, so that none is left empty at the end.
        if (query) undo_record(UNDO_CMND, 0);
        if (line_number(b, w->point_line) == start_line) start_offset = 0;
        int status;
        if (keeps_case())
            status = replace_match(match_length, full_replacement(replacement.has_metacharacters),
                                   false);
        else
            status = replace_match(match_length, replacement.text, replacement.has_metacharacters);
        if (status != TRUE) return status;
        ++replaced;
        // The edits count towards the next look at the keyboard as well.
        scan_begin();
        if (scan_should_stop(static_cast<std::uint32_t>(match_length + inserted_length) + 64)) {
            abort_command(FALSE, 1);
            back_to_start();
            return ABORT;
        }
        return TRUE;
    }

    // Keeps what the replacement took away, for the undo answer.
    int remember_for_undo() {
        undo_position = {w->point_line, w->point_offset};
        undo_match_length = match_length;
        try {
            saved_match.assign(match_text());
        } catch (const std::bad_alloc&) {
            message_forced("%Out of memory");
            return ABORT;
        }
        can_undo = true;
        return TRUE;
    }

    Buffer* b;
    Window* w;
    bool query;
    // Where the command began, as a line number and offset.
    const std::int32_t start_line;
    std::int32_t start_offset;
    int replaced = 0;
    int found = 0;
    bool match_on_last_line = false;
    bool can_undo = false;
    ScanPosition undo_position;
    std::int32_t undo_match_length = 0;
    std::int32_t match_length = 0;
};

int replace_command(bool query, int f, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (f && n < 0) return FALSE;
    int status =
        prompt_for_pattern(query ? "Query replace " : "Replace ", search_pattern.text, true);
    if (status != TRUE) return status;
    status = prompt_for_pattern("with ", replacement.text, false);
    if (status == ABORT) return status;
    if (search_pattern.text.empty()) {
        message("No pattern set");
        return FALSE;
    }

    ReplaceRun r(query);
    bool after_empty_match = false;
    const bool ends_in_line_end = search_pattern.text.back() == '\r';
    const PatternElement* pattern = search_pattern.has_metacharacters && r.b->has_mode(MODE_MAGIC)
                                        ? search_pattern.compiled_forward.data()
                                        : search_pattern.plain_forward.data();
    for (;;) {
        if ((f && r.found >= n) || (ends_in_line_end && r.match_on_last_line)) break;
        // An empty match may be replaced, but not twice in one place.
        status = regex_mode() ? find_regex_match(FORWARD, false, 1, after_empty_match)
                              : find_match(pattern, FORWARD, false, 1);
        if (status == ABORT) {
            r.back_to_start();
            return ABORT;
        }
        if (status != TRUE) break;
        r.match_length = last_match.length;
        after_empty_match = r.match_length == 0;
        ++r.found;
        r.match_on_last_line = r.w->point_line == r.b->last_line();

        bool stop_after = false;
        if (r.query) {
            Answer answer = ask_about_match(r.can_undo);
            if (answer == ANSWER_ABORT || answer == ANSWER_ABORT_BACK) {
                if (answer == ANSWER_ABORT_BACK) r.back_to_start();
                message("Aborted!");
                return FALSE;
            }
            if (answer == ANSWER_SKIP) {
                forward_character(FALSE, 1);
                continue;
            }
            if (answer == ANSWER_UNDO) {
                if ((status = r.undo_last()) != TRUE) return status;
                continue;
            }
            stop_after = answer == ANSWER_LAST;
            if (answer == ANSWER_ALL) r.query = false;
        }

        if ((status = r.replace_one()) != TRUE) return status;
        if (r.query) {
            if (stop_after) break;
            if ((status = r.remember_for_undo()) != TRUE) return status;
        } else if (r.match_length == 0 && !regex_mode()) {
            message("Empty string replaced, stopping.");
            return FALSE;
        }
    }
    message("%D substitutions", r.replaced);
    return TRUE;
}

}  // namespace

int compile_replacement() {
    discard_replacement();
    ReplacementPattern& r = replacement;
    const std::string& text = r.text;
    std::string run;
    auto flush_run = [&] {
        if (run.empty()) return;
        ReplacementElement e;
        e.kind = INSERT_TEXT;
        e.text = std::move(run);
        r.compiled.push_back(std::move(e));
        run.clear();
    };
    try {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '&') {
                flush_run();
                r.compiled.push_back({INSERT_MATCH, 0, {}});
                r.has_metacharacters = true;
            } else if (c == '\\') {
                r.has_metacharacters = true;
                if (i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
                    flush_run();
                    r.compiled.push_back({INSERT_GROUP, text[i + 1] - '0', {}});
                } else {
                    run.push_back(i + 1 < text.size() ? text[i + 1] : '\\');
                    flush_run();
                }
                ++i;
            } else {
                run.push_back(c);
            }
        }
        if (r.has_metacharacters) flush_run();
        r.compiled.push_back({REPLACEMENT_END, 0, {}});
    } catch (const std::bad_alloc&) {
        message_forced("%Out of memory");
        r.compiled.clear();
        return FALSE;
    }
    return TRUE;
}

void discard_replacement() {
    replacement.compiled.clear();
    replacement.has_metacharacters = false;
    saved_match.clear();
    saved_match.shrink_to_fit();
}

int replace_match(std::int32_t delete_length, std::string_view text, bool compiled) {
    inserted_length = 0;
    int status = delete_chars(delete_length, false);
    if (status != TRUE) {
        message("%%ERROR while deleting");
        return status;
    }
    if (use_compiled(compiled)) {
        for (const ReplacementElement& e : replacement.compiled) {
            if (e.kind == REPLACEMENT_END) break;
            // The match's texts are copies, so deleting the match leaves them whole.
            std::string_view piece = element_text(e);
            status = insert_string(piece);
            if (status != TRUE) return status;
            inserted_length += static_cast<std::int32_t>(piece.size());
        }
        return TRUE;
    }
    status = insert_string(text);
    inserted_length = static_cast<std::int32_t>(text.size());
    return status;
}

std::string_view replace_text() { return replacement.text; }

void set_replace_text(std::string_view text) {
    replacement.text.assign(text.substr(0, MAX_PATTERN));
    discard_replacement();
}

void reset_replace_state() {
    replacement = ReplacementPattern{};
    discard_replacement();
    inserted_length = 0;
    keepcase = false;
}

const StateReset replace_state_reset{Floor::COMMANDS, "replace", reset_replace_state};

int replace_string(int f, int n) { return replace_command(false, f, n); }

int query_replace_string(int f, int n) { return replace_command(true, f, n); }

}  // namespace kelva
