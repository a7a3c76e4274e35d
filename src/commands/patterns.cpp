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

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/words.h"
#include "core/command_loop.h"
#include "display/message.h"
#include "syntax/regex.h"
#include "text/chars.h"
#include "text/state.h"
#include "text/utf8.h"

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

// A code point of the pattern at j (an escape taken), and the bytes it took;
// 0 bytes when what is there is no character of several bytes.
std::size_t class_code_point(const std::string& pattern, std::size_t j, char32_t& cp) {
    std::size_t k = j;
    if (pattern[k] == '\\' && k + 1 < pattern.size()) ++k;
    int len = decode_utf8(pattern, k, cp);
    if (len < 2) return 0;
    return k - j + static_cast<std::size_t>(len);
}

void add_code_points(CharSet& set, char32_t low, char32_t high) {
    for (char32_t c = low; c < 0x80 && c <= high; ++c) set.add(static_cast<int>(c));
    if (high >= 0x80) set.code_points.emplace_back(low < 0x80 ? 0x80 : low, high);
}

// With the UTF-8 mode on: a member of several bytes, or a range with such an
// end, taken by code point; false (nothing taken) for anything else.
bool compile_class_member(const std::string& pattern, std::size_t& j, CharSet& set, int& previous) {
    const std::size_t n = pattern.size();
    char32_t cp = 0;
    std::size_t taken = class_code_point(pattern, j, cp);
    if (taken > 0) {
        add_code_points(set, cp, cp);
        previous = static_cast<int>(cp);
        j += taken;
        return true;
    }
    // A range from what came before to a character of several bytes.
    if (pattern[j] == '-' && previous >= 0 && j + 1 < n && pattern[j + 1] != ']') {
        char32_t high = 0;
        std::size_t end_taken = class_code_point(pattern, j + 1, high);
        if (end_taken > 0 && high >= static_cast<char32_t>(previous)) {
            add_code_points(set, static_cast<char32_t>(previous), high);
            previous = static_cast<int>(high);
            j += 1 + end_taken;
            return true;
        }
    }
    return false;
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
        if (utf8_mode && compile_class_member(pattern, j, *set, previous)) continue;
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

bool exact_mode() { return search_is_exact(); }

// Whether the character that begins at off (or ends there, when before is
// set) is a word character: whole characters with the UTF-8 mode on.
bool word_char_at(const TextLine* lp, std::int32_t off, bool before) {
    if (!utf8_mode) return is_word_char(lp->at(before ? off - 1 : off));
    std::int32_t start = before ? previous_char_offset(lp, off) : off;
    std::string_view ch = char_at(lp, start);
    return ch.size() > 1 ? is_unicode_word_char(ch)
                         : is_word_char(ch[0]) && static_cast<unsigned char>(ch[0]) < 0x80;
}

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
            return off < lp->used && word_char_at(lp, off, false) &&
                   (off == 0 || !word_char_at(lp, off, true));
        case WORD_END:
            return off > 0 && word_char_at(lp, off, true) &&
                   (off == lp->used || !word_char_at(lp, off, false));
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

namespace {

// The pattern being compiled and what the compiler knows of it so far.
struct PatternBuild {
    explicit PatternBuild(const std::string& text) : pattern(text) {
        forward.reserve(pattern.size() + 1);
    }
    const std::string& pattern;
    std::vector<PatternElement> forward;
    bool repetition_allowed = false;
    bool meta = false;
    int groups = 0;
    std::array<int, MAX_GROUPS> open{};
    int depth = 0;
};

// What a step of the compiler made of the pattern at its position.
enum class Step { NOT_MINE, TAKEN, FAILED };

// An anchor, any character, a class or a repetition at i.
Step compile_metacharacter(PatternBuild& b, std::size_t& i) {
    const std::string& pattern = b.pattern;
    const std::size_t n = pattern.size();
    const char c = pattern[i];
    if ((c == '^' && i == 0) || (c == '$' && i == n - 1)) {
        b.forward.push_back(element_of(c == '^' ? LINE_START : LINE_END));
        b.meta = true;
        b.repetition_allowed = false;
        ++i;
        return Step::TAKEN;
    }
    if (c == '.') {
        b.forward.push_back(element_of(ANY_CHAR));
        b.meta = true;
        b.repetition_allowed = true;
        ++i;
        return Step::TAKEN;
    }
    if (c == '[') {
        if (!compile_class(pattern, i, b.forward)) return Step::FAILED;
        b.meta = true;
        b.repetition_allowed = true;
        return Step::TAKEN;
    }
    if (is_repetition(c) && b.repetition_allowed) {
        b.forward.back().kind |= repetition_bit(c);
        b.meta = true;
        b.repetition_allowed = false;
        ++i;
        return Step::TAKEN;
    }
    return Step::NOT_MINE;
}

// A group's start or end, or a word boundary, at i.
Step compile_escape(PatternBuild& b, std::size_t& i) {
    const std::string& pattern = b.pattern;
    if (pattern[i] != '\\' || i + 1 >= pattern.size()) return Step::NOT_MINE;
    const char d = pattern[i + 1];
    if (d == '(') {
        b.meta = true;
        if (b.groups == MAX_GROUPS) {
            message("Too many groups");
            return Step::FAILED;
        }
        b.open[static_cast<std::size_t>(b.depth++)] = ++b.groups;
        b.forward.push_back(element_of(GROUP_OPEN, b.groups));
        b.repetition_allowed = false;
        i += 2;
        return Step::TAKEN;
    }
    if ((d == ')' && b.depth > 0) || d == '<' || d == '>') {
        b.meta = true;
        if (d == ')')
            b.forward.push_back(
                element_of(GROUP_CLOSE, b.open[static_cast<std::size_t>(--b.depth)]));
        else
            b.forward.push_back(element_of(d == '<' ? WORD_START : WORD_END));
        b.repetition_allowed = false;
        i += 2;
        return Step::TAKEN;
    }
    return Step::NOT_MINE;
}

// A run of literal characters from i, up to the next metacharacter; a
// repetition after it takes the run's last character alone.
void compile_literal_run(PatternBuild& b, std::size_t& i) {
    const std::string& pattern = b.pattern;
    const std::size_t n = pattern.size();
    std::string run;
    std::size_t last_source = i;
    std::size_t last_length = 1;  // bytes of the run's last character
    std::size_t j = i;
    while (j < n) {
        if (!run.empty()) {
            if (ends_run(pattern, j)) break;
            if (is_repetition(pattern[j])) {
                // The repetition belongs to the run's last character alone.
                if (run.size() > last_length) {
                    run.resize(run.size() - last_length);
                    j = last_source;
                }
                break;
            }
        }
        last_source = j;
        char32_t cp = 0;
        int len = utf8_mode ? decode_utf8(pattern, j, cp) : 1;
        if (len > 1) {
            run.append(pattern, j, static_cast<std::size_t>(len));
            last_length = static_cast<std::size_t>(len);
            j += static_cast<std::size_t>(len);
            continue;
        }
        last_length = 1;
        if (pattern[j] == '\\') {
            b.meta = true;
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
        b.forward.push_back(element_of(ONE_CHAR, static_cast<unsigned char>(run[0])));
    } else if (utf8_mode && run.size() == last_length) {
        // One character of several bytes, which a repetition may follow.
        PatternElement e = element_of(ONE_CHAR, -1);
        e.text = std::move(run);
        b.forward.push_back(std::move(e));
    } else {
        PatternElement e = element_of(TEXT_RUN);
        e.text = std::move(run);
        b.forward.push_back(std::move(e));
    }
    b.repetition_allowed = true;
}

// The forward sequence backwards, each literal run reversed with it.
std::vector<PatternElement> reversed(const std::vector<PatternElement>& forward) {
    std::vector<PatternElement> reverse;
    reverse.reserve(forward.size() + 1);
    for (auto it = forward.rbegin(); it != forward.rend(); ++it) {
        PatternElement e = *it;
        if (e.kind == TEXT_RUN) e.text.assign(it->text.rbegin(), it->text.rend());
        reverse.push_back(std::move(e));
    }
    return reverse;
}

}  // namespace

int compile_search_pattern() {
    discard_search_pattern();
    SearchPattern& sp = search_pattern;
    PatternBuild b(sp.text);
    std::size_t i = 0;
    while (i < b.pattern.size()) {
        Step step = compile_metacharacter(b, i);
        if (step == Step::NOT_MINE) step = compile_escape(b, i);
        if (step == Step::FAILED) return FALSE;
        if (step == Step::NOT_MINE) compile_literal_run(b, i);
    }
    if (b.depth > 0) {
        message("Group not ended");
        return FALSE;
    }

    std::vector<PatternElement> forward = std::move(b.forward);
    std::vector<PatternElement> reverse = reversed(forward);
    forward.push_back(element_of(PATTERN_END));
    reverse.push_back(element_of(PATTERN_END));
    make_skip_element(forward.front());
    make_skip_element(reverse.front());

    sp.compiled_forward = std::move(forward);
    sp.compiled_reverse = std::move(reverse);
    sp.has_metacharacters = b.meta;
    sp.group_count = b.groups;
    return TRUE;
}

bool element_accepts(int c, const PatternElement& e) {
    if (c < 0) return false;
    switch (e.code()) {
        case ONE_CHAR:
            return e.value >= 0 && fold_equal(e.value, c);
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

namespace {

// With the UTF-8 mode on, a single-character element takes a whole character:
// steps over it from q in the direction, with its bytes in ch ("\r" for a
// line end); false at the end of the text.
bool step_character(ScanPosition& q, int direction, std::string_view& ch) {
    TextLine* const header = current_buffer->header;
    static constexpr char LINE_END_TEXT[] = {LINE_END_CHAR};
    if (direction == FORWARD) {
        if (q.line == header) return false;
        if (q.offset >= q.line->used) {
            q.line = q.line->next;
            q.offset = 0;
            ch = std::string_view(LINE_END_TEXT, 1);
            return true;
        }
        std::int32_t end = next_char_offset(q.line, q.offset);
        ch = std::string_view(q.line->text() + q.offset, static_cast<std::size_t>(end - q.offset));
        q.offset = end;
        return true;
    }
    if (q.offset <= 0) {
        if (q.line->prev == header) return false;
        q.line = q.line->prev;
        q.offset = q.line->used;
        ch = std::string_view(LINE_END_TEXT, 1);
        return true;
    }
    std::int32_t start = previous_char_offset(q.line, q.offset);
    ch = std::string_view(q.line->text() + start, static_cast<std::size_t>(q.offset - start));
    q.offset = start;
    return true;
}

bool set_takes(const CharSet& set, char32_t cp) {
    if (set.has_code_point(cp)) return true;
    if (exact_mode()) return false;
    return set.has_code_point(upper_case_of(cp)) || set.has_code_point(lower_case_of(cp));
}

bool character_accepted(std::string_view ch, const PatternElement& e) {
    if (ch.size() == 1 && (e.code() != ONE_CHAR || e.value >= 0))
        return element_accepts(static_cast<unsigned char>(ch[0]), e);
    char32_t cp = 0;
    bool valid = decode_utf8(ch, 0, cp) > 0;
    switch (e.code()) {
        case ONE_CHAR: {
            if (ch == e.text) return true;
            if (exact_mode() || !valid) return false;
            char32_t want = 0;
            if (decode_utf8(e.text, 0, want) == 0 || fold_case(want) != fold_case(cp)) return false;
            // The marks after the first code point must be the same.
            std::size_t a = static_cast<std::size_t>(decode_utf8(ch, 0, cp));
            std::size_t b = static_cast<std::size_t>(decode_utf8(e.text, 0, want));
            return ch.substr(a) == std::string_view(e.text).substr(b);
        }
        case ANY_CHAR:
            return true;
        case CHAR_SET:
            return valid ? set_takes(*e.set, cp) : e.set->has(static_cast<unsigned char>(ch[0]));
        case NOT_CHAR_SET:
            return !(valid ? set_takes(*e.set, cp) : e.set->has(static_cast<unsigned char>(ch[0])));
        default:
            return false;
    }
}

// One single-character element at q: the bytes it took (0 when it did not).
std::int32_t take_one(const PatternElement& e, ScanPosition& q, int direction) {
    if (!utf8_mode) return element_accepts(step_char(q, direction), e) ? 1 : 0;
    ScanPosition next = q;
    std::string_view ch;
    if (!step_character(next, direction, ch) || !character_accepted(ch, e)) return 0;
    q = next;
    return static_cast<std::int32_t>(ch.size());
}

// A repeated element at q, with matched characters so far, and the rest of
// the pattern after it: the longest run first, then one character less at a
// time. TRUE sets p and length as match_here does.
int match_repetition(const PatternElement* e, int direction, ScanPosition q, std::int32_t matched,
                     ScanPosition& p, std::int32_t& length) {
    const int back = direction == FORWARD ? BACKWARD : FORWARD;
    const std::int32_t minimum = (e->kind & REPEAT_SOME) ? 1 : 0;
    const std::int32_t maximum = (e->kind & REPEAT_OPTIONAL) ? 1 : INT32_MAX;
    std::int32_t count = 0;
    // The bytes each character of the run took, to give them back one by one.
    std::vector<std::int32_t> sizes;
    std::int32_t taken = 0;
    while (count < maximum) {
        ScanPosition next = q;
        std::int32_t k = take_one(*e, next, direction);
        if (k == 0) break;
        q = next;
        ++count;
        taken += k;
        if (utf8_mode) sizes.push_back(k);
        if (scan_should_stop(1)) return ABORT;
    }
    // The longest run first, then one character less at a time.
    while (count >= minimum) {
        ScanPosition r = q;
        std::int32_t l = matched + (utf8_mode ? taken : count);
        int status = match_here(e + 1, direction, r, l);
        if (status != FALSE) {
            if (status == TRUE) {
                p = r;
                length = l;
            }
            return status;
        }
        if (count == minimum) break;
        if (utf8_mode) {
            std::string_view ch;
            step_character(q, back, ch);
            taken -= sizes.back();
            sizes.pop_back();
        } else {
            step_char(q, back);
        }
        --count;
    }
    return FALSE;
}

// An element that is not repeated, at q: false when it does not match there;
// otherwise q is past it and matched grown by what it took.
bool match_element(const PatternElement& e, int direction, ScanPosition& q, std::int32_t& matched) {
    const int code = e.code();
    switch (code) {
        case GROUP_OPEN:
        case GROUP_CLOSE: {
            const auto g = static_cast<std::size_t>(e.value);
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
            return true;
        }
        case LINE_START:
        case LINE_END:
        case WORD_START:
        case WORD_END:
            return position_matches(code, q);
        case TEXT_RUN:
        case SKIP_TEXT: {
            std::string_view text = e.text;
            if (code == SKIP_TEXT)
                text = std::string_view(e.table->text.data(),
                                        static_cast<std::size_t>(e.table->last + 1));
            std::int32_t k = compare_text(text, q, direction);
            if (k == 0) return false;
            matched += k;
            return true;
        }
        default: {
            std::int32_t k = take_one(e, q, direction);
            if (k == 0) return false;
            matched += k;
            return true;
        }
    }
}

}  // namespace

int match_here(const PatternElement* e, int direction, ScanPosition& p, std::int32_t& length) {
    ScanPosition q = p;
    std::int32_t matched = length;
    for (; e->code() != PATTERN_END; ++e) {
        if (scan_should_stop(1)) return ABORT;
        if (e->kind & REPEAT_BITS) return match_repetition(e, direction, q, matched, p, length);
        if (!match_element(*e, direction, q, matched)) return FALSE;
    }
    p = q;
    length = matched;
    return TRUE;
}

// REGEX mode. The buffer is matched through a window of its text: whole
// lines joined by \n, a chunk at a time, with the line before the chunk as
// context for look-behind. A forward match that may run on past the end of a
// chunk comes back as a partial match, and the chunk is then taken again
// from that line with room for twice as much, so a match may span any
// number of lines while a plain search of a large buffer stays a run of
// compact, JIT-compiled scans. A backward search takes chunks towards the
// start of the buffer and keeps the last match that ends by the point.

namespace {

constexpr std::size_t REGEX_CHUNK = std::size_t{1} << 18;

struct RegexCache {
    std::unique_ptr<Regex> regex;
    std::string text;
    bool caseless = false;
    bool utf = false;
};
RegexCache regex_cache;

// Lines of the buffer as one subject, with where each one starts in it.
struct TextWindow {
    std::string text;
    std::vector<TextLine*> lines;
    std::vector<std::size_t> starts;

    void clear() {
        text.clear();
        lines.clear();
        starts.clear();
    }
    // The line and its line end; with cut >= 0 only its first cut bytes.
    void append(TextLine* lp, std::int32_t cut = -1) {
        lines.push_back(lp);
        starts.push_back(text.size());
        if (cut >= 0) {
            text.append(lp->text(),
                        static_cast<std::size_t>(std::min<std::int32_t>(cut, lp->used)));
            return;
        }
        text.append(lp->text(), static_cast<std::size_t>(lp->used));
        text.push_back('\n');
    }
    ScanPosition position(std::size_t offset) const {
        auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        std::size_t i = static_cast<std::size_t>(it - starts.begin()) - 1;
        auto within = static_cast<std::int32_t>(offset - starts[i]);
        if (within > lines[i]->used) return {lines[i]->next, 0};
        return {lines[i], within};
    }
    std::size_t offset_of(const ScanPosition& p) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == p.line) return starts[i] + static_cast<std::size_t>(p.offset);
        return text.size();
    }
};
TextWindow regex_window;

std::string regex_source(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

const Regex* current_regex() {
    RegexCache& c = regex_cache;
    const bool caseless = !search_is_exact();
    if (c.regex == nullptr || c.text != search_pattern.text || c.caseless != caseless ||
        c.utf != utf8_mode) {
        RegexOptions options;
        options.caseless = caseless;
        options.utf = utf8_mode;
        options.multiline = true;
        options.partial = true;
        c.regex = std::make_unique<Regex>(regex_source(search_pattern.text), options);
        c.text = search_pattern.text;
        c.caseless = caseless;
        c.utf = utf8_mode;
    }
    return c.regex.get();
}

enum class Scan { FOUND, NONE, STOPPED, LIMIT, MORE };

Scan scan_stop_check(std::size_t bytes) {
    return scan_should_stop(static_cast<std::uint32_t>(std::min<std::size_t>(bytes, 1u << 30)))
               ? Scan::STOPPED
               : Scan::NONE;
}

using PaceClock = std::chrono::steady_clock;
constexpr auto SLOW_CALL = std::chrono::milliseconds(10);
constexpr std::size_t FIRST_CHUNK = 4096;
// Enough work counted to have the keyboard looked at now.
constexpr std::uint32_t LOOK_NOW = 1u << 30;

// How much text one call of the matcher is given: a little at first, more
// while it matches fast, a line at a time once a call took long. However
// slowly a pattern matches, the abort key is then looked at often.
struct Pace {
    std::size_t chunk = FIRST_CHUNK;
    bool stop = false;

    RegexOutcome find(const Regex& re, std::string_view text, std::size_t at, RegexMatch& m,
                      unsigned flags) {
        const auto began = PaceClock::now();
        const RegexOutcome r = re.find(text, at, m, flags);
        if (PaceClock::now() - began >= SLOW_CALL) {
            chunk = 1;
            stop = scan_should_stop(LOOK_NOW);
        } else if (chunk < REGEX_CHUNK && chunk >= FIRST_CHUNK) {
            chunk *= 2;
        }
        return r;
    }
};

// Fills the window from lp onwards with at least want bytes (or to the end
// of the buffer), after the line before lp; the offset of lp in it.
std::size_t fill_forward(TextWindow& t, TextLine* lp, std::size_t want) {
    TextLine* const header = current_buffer->header;
    t.clear();
    if (lp->prev != header) t.append(lp->prev);
    const std::size_t first = t.text.size();
    while (lp != header && t.text.size() - first < want) {
        t.append(lp);
        lp = lp->next;
    }
    return first;
}

// The first match at or after from, with its start and end.
Scan regex_forward(const Regex& re, ScanPosition from, RegexMatch& m, ScanPosition& s,
                   ScanPosition& e, Pace& pace) {
    TextLine* const header = current_buffer->header;
    TextWindow& t = regex_window;
    std::size_t want = pace.chunk;
    while (from.line != header) {
        const std::size_t first = fill_forward(t, from.line, want);
        const bool to_end = t.lines.back()->next == header;
        const RegexOutcome r = pace.find(re, t.text, first + static_cast<std::size_t>(from.offset),
                                         m, to_end ? 0 : Regex::FIND_PARTIAL);
        // Nothing starts after the last line's end, not even an empty match.
        if (r == RegexOutcome::MATCH && to_end &&
            static_cast<std::size_t>(m.start()) == t.text.size())
            return Scan::NONE;
        if (r == RegexOutcome::MATCH) {
            s = t.position(static_cast<std::size_t>(m.start()));
            e = t.position(static_cast<std::size_t>(m.end()));
            return Scan::FOUND;
        }
        if (r == RegexOutcome::LIMIT) return Scan::LIMIT;
        if (pace.stop) return Scan::STOPPED;
        if (r == RegexOutcome::PARTIAL) {
            // Again from the partial match, with room for it to go on.
            from = t.position(static_cast<std::size_t>(m.start()));
            want = std::max(want, pace.chunk) * 2;
        } else {
            if (to_end || r == RegexOutcome::FAILED) return Scan::NONE;
            from = {t.lines.back()->next, 0};
            want = pace.chunk;
        }
        if (scan_stop_check(t.text.size()) == Scan::STOPPED) return Scan::STOPPED;
    }
    return Scan::NONE;
}

// The last match in the window that starts at or after begin and before
// limit. MORE when one that starts before limit may go on past the window's
// end: the window then needs more of the text after it.
Scan last_in_window(const Regex& re, const TextWindow& t, std::size_t begin, std::size_t limit,
                    unsigned flags, RegexMatch& m, RegexMatch& best, Pace& pace) {
    bool found = false;
    std::size_t at = begin;
    while (at <= t.text.size()) {
        const RegexOutcome r = pace.find(re, t.text, at, m, flags);
        if (r == RegexOutcome::LIMIT) return Scan::LIMIT;
        if (pace.stop) return Scan::STOPPED;
        if (r == RegexOutcome::PARTIAL && static_cast<std::size_t>(m.start()) < limit)
            return Scan::MORE;
        if (r != RegexOutcome::MATCH) break;
        const auto start = static_cast<std::size_t>(m.start());
        if (start >= limit) break;
        best = m;
        found = true;
        at = start + 1;
        if (scan_stop_check(64) == Scan::STOPPED) return Scan::STOPPED;
    }
    return found ? Scan::FOUND : Scan::NONE;
}

// The last match that ends by before, as the reverse scan would meet it.
// The first window ends at before; each one earlier ends where the later
// one began, with as much of the text after it as a match starting in it
// turns out to need.
Scan regex_backward(const Regex& re, ScanPosition before, RegexMatch& m, ScanPosition& s,
                    ScanPosition& e, Pace& pace) {
    TextLine* const header = current_buffer->header;
    TextWindow& t = regex_window;
    if (before.line == header) {
        // The end of the buffer: after the last line's end.
        TextLine* last = current_buffer->last_line();
        if (last == header) return Scan::NONE;
        before = {last, last->used};
    }
    const unsigned at_point = before.offset >= before.line->used ? 0 : Regex::FIND_NOT_EOL;
    RegexMatch best;
    // The first line already looked at as a start: none yet.
    TextLine* top = nullptr;
    for (;;) {
        TextLine* lp = top == nullptr ? before.line : top->prev;
        std::size_t size = static_cast<std::size_t>(lp->used);
        while (lp->prev != header && size < pace.chunk) {
            lp = lp->prev;
            size += static_cast<std::size_t>(lp->used) + 1;
        }
        std::size_t trailing = 0;
        Scan r;
        for (;;) {
            t.clear();
            if (lp->prev != header) t.append(lp->prev);
            const std::size_t first = t.text.size();
            TextLine* q = lp;
            for (; q != top && q != before.line; q = q->next) t.append(q);
            std::size_t limit = t.text.size();
            for (std::size_t n = 0; n < trailing && q != before.line; ++n, q = q->next) t.append(q);
            const bool to_point = q == before.line;
            if (to_point) {
                t.append(before.line, before.offset);
                if (top == nullptr) limit = t.text.size();
            }
            r = last_in_window(re, t, first, limit, to_point ? at_point : Regex::FIND_PARTIAL, m,
                               best, pace);
            if (r != Scan::MORE) break;
            trailing = std::max<std::size_t>(1, trailing * 2);
        }
        if (r == Scan::FOUND) {
            s = t.position(static_cast<std::size_t>(best.start()));
            e = t.position(static_cast<std::size_t>(best.end()));
            m = best;
            return Scan::FOUND;
        }
        if (r != Scan::NONE) return r;
        if (lp->prev == header) return Scan::NONE;
        if (scan_stop_check(t.text.size()) == Scan::STOPPED) return Scan::STOPPED;
        top = lp;
    }
}

}  // namespace

bool regex_mode() { return current_buffer->has_mode(MODE_REGEX); }

int compile_regex_pattern() {
    discard_search_pattern();
    const Regex* re = current_regex();
    if (!re->valid()) {
        message("%%Bad pattern: %s", re->error());
        return FALSE;
    }
    search_pattern.group_count = std::min(re->capture_count(), MAX_GROUPS);
    return TRUE;
}

bool regex_pattern_compiles() { return current_regex()->valid(); }

int find_regex_match(int direction, bool point_at_end, int count, bool pass_empty_at_point) {
    const Regex* re = current_regex();
    if (!re->valid()) {
        message("%%Bad pattern: %s", re->error());
        return FALSE;
    }
    Window* w = current_window;
    const ScanPosition origin{w->point_line, w->point_offset};
    ScanPosition p = origin;
    scan_begin();
    RegexMatch m;
    Pace pace;
    for (;;) {
        ScanPosition s, e;
        Scan r = direction == FORWARD ? regex_forward(*re, p, m, s, e, pace)
                                      : regex_backward(*re, p, m, s, e, pace);
        // An empty match where the scan began would hold the point still.
        if (r == Scan::FOUND && pass_empty_at_point && m.start() == m.end() && s.line == p.line &&
            s.offset == p.offset) {
            ScanPosition next = p;
            if (step_char(next, direction) < 0) return FALSE;
            if (direction == FORWARD)
                r = regex_forward(*re, next, m, s, e, pace);
            else
                r = regex_backward(*re, next, m, s, e, pace);
        }
        if (r == Scan::STOPPED) {
            w->point_line = origin.line;
            w->point_offset = origin.offset;
            w->flags |= REDRAW_CURSOR;
            abort_command(FALSE, 1);
            return ABORT;
        }
        if (r == Scan::LIMIT) {
            message("%%Pattern too complex: search stopped");
            return FALSE;
        }
        if (r == Scan::NONE) return FALSE;
        const bool backward = direction == BACKWARD;
        w->mark_line[10] = backward ? e.line : s.line;
        w->mark_offset[10] = backward ? e.offset : s.offset;
        w->mark_line[11] = backward ? s.line : e.line;
        w->mark_offset[11] = backward ? s.offset : e.offset;
        w->flags |= REDRAW_CURSOR;
        const ScanPosition at = point_at_end ? e : s;
        w->point_line = at.line;
        w->point_offset = at.offset;
        last_match.position = s;
        last_match.length = static_cast<std::int32_t>(m.end() - m.start());
        match_groups_seen = 0;
        const int groups = std::min(m.group_count() - 1, MAX_GROUPS);
        for (int g = 1; g <= groups; ++g) {
            if (m.start(g) < 0) continue;
            match_groups_seen |= 1u << g;
            last_match.group_start[static_cast<std::size_t>(g)] =
                regex_window.position(static_cast<std::size_t>(m.start(g)));
            last_match.group_length[static_cast<std::size_t>(g)] =
                static_cast<std::int32_t>(m.end(g) - m.start(g));
        }
        if (record_match() == ABORT) return ABORT;
        if (--count <= 0) return TRUE;
        p = backward ? s : e;
        pass_empty_at_point = true;
    }
}

void reset_regex_state() {
    regex_cache = RegexCache{};
    regex_window = TextWindow{};
}

const StateReset regex_state_reset{Floor::COMMANDS, "regex search", reset_regex_state};

}  // namespace kelva
