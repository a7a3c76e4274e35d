// The literal scan is a Horspool search over the ring of lines. A position
// is a (line, offset) pair, and the character "at" a position at the end of a
// line is its line end, 13; the buffer's header line is the end of the
// buffer. The forward scan walks a line's text directly and only leaves the
// inner loop to cross a line end, which is what keeps it fast on files of
// millions of lines: the generic position helpers below are used for the
// comparison at a candidate and by the matcher of MAGIC patterns.
//
// A long scan asks scan_interrupted now and then whether to stop (the user
// typed the abort key); the scan then leaves point where it was and gives
// ABORT.
#include "commands/search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <new>

#include "commands/patterns.h"
#include "commands/replace.h"
#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/message.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/chars.h"
#include "text/lines.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

MatchState last_match;
int searchpnt = 0;
ScanInterruptCheck scan_interrupted = abort_key_typed;
bool smartcase = false;

namespace {

constexpr int LINE_END_CHAR = 13;

// Work between two looks at the keyboard: about this many characters or
// matcher steps. Small enough to answer the abort key at once, large enough
// that the look costs nothing measurable.
constexpr std::uint32_t CHECK_INTERVAL = 1u << 22;
std::uint32_t work_since_check = 0;
bool scan_stopped = false;

bool holds_upper_case(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = static_cast<unsigned char>(text[i]);
        int length = 1;
        if (utf8_mode && cp >= 0x80) {
            length = decode_utf8(text, i, cp);
            if (length <= 0) length = 1;
        }
        bool upper =
            length == 1 ? is_upper(static_cast<unsigned char>(text[i])) : lower_case_of(cp) != cp;
        if (upper) return true;
        i += static_cast<std::size_t>(length);
    }
    return false;
}

// The letters of a regular expression that stand for themselves: the letter
// of an escape (\S, \W, \p{Lu}) says nothing about the case wanted.
std::string literal_letters(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) break;
        const char e = text[i];
        // \p{..} \x{..} \N{..} \g{..} \k{..}, and the one letter of \pL.
        if (std::string_view("pPxNgk").find(e) != std::string_view::npos && i + 1 < text.size()) {
            if (text[i + 1] == '{') {
                std::size_t close = text.find('}', i);
                if (close == std::string_view::npos) break;
                i = close;
            } else if (e == 'p' || e == 'P') {
                ++i;
            }
        }
    }
    return out;
}

// The answer for the pattern it was last asked about: the question comes
// for every character compared.
struct CaseRule {
    std::string text;
    bool regex = false;
    bool exact = false;
};
CaseRule case_rule;

bool exact_mode() { return search_is_exact(); }

inline int folded(int c) {
    unsigned char u = upper_of[static_cast<unsigned char>(c)];
    return u != 0 ? u : c;
}

void set_plain_patterns(SearchPattern& sp) {
    sp.plain_forward[0].kind = SKIP_TEXT;
    sp.plain_forward[0].table = sp.forward_table;
    sp.plain_forward[1] = PatternElement{};
    sp.plain_reverse[0].kind = SKIP_TEXT;
    sp.plain_reverse[0].table = sp.reverse_table;
    sp.plain_reverse[1] = PatternElement{};
}

// Forward skipping: from p, finds the next place where the table's text
// lies in the buffer. 1 with s at its start and p past it, 0 at the end of
// the buffer, -1 when the scan is to stop.
// Whether the text of a table can be looked for line by line with the
// vector scan: two or more printable ASCII characters (never a line end).
bool scans_by_vector(const SkipTable& t) {
    if (t.last < 1) return false;
    for (std::int32_t i = 0; i <= t.last; ++i) {
        const auto c = static_cast<unsigned char>(t.text[static_cast<std::size_t>(i)]);
        if (c < 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// Whether the text matches at offset at of the line, compared here when the
// bytes there are ASCII and by the general comparison otherwise; end is
// where the match ends.
bool matches_in_line(const SkipTable& t, TextLine* lp, std::int32_t at, ScanPosition& end) {
    const auto* text = reinterpret_cast<const unsigned char*>(lp->text()) + at;
    const auto* needle = reinterpret_cast<const unsigned char*>(t.text.data());
    bool plain = true;
    for (std::int32_t i = 0; i <= t.last; ++i) plain = plain && text[i] < 0x80;
    if (!plain) {
        end = {lp, at};
        return compare_text(std::string_view(t.text.data(), static_cast<std::size_t>(t.last) + 1),
                            end, FORWARD) > 0;
    }
    for (std::int32_t i = 0; i <= t.last; ++i)
        if (!fold_equal(needle[i], text[i])) return false;
    end = {lp, at + t.last + 1};
    return true;
}

// Forward search for a text of printable ASCII: it cannot cross a line end,
// so each line is looked through on its own, sixteen places at a time for
// those whose first and last characters match the text's, case folded (a
// superset of the places that can match: each is then compared).
int scan_forward_by_vector(const SkipTable& t, ScanPosition& p, ScanPosition& s) {
    TextLine* const header = current_buffer->header;
    const std::int32_t length = t.last + 1;
    const auto first = static_cast<char>(t.text[0] | 0x20);
    const auto last = static_cast<char>(t.text[static_cast<std::size_t>(t.last)] | 0x20);
    std::int32_t from = p.offset;
    for (TextLine* lp = p.line; lp != header; lp = lp->next, from = 0) {
        const std::int32_t used = lp->used;
        work_since_check += static_cast<std::uint32_t>(used) + 1;
        if (work_since_check >= CHECK_INTERVAL && scan_should_stop(0)) return -1;
        const char* text = lp->text();
        std::int32_t at = from;
        ScanPosition end;
#if defined(__SSE2__)
        const __m128i fold = _mm_set1_epi8(0x20);
        const __m128i want_first = _mm_set1_epi8(first);
        const __m128i want_last = _mm_set1_epi8(last);
        for (; at + t.last + 16 <= used; at += 16) {
            __m128i a =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), fold);
            __m128i b = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + t.last)), fold);
            auto bits = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, want_first), _mm_cmpeq_epi8(b, want_last))));
            while (bits != 0) {
                const std::int32_t c = at + __builtin_ctz(bits);
                bits &= bits - 1;
                if (matches_in_line(t, lp, c, end)) {
                    s = {lp, c};
                    p = end;
                    return 1;
                }
            }
        }
#endif
        for (; at + length <= used; ++at) {
            if ((text[at] | 0x20) != first || (text[at + t.last] | 0x20) != last) continue;
            if (matches_in_line(t, lp, at, end)) {
                s = {lp, at};
                p = end;
                return 1;
            }
        }
    }
    return 0;
}

int skip_forward(const SkipTable& t, ScanPosition& p, ScanPosition& s) {
    TextLine* const header = current_buffer->header;
    TextLine* lp = p.line;
    if (lp == header) return 0;
    if (scans_by_vector(t)) return scan_forward_by_vector(t, p, s);
    std::int64_t off = static_cast<std::int64_t>(p.offset) + t.last;
    const std::int32_t* skip = t.skip.data();
    // A text of plain ASCII is compared byte by byte where a candidate lies
    // wholly within a line of plain ASCII: most candidates fail at once, and
    // the general comparison costs far more than the skipping.
    const auto* needle = reinterpret_cast<const unsigned char*>(t.text.data());
    bool ascii = true;
    for (std::int32_t i = 0; i <= t.last; ++i) ascii = ascii && needle[i] < 0x80;
    for (;;) {
        // Onto the line that holds the character at off.
        while (off > lp->used) {
            off -= lp->used + 1;
            work_since_check += static_cast<std::uint32_t>(lp->used) + 1;
            lp = lp->next;
            if (lp == header) return 0;
            if (work_since_check >= CHECK_INTERVAL && scan_should_stop(0)) return -1;
        }
        const unsigned char* text = reinterpret_cast<const unsigned char*>(lp->text());
        const std::int64_t used = lp->used;
        std::int32_t jump = 1;
        while (off < used) {
            jump = skip[text[off]];
            if (jump == 0) break;
            off += jump;
        }
        if (off == used) jump = skip[LINE_END_CHAR];
        if (ascii && jump == 0 && off < used && off >= t.last) {
            const unsigned char* at = text + off - t.last;
            bool plain = true;
            for (std::int32_t i = 0; i <= t.last; ++i) plain = plain && at[i] < 0x80;
            if (plain) {
                std::int32_t i = 0;
                while (i <= t.last && fold_equal(needle[i], at[i])) ++i;
                if (i <= t.last) {
                    // Not here: the restart distance counts from the candidate's start.
                    off = off - t.last + t.restart;
                    continue;
                }
            }
        }
        if (off <= used && jump == 0) {
            ScanPosition start{lp, static_cast<std::int32_t>(off)};
            move_by_chars(start, -t.last);
            ScanPosition end = start;
            if (compare_text(std::string_view(t.text.data(), static_cast<std::size_t>(t.last) + 1),
                             end, FORWARD) > 0) {
                s = start;
                p = end;
                return 1;
            }
            // Not here: the restart distance counts from the candidate's start.
            lp = start.line;
            off = static_cast<std::int64_t>(start.offset) + t.restart;
            continue;
        }
        if (off == used) off += jump;
    }
}

// Backward skipping with the table of the reversed text: s becomes the end
// of the text found (where the backward scan met it) and p its start.
int skip_backward(const SkipTable& t, ScanPosition& p, ScanPosition& s) {
    TextLine* const header = current_buffer->header;
    TextLine* lp = p.line;
    std::int64_t off = static_cast<std::int64_t>(p.offset) - (t.last + 1);
    const std::int32_t* skip = t.skip.data();
    for (;;) {
        while (off < 0) {
            lp = lp->prev;
            if (lp == header) return 0;
            off += lp->used + 1;
            work_since_check += static_cast<std::uint32_t>(lp->used) + 1;
            if (work_since_check >= CHECK_INTERVAL && scan_should_stop(0)) return -1;
        }
        const unsigned char* text = reinterpret_cast<const unsigned char*>(lp->text());
        const std::int64_t used = lp->used;
        std::int32_t jump = off == used ? skip[LINE_END_CHAR] : skip[text[off]];
        while (jump != 0) {
            off -= jump;
            if (off < 0) break;
            jump = skip[text[off]];
        }
        if (off < 0) continue;
        // The candidate's text starts at off; the scan met it at its end,
        // which may be the end of the buffer.
        TextLine* end_line = lp;
        std::int64_t end_off = off + t.last + 1;
        while (end_off > end_line->used && end_line != header) {
            end_off -= end_line->used + 1;
            end_line = end_line->next;
        }
        const ScanPosition end{end_line, static_cast<std::int32_t>(end_off)};
        ScanPosition start = end;
        if (compare_text(std::string_view(t.text.data(), static_cast<std::size_t>(t.last) + 1),
                         start, BACKWARD) > 0) {
            s = end;
            p = start;
            return 1;
        }
        lp = end.line;
        off = static_cast<std::int64_t>(end.offset) - (t.restart + 1);
    }
}

bool on_boundary(const ScanPosition& q) {
    if (q.line == current_buffer->header) return true;
    return is_char_boundary(line_text(q.line), static_cast<std::size_t>(q.offset));
}

void copy_text(ScanPosition from, std::int32_t length, std::string& out) {
    out.clear();
    out.reserve(static_cast<std::size_t>(std::max(length, 0)));
    for (std::int32_t i = 0; i < length; ++i) {
        int c = step_char(from, FORWARD);
        if (c < 0) break;
        out.push_back(static_cast<char>(c));
    }
}

}  // namespace

SearchPattern::SearchPattern() { set_plain_patterns(*this); }

SearchPattern search_pattern;

bool scan_should_stop(std::uint32_t work) {
    work_since_check += work;
    if (work_since_check < CHECK_INTERVAL) return scan_stopped;
    work_since_check = 0;
    if (!scan_stopped && scan_interrupted != nullptr && scan_interrupted()) scan_stopped = true;
    return scan_stopped;
}

// The work count runs on across scans, so that a replace of many close
// matches looks at the keyboard as often as one long scan does.
void scan_begin() { scan_stopped = false; }

bool abort_key_typed() {
    // Long work looks here now and then: a termination signal is acted on too.
    host_seam.check_deferred_signal();
    if (term == nullptr || keyboard_macro_mode == MACRO_PLAYING || key_pushed_back()) return false;
    if (term->typeahead() <= 0) return false;
    int value = read_raw_key();
    if (value != 0 && char_to_key(value) == abort_key) return true;
    // Anything else is kept for whoever reads next.
    push_back_key(value);
    return false;
}

bool search_is_exact() {
    if (current_buffer->has_mode(MODE_EXACT)) return true;
    if (!smartcase) return false;
    const bool regex = current_buffer->has_mode(MODE_REGEX);
    if (search_pattern.text != case_rule.text || regex != case_rule.regex) {
        case_rule.text = search_pattern.text;
        case_rule.regex = regex;
        case_rule.exact =
            holds_upper_case(regex ? literal_letters(case_rule.text) : case_rule.text);
    }
    return case_rule.exact;
}

bool fold_equal(int a, int b) {
    if (a < 0 || b < 0) return false;
    // Bytes of UTF-8 characters are not letters of their own: folding them as
    // the 8-bit tables do would match parts of unrelated characters.
    if (exact_mode() || (utf8_mode && ((a | b) & 0x80) != 0)) return (a & 0xFF) == (b & 0xFF);
    return (folded(a) & 0xFF) == (folded(b) & 0xFF);
}

int step_char(ScanPosition& p, int direction) {
    TextLine* const header = current_buffer->header;
    if (direction == FORWARD) {
        if (p.line == header) return -1;
        if (p.offset >= p.line->used) {
            p.line = p.line->next;
            p.offset = 0;
            return LINE_END_CHAR;
        }
        return p.line->at(p.offset++);
    }
    if (p.offset <= 0) {
        // Nothing lies before the first line: it has no line end before it.
        if (p.line->prev == header) return -1;
        p.line = p.line->prev;
        p.offset = p.line->used;
        return LINE_END_CHAR;
    }
    return p.line->at(--p.offset);
}

bool at_scan_limit(const ScanPosition& p, int direction) {
    const Buffer* b = current_buffer;
    if (direction == FORWARD)
        return p.line == b->header || (p.line == b->last_line() && p.offset >= p.line->used);
    return b->first_line() == b->header || (p.line == b->first_line() && p.offset <= 0);
}

bool move_by_chars(ScanPosition& p, std::int32_t n) {
    TextLine* const header = current_buffer->header;
    std::int64_t off = p.offset;
    TextLine* lp = p.line;
    if (n >= 0) {
        if (lp == header) return n == 0;
        off += n;
        while (off > lp->used) {
            off -= lp->used + 1;
            lp = lp->next;
            if (lp == header) return false;
        }
    } else {
        off += n;
        while (off < 0) {
            lp = lp->prev;
            if (lp == header) return false;
            off += lp->used + 1;
        }
    }
    p = {lp, static_cast<std::int32_t>(off)};
    return true;
}

namespace {

// Whether a pattern's characters of several bytes are compared with their
// case folded: with the UTF-8 mode on, outside EXACT mode.
bool folds_utf8(std::string_view text) {
    if (!utf8_mode || exact_mode()) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The other case of a code point when it has the same UTF-8 length (a
// partner of another length is not found by a plain search); 0 for none.
char32_t same_length_partner(char32_t cp, char32_t other, char* bytes) {
    char mine[4];
    int n = encode_utf8(cp, mine);
    if (other == cp || encode_utf8(other, bytes) != n) return 0;
    return other;
}

// compare_text for a pattern with characters of several bytes outside EXACT
// mode: character by character with the case folded, in text order.
std::int32_t compare_folding(std::string_view text, ScanPosition& p, int direction) {
    std::string forward_text(text);
    if (direction == BACKWARD) std::reverse(forward_text.begin(), forward_text.end());
    const auto length = static_cast<std::int32_t>(forward_text.size());
    ScanPosition start = p;
    if (direction == BACKWARD && !move_by_chars(start, -length)) return 0;
    ScanPosition q = start;
    for (std::size_t i = 0; i < forward_text.size();) {
        char32_t want = 0;
        int len = decode_utf8(forward_text, i, want);
        if (len < 2) {
            if (!fold_equal(static_cast<unsigned char>(forward_text[i]), step_char(q, FORWARD)))
                return 0;
            ++i;
            continue;
        }
        std::string got;
        for (int k = 0; k < len; ++k) {
            int c = step_char(q, FORWARD);
            if (c < 0) return 0;
            got += static_cast<char>(c);
        }
        char32_t cp = 0;
        if (decode_utf8(got, 0, cp) != len || fold_case(cp) != fold_case(want)) return 0;
        i += static_cast<std::size_t>(len);
    }
    p = direction == FORWARD ? q : start;
    return length;
}

}  // namespace

std::int32_t compare_text(std::string_view text, ScanPosition& p, int direction) {
    if (folds_utf8(text)) return compare_folding(text, p, direction);
    ScanPosition q = p;
    for (char c : text) {
        int ch = step_char(q, direction);
        if (!fold_equal(static_cast<unsigned char>(c), ch)) return 0;
    }
    p = q;
    return static_cast<std::int32_t>(text.size());
}

void make_skip_table(std::string_view text, SkipTable& t) {
    text = text.substr(0, MAX_PATTERN);
    const auto length = static_cast<std::int32_t>(text.size());
    t.text.fill(0);
    std::copy(text.begin(), text.end(), t.text.begin());
    t.skip.fill(length);
    t.last = length - 1;
    t.restart = 0;
    if (length == 0) return;
    auto set = [&t](int c, std::int32_t distance) {
        t.skip[static_cast<unsigned char>(c)] = distance;
        if (is_letter(c)) t.skip[static_cast<unsigned char>(swap_case(c))] = distance;
    };
    for (std::int32_t i = 0; i < t.last; ++i)
        set(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]), t.last - i);
    const int last_char = static_cast<unsigned char>(text[static_cast<std::size_t>(t.last)]);
    t.restart = t.skip[static_cast<unsigned char>(last_char)] + t.last;
    set(last_char, 0);
}

namespace {

// Outside EXACT mode a character of several bytes also stands for its other
// case: the bytes of that case skip no further than its own bytes do, and a
// failed comparison moves on by one.
void add_case_partners(std::string_view forward_text, SkipTable& t, bool reversed) {
    // Whatever EXACT mode is now: the table serves the pattern while modes change.
    if (!utf8_mode || t.last < 0) return;
    bool any = false;
    const auto length = static_cast<std::int32_t>(forward_text.size());
    for (std::size_t i = 0; i < forward_text.size();) {
        char32_t cp = 0;
        int len = decode_utf8(forward_text, i, cp);
        if (len < 2) {
            ++i;
            continue;
        }
        for (char32_t other : {upper_case_of(cp), lower_case_of(cp)}) {
            char bytes[4];
            if (same_length_partner(cp, other, bytes) == 0) continue;
            any = true;
            for (int k = 0; k < len; ++k) {
                auto at = static_cast<std::int32_t>(i) + k;
                if (reversed) at = length - 1 - at;
                std::int32_t distance = t.last - at;
                auto& slot = t.skip[static_cast<unsigned char>(bytes[k])];
                if (distance < slot) slot = distance;
            }
        }
        i += static_cast<std::size_t>(len);
    }
    if (any) t.restart = t.last + 1;
}

}  // namespace

void build_skip_tables() {
    SearchPattern& sp = search_pattern;
    if (sp.text.size() > MAX_PATTERN) sp.text.resize(MAX_PATTERN);
    sp.reversed.assign(sp.text.rbegin(), sp.text.rend());
    make_skip_table(sp.text, *sp.forward_table);
    make_skip_table(sp.reversed, *sp.reverse_table);
    add_case_partners(sp.text, *sp.forward_table, false);
    add_case_partners(sp.text, *sp.reverse_table, true);
}

int find_match(const PatternElement* pattern, int direction, bool point_at_end, int count) {
    const SkipTable* table = nullptr;
    const PatternElement* rest = pattern;
    if (pattern->code() == SKIP_TEXT) {
        table = pattern->table.get();
        rest = pattern + 1;
        // An empty text has no table to skip with: there is nothing to find.
        if (table == nullptr || table->last < 0) return FALSE;
    }
    Window* w = current_window;
    const ScanPosition origin{w->point_line, w->point_offset};
    ScanPosition p = origin;
    scan_begin();
    auto interrupted = [&] {
        w->point_line = origin.line;
        w->point_offset = origin.offset;
        w->flags |= REDRAW_CURSOR;
        abort_command(FALSE, 1);
        return ABORT;
    };
    for (;;) {
        if (at_scan_limit(p, direction)) return FALSE;
        ScanPosition s = p;
        std::int32_t length = 0;
        if (table != nullptr) {
            int found =
                direction == FORWARD ? skip_forward(*table, p, s) : skip_backward(*table, p, s);
            if (found < 0) return interrupted();
            if (found == 0) return FALSE;
            length = table->last + 1;
        }
        match_groups_seen = 0;
        int status = match_here(rest, direction, p, length);
        if (status == ABORT) return interrupted();
        // A match never begins or ends inside a character.
        if (status == TRUE && utf8_mode && (!on_boundary(s) || !on_boundary(p))) status = FALSE;
        if (status != TRUE) {
            p = s;
            step_char(p, direction);
            if (scan_should_stop(1)) return interrupted();
            continue;
        }
        w->mark_line[10] = s.line;
        w->mark_offset[10] = s.offset;
        w->mark_line[11] = p.line;
        w->mark_offset[11] = p.offset;
        w->flags |= REDRAW_CURSOR;
        const ScanPosition at = (point_at_end != (direction == BACKWARD)) ? p : s;
        w->point_line = at.line;
        w->point_offset = at.offset;
        if (direction == BACKWARD) s = p;
        last_match.position = s;
        last_match.length = length;
        if (record_match() == ABORT) return ABORT;
        if (--count <= 0) return TRUE;
        step_char(p, direction);
    }
}

int record_match() {
    try {
        copy_text(last_match.position, last_match.length, last_match.texts[0]);
        for (int g = 1; g <= MAX_GROUPS; ++g) {
            if (match_groups_seen & (1u << g))
                copy_text(last_match.group_start[static_cast<std::size_t>(g)],
                          last_match.group_length[static_cast<std::size_t>(g)],
                          last_match.texts[static_cast<std::size_t>(g)]);
            else
                last_match.texts[static_cast<std::size_t>(g)].clear();
        }
    } catch (const std::bad_alloc&) {
        message_forced("%Out of memory");
        return ABORT;
    }
    last_match.matched = true;
    return TRUE;
}

int prompt_for_pattern(std::string_view prompt, std::string& destination, bool is_search) {
    std::string reply;
    int status;
    if (from_command_line) {
        status = next_command_line_argument(reply, MAX_PATTERN + 1);
    } else {
        if (!discmd) move_cursor(term != nullptr ? term->last_row : 0, 0);
        prompt_with_terminator(prompt, destination, sterm);
        status = read_reply(reply, MAX_PATTERN + 1, sterm);
    }
    if (status == TRUE) {
        last_command_flags &= ~CMD_SEARCH;
        destination = reply;
        if (is_search) build_skip_tables();
    } else if (status == FALSE && !destination.empty()) {
        status = TRUE;
    }
    if (status == TRUE) {
        if (regex_mode()) {
            status = is_search ? compile_regex_pattern() : compile_replacement();
        } else if (!current_buffer->has_mode(MODE_MAGIC)) {
            discard_search_pattern();
            discard_replacement();
        } else {
            status = is_search ? compile_search_pattern() : compile_replacement();
        }
    }
    return status;
}

std::string_view search_text() { return search_pattern.text; }

void set_search_text(std::string_view text) {
    search_pattern.text.assign(text.substr(0, MAX_PATTERN));
    build_skip_tables();
    discard_search_pattern();
}

std::string_view match_text() { return group_text(0); }

std::string_view group_text(int group) {
    if (group < 0 || group > MAX_GROUPS || !last_match.matched) return {};
    return last_match.texts[static_cast<std::size_t>(group)];
}

void set_searchpnt(int value) { searchpnt = value >= 0 && value <= 2 ? value : 0; }

void reset_search_state() {
    discard_search_pattern();
    search_pattern.text.clear();
    build_skip_tables();
    set_plain_patterns(search_pattern);
    last_match = MatchState{};
    searchpnt = 0;
    smartcase = false;
    case_rule = CaseRule{};
    scan_interrupted = abort_key_typed;
    scan_begin();
    work_since_check = 0;
}

const StateReset search_state_reset{Floor::COMMANDS, "search", reset_search_state};

namespace {

bool magic_mode() { return current_buffer->has_mode(MODE_MAGIC); }

// The count for a search that leaves point at the start of its match when
// the last command searched too: skip the match under point.
int skip_match_under_point(int n) {
    if ((last_command_flags & CMD_SEARCH) == 0) return n;
    return n <= 2 ? 2 : n + 1;
}

int hunt(int direction, int n) {
    SearchPattern& sp = search_pattern;
    if (sp.text.empty()) {
        message("No pattern set");
        return FALSE;
    }
    std::vector<PatternElement>& compiled =
        direction == FORWARD ? sp.compiled_forward : sp.compiled_reverse;
    const bool regex = regex_mode();
    if (!regex && magic_mode() && compiled.empty() && compile_search_pattern() != TRUE)
        return FALSE;
    bool point_at_end = direction == FORWARD;
    if (searchpnt == (direction == FORWARD ? 1 : 2)) {
        point_at_end = !point_at_end;
        n = skip_match_under_point(n);
    }
    const PatternElement* pattern = nullptr;
    if (sp.has_metacharacters && magic_mode())
        pattern = compiled.data();
    else
        pattern = direction == FORWARD ? sp.plain_forward.data() : sp.plain_reverse.data();
    const unsigned long shown = messages_shown;
    int status = regex ? find_regex_match(direction, point_at_end, n)
                       : find_match(pattern, direction, point_at_end, n);
    // A pattern that cannot be matched has said why.
    if (status == FALSE && (!regex || messages_shown == shown)) message("Not found ");
    this_command_flags |= CMD_SEARCH;
    return status;
}

}  // namespace

int hunt_forward(int f, int n) {
    if (n < 0) return hunt_backward(f, -n);
    return hunt(FORWARD, n);
}

int hunt_backward(int f, int n) {
    if (n < 0) return hunt_forward(f, -n);
    return hunt(BACKWARD, n);
}

int search_forward(int f, int n) {
    if (n < 0) return search_reverse(f, -n);
    int status = prompt_for_pattern("Search ", search_pattern.text, true);
    if (status != TRUE) return status;
    return hunt_forward(f, n);
}

int search_reverse(int f, int n) {
    if (n < 0) return search_forward(f, -n);
    int status = prompt_for_pattern("Reverse search ", search_pattern.text, true);
    if (status != TRUE) return status;
    return hunt_backward(f, n);
}

}  // namespace kelva
