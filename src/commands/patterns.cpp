// The compiled pattern is a flat sequence of elements, built once per
// pattern for each direction: the reverse sequence is the forward one
// backwards, so that a backward scan matches text from its end. A sequence
// that starts with a literal run of two or more characters starts with a
// skip table instead, and the scan finds candidates with it before the
// matcher runs the rest.
//
// The matcher backtracks only over repetitions, which apply to single
// characters: it takes the longest run first and gives it back one
// character at a time. Its recursion is one level per element, so its depth
// is bounded by the pattern's length; its time is not, which is why it
// counts its steps towards the scan's look at the keyboard.
#include "commands/patterns.h"

#include <cstring>

#include "commands/words.h"
#include "display/message.h"
#include "text/chars.h"

namespace kelva {

std::uint32_t match_groups_seen = 0;

namespace {

constexpr int LINE_END_CHAR = 13;

// Where each group's first-met end was, in characters matched so far.
std::array<std::int32_t, MAX_GROUPS + 1> group_mark{};

PatternElement element_of(std::uint16_t kind, std::int32_t value = 0) {
    PatternElement e;
    e.kind = kind;
    e.value = value;
    return e;
}

// Reads the class that starts at pattern[i] ("["); on success i is past "]".
bool compile_class(const std::string& pattern, std::size_t& i, std::vector<PatternElement>& out) {
    const std::size_t n = pattern.size();
    std::size_t j = i + 1;
    std::uint16_t kind = CHAR_SET;
    if (j < n && pattern[j] == '^') {
        kind = NOT_CHAR_SET;
        ++j;
    }
    if (j < n && pattern[j] == ']') {
        message("%%No characters in character class");
        return false;
    }
    auto set = std::make_shared<CharSet>();
    int previous = -1;
    for (;;) {
        if (j >= n) {
            message("%%Character class not ended");
            return false;
        }
        int c = static_cast<unsigned char>(pattern[j]);
        if (c == ']') {
            ++j;
            break;
        }
        if (c == '-' && previous >= 0 && j + 1 < n && pattern[j + 1] != ']') {
            std::size_t k = j + 1;
            int next = static_cast<unsigned char>(pattern[k]);
            if (next == '\\' && k + 1 < n) next = static_cast<unsigned char>(pattern[++k]);
            if (next >= previous) {
                for (int m = previous + 1; m <= next; ++m) set->add(m);
                previous = next;
                j = k + 1;
                continue;
            }
            // A range running downwards is no range: "-" is a member.
        }
        if (c == '\\' && j + 1 < n) c = static_cast<unsigned char>(pattern[++j]);
        set->add(c);
        previous = c;
        ++j;
    }
    PatternElement e = element_of(kind);
    e.set = std::move(set);
    out.push_back(std::move(e));
    i = j;
    return true;
}

bool ends_run(const std::string& pattern, std::size_t j) {
    char c = pattern[j];
    if (c == '.' || c == '[' || c == '^' || c == '$') return true;
    return c == '\\' && j + 1 < pattern.size() && std::strchr("()<>", pattern[j + 1]) != nullptr &&
           pattern[j + 1] != '\0';
}

bool is_repetition(char c) { return c == '*' || c == '+' || c == '?'; }

std::uint16_t repetition_bit(char c) {
    return c == '*' ? REPEAT_ANY : c == '+' ? REPEAT_SOME : REPEAT_OPTIONAL;
}

void make_skip_element(PatternElement& e) {
    if (e.kind != TEXT_RUN) return;
    auto table = std::make_shared<SkipTable>();
    make_skip_table(e.text, *table);
    e.table = std::move(table);
    e.text.clear();
    e.kind = SKIP_TEXT;
}

bool at_header(const ScanPosition& q) { return q.line == current_buffer->header; }

bool exact_mode() { return current_buffer->has_mode(MODE_EXACT); }

// Zero-width tests at q.
bool position_matches(int code, const ScanPosition& q) {
    if (at_header(q)) return false;
    const TextLine* lp = q.line;
    const std::int32_t off = q.offset;
    switch (code) {
        case LINE_START:
            return off == 0;
        case LINE_END:
            return off == lp->used;
        case WORD_START:
            return off < lp->used && is_word_char(lp->at(off)) &&
                   (off == 0 || !is_word_char(lp->at(off - 1)));
        case WORD_END:
            return off > 0 && is_word_char(lp->at(off - 1)) &&
                   (off == lp->used || !is_word_char(lp->at(off)));
        default:
            return false;
    }
}

}  // namespace

void discard_search_pattern() {
    SearchPattern& sp = search_pattern;
    sp.compiled_forward.clear();
    sp.compiled_reverse.clear();
    sp.has_metacharacters = false;
    sp.group_count = 0;
    for (std::string& text : last_match.texts) {
        text.clear();
        text.shrink_to_fit();
    }
    last_match.matched = false;
    match_groups_seen = 0;
}

int compile_search_pattern() {
    discard_search_pattern();
    SearchPattern& sp = search_pattern;
    const std::string& pattern = sp.text;
    const std::size_t n = pattern.size();
    std::vector<PatternElement> forward;
    forward.reserve(n + 1);
    bool repetition_allowed = false;
    bool meta = false;
    int groups = 0;
    std::array<int, MAX_GROUPS> open{};
    int depth = 0;

    std::size_t i = 0;
    while (i < n) {
        const char c = pattern[i];
        if ((c == '^' && i == 0) || (c == '$' && i == n - 1)) {
            forward.push_back(element_of(c == '^' ? LINE_START : LINE_END));
            meta = true;
            repetition_allowed = false;
            ++i;
            continue;
        }
        if (c == '.') {
            forward.push_back(element_of(ANY_CHAR));
            meta = true;
            repetition_allowed = true;
            ++i;
            continue;
        }
        if (c == '[') {
            if (!compile_class(pattern, i, forward)) return FALSE;
            meta = true;
            repetition_allowed = true;
            continue;
        }
        if (is_repetition(c) && repetition_allowed) {
            forward.back().kind |= repetition_bit(c);
            meta = true;
            repetition_allowed = false;
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < n) {
            const char d = pattern[i + 1];
            if (d == '(') {
                meta = true;
                if (groups == MAX_GROUPS) {
                    message("Too many groups");
                    return FALSE;
                }
                open[static_cast<std::size_t>(depth++)] = ++groups;
                forward.push_back(element_of(GROUP_OPEN, groups));
                repetition_allowed = false;
                i += 2;
                continue;
            }
            if ((d == ')' && depth > 0) || d == '<' || d == '>') {
                meta = true;
                if (d == ')')
                    forward.push_back(
                        element_of(GROUP_CLOSE, open[static_cast<std::size_t>(--depth)]));
                else
                    forward.push_back(element_of(d == '<' ? WORD_START : WORD_END));
                repetition_allowed = false;
                i += 2;
                continue;
            }
        }
        // A run of literal characters.
        std::string run;
        std::size_t last_source = i;
        std::size_t j = i;
        while (j < n) {
            if (!run.empty()) {
                if (ends_run(pattern, j)) break;
                if (is_repetition(pattern[j])) {
                    // The repetition belongs to the run's last character alone.
                    if (run.size() >= 2) {
                        run.pop_back();
                        j = last_source;
                    }
                    break;
                }
            }
            last_source = j;
            if (pattern[j] == '\\') {
                meta = true;
                if (j + 1 < n) {
                    run.push_back(pattern[j + 1]);
                    j += 2;
                } else {
                    run.push_back('\\');
                    ++j;
                }
            } else {
                run.push_back(pattern[j]);
                ++j;
            }
        }
        i = j;
        if (run.size() == 1) {
            forward.push_back(element_of(ONE_CHAR, static_cast<unsigned char>(run[0])));
        } else {
            PatternElement e = element_of(TEXT_RUN);
            e.text = std::move(run);
            forward.push_back(std::move(e));
        }
        repetition_allowed = true;
    }
    if (depth > 0) {
        message("Group not ended");
        return FALSE;
    }

    std::vector<PatternElement> reverse;
    reverse.reserve(forward.size() + 1);
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) {
        PatternElement e = *it;
        if (e.kind == TEXT_RUN) e.text.assign(it->text.rbegin(), it->text.rend());
        reverse.push_back(std::move(e));
    }
    forward.push_back(element_of(PATTERN_END));
    reverse.push_back(element_of(PATTERN_END));
    make_skip_element(forward.front());
    make_skip_element(reverse.front());

    sp.compiled_forward = std::move(forward);
    sp.compiled_reverse = std::move(reverse);
    sp.has_metacharacters = meta;
    sp.group_count = groups;
    return TRUE;
}

bool element_accepts(int c, const PatternElement& e) {
    if (c < 0) return false;
    switch (e.code()) {
        case ONE_CHAR:
            return fold_equal(e.value, c);
        case ANY_CHAR:
            return c != LINE_END_CHAR;
        case CHAR_SET:
            return e.set->has(c) || (!exact_mode() && is_letter(c) && e.set->has(swap_case(c)));
        case NOT_CHAR_SET:
            return !e.set->has(c) && (exact_mode() || !is_letter(c) || !e.set->has(swap_case(c)));
        default:
            message("%%mceq: what is %d?", static_cast<int>(e.kind));
            return false;
    }
}

int match_here(const PatternElement* e, int direction, ScanPosition& p, std::int32_t& length) {
    const int back = direction == FORWARD ? BACKWARD : FORWARD;
    ScanPosition q = p;
    std::int32_t matched = length;
    for (; e->code() != PATTERN_END; ++e) {
        if (scan_should_stop(1)) return ABORT;
        if (e->kind & REPEAT_BITS) {
            const std::int32_t minimum = (e->kind & REPEAT_SOME) ? 1 : 0;
            const std::int32_t maximum = (e->kind & REPEAT_OPTIONAL) ? 1 : INT32_MAX;
            std::int32_t count = 0;
            while (count < maximum) {
                ScanPosition next = q;
                if (!element_accepts(step_char(next, direction), *e)) break;
                q = next;
                ++count;
                if (scan_should_stop(1)) return ABORT;
            }
            // The longest run first, then one character less at a time.
            while (count >= minimum) {
                ScanPosition r = q;
                std::int32_t l = matched + count;
                int status = match_here(e + 1, direction, r, l);
                if (status != FALSE) {
                    if (status == TRUE) {
                        p = r;
                        length = l;
                    }
                    return status;
                }
                if (count == minimum) break;
                step_char(q, back);
                --count;
            }
            return FALSE;
        }
        const int code = e->code();
        switch (code) {
            case GROUP_OPEN:
            case GROUP_CLOSE: {
                const auto g = static_cast<std::size_t>(e->value);
                // The end met first opens the group's count; the other one
                // closes it. Backward the close comes first, and the open
                // is the group's start in text order either way.
                const bool first_end = (code == GROUP_OPEN) == (direction == FORWARD);
                if (code == GROUP_OPEN) last_match.group_start[g] = q;
                if (first_end) {
                    group_mark[g] = matched;
                } else {
                    last_match.group_length[g] = matched - group_mark[g];
                    match_groups_seen |= 1u << g;
                }
                break;
            }
            case LINE_START:
            case LINE_END:
            case WORD_START:
            case WORD_END:
                if (!position_matches(code, q)) return FALSE;
                break;
            case TEXT_RUN:
            case SKIP_TEXT: {
                std::string_view text = e->text;
                if (code == SKIP_TEXT)
                    text = std::string_view(e->table->text.data(),
                                            static_cast<std::size_t>(e->table->last + 1));
                std::int32_t k = compare_text(text, q, direction);
                if (k == 0) return FALSE;
                matched += k;
                break;
            }
            default:
                if (!element_accepts(step_char(q, direction), *e)) return FALSE;
                ++matched;
                break;
        }
    }
    p = q;
    length = matched;
    return TRUE;
}

}  // namespace kelva
