#include "commands/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "text/lines.h"
#include "text/records.h"

#include "quiet_regex.h"

namespace kelva {
namespace {

// The buffer holds the lines, point at the start; the pattern is searched
// forward in MAGIC mode. A null match means "not found".
struct PatternCase {
    const char* pattern;
    std::vector<const char*> lines;
    const char* match;
    // Expected group texts in order, the first being group 1; left empty, no group is checked.
    std::vector<const char*> groups = {};
    // Modes set in addition to MODE_MAGIC.
    std::uint32_t modes = 0;
};

std::string describe(const PatternCase& c) { return std::string("pattern '") + c.pattern + "'"; }

// Needs a fresh editor: lines are appended to whatever the buffer holds, and modes are only added.
// The point is set after the lines exist, so that it stands on the first of them.
void load(const PatternCase& c) {
    for (const char* line : c.lines) append_line(current_buffer, line);
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    current_buffer->modes |= MODE_MAGIC | c.modes;
    set_search_text(c.pattern);
}

TEST(Patterns, ElementByElement) {
    // In "a**" the first star repeats and the second is literal, so "aaa**" gives "aaa*".
    // "x[ab]*b" takes all of "abab" and gives back one letter for the final b. A range running
    // backwards, as in "[z-a]", is no range: both '-' and 'a' match it.
    const PatternCase cases[] = {
        {"x.*", {"axbc", "d"}, "xbc"},  // "." stops at the line end
        {"a.c", {"a", "c abc"}, "abc"},
        {"[^a]", {"a", "b"}, "\r"},  // a line end is not in the class
        {"[^a\r]", {"a", "b"}, "b"},
        {"a^b", {"xa^b"}, "a^b"},  // "^" after the first character is literal
        {"a$b", {"a$b"}, "a$b"},
        {"^ab", {"xab", "ab"}, "ab"},
        {"ab$", {"abx ab", ""}, "ab"},
        {"$", {"ab", "c"}, ""},
        {"*abc", {"x*abc"}, "*abc"},  // nothing to repeat: literal
        {"a**", {"aaa**"}, "aaa*"},
        {"a+?", {"aa?"}, "aa?"},
        {"\\)", {"a)"}, ")"},
        {"[-a]", {"x-"}, "-"},
        {"[a-]", {"x-"}, "-"},
        {"[z-a]", {"x-"}, "-"},
        {"[z-a]", {"xa"}, "a"},
        {"[a-c]+", {"xcabd"}, "cab"},
        {"[\\]]", {"x]"}, "]"},
        {"[\\\\]", {"x\\"}, "\\"},
        {"aa[b]", {"aaab"}, "aab"},
        {"ba*", {"xbaaay"}, "baaa"},
        {"ba+c", {"bc bac"}, "bac"},
        {"ba?c", {"bac bc"}, "bac"},
        {"colou?r", {"color"}, "color"},
        {"a.*b", {"axxbyyb"}, "axxbyyb"},  // greedy, then given back
        {"a.*bc", {"abcxbd"}, "abc"},
        {"x[ab]*b", {"xabab"}, "xabab"},
        {"\\<wo", {"two words"}, "wo"},
        {"\\<two\\>", {"twofold two"}, "two"},
        {"o\\>", {"too oo"}, "o"},
        {"\\.", {"a.b"}, "."},
        {"x\\", {"x\\"}, "x\\"},  // a backslash at the end is itself
        {"a\\*", {"aa*"}, "a*"},
        {"\\(b\\)c", {"abc"}, "bc", {"b"}},
        {"\\(a\\)\\(b*\\)", {"abbc"}, "abb", {"a", "bb"}},
        {"\\(a\\(b\\)\\)", {"ab"}, "ab", {"ab", "b"}},
        {"\\(x*\\)y", {"y"}, "y", {""}},
        {"q\\(\r\\)r", {"q", "r"}, "q\rr", {"\r"}},
        {"[a-c]", {"xB"}, "B"},
        {"[a-c]", {"xB"}, nullptr, {}, MODE_EXACT},
        {"[^a-c]", {"Bx"}, "x"},
        {"a.b", {"A-B"}, "A-B"},
        {"a.b", {"A-B"}, nullptr, {}, MODE_EXACT},
        {"x.y", {"x", "y"}, nullptr},
    };
    for (const PatternCase& c : cases) {
        TestEditor ed;
        load(c);
        int status = hunt_forward(FALSE, 1);
        if (c.match == nullptr) {
            EXPECT_EQ(status, FALSE) << describe(c);
            continue;
        }
        ASSERT_EQ(status, TRUE) << describe(c);
        EXPECT_EQ(match_text(), c.match) << describe(c);
        for (std::size_t g = 0; g < c.groups.size(); ++g)
            EXPECT_EQ(group_text(static_cast<int>(g) + 1), c.groups[g])
                << describe(c) << " group " << g + 1;
    }
}

TEST(Patterns, BackwardMatchesReadInTextOrder) {
    // The search starts behind the last line, so the nearest match wins: "axxb" rather than the
    // "ab" a line above, and "xa" rather than "xab". "^ab" still has to reach back to the start of
    // its line.
    const PatternCase cases[] = {
        {"\\(b\\)c", {"abc"}, "bc", {"b"}}, {"\\(a\\)\\(b*\\)", {"abbc"}, "abb", {"a", "bb"}},
        {"a.*b", {"axxbyyb"}, "axxbyyb"},  // greedy backwards too
        {"a.*b", {"ab", "axxb"}, "axxb"},   {"x[ab]*", {"xab xa"}, "xa"},
        {"^ab", {"ab ab"}, "ab"},           {"q\\(\r\\)r", {"q", "r"}, "q\rr", {"\r"}},
        {"[^z]b", {"b"}, nullptr},  // nothing lies before the first line
    };
    for (const PatternCase& c : cases) {
        TestEditor ed;
        load(c);
        // The header stands for the end of the buffer, so the whole text lies before the point.
        current_window->point_line = current_buffer->header;
        int status = hunt_backward(FALSE, 1);
        if (c.match == nullptr) {
            EXPECT_EQ(status, FALSE) << describe(c);
            continue;
        }
        ASSERT_EQ(status, TRUE) << describe(c);
        EXPECT_EQ(match_text(), c.match) << describe(c);
        for (std::size_t g = 0; g < c.groups.size(); ++g)
            EXPECT_EQ(group_text(static_cast<int>(g) + 1), c.groups[g])
                << describe(c) << " group " << g + 1;
    }
}

// Forward matches of random patterns against the standard library's
// backtracking matcher, which takes the same leftmost, greedy first match for
// the constructs generated here (no anchors, EXACT mode, line ends as 13).
TEST(Patterns, MatchesAgreeWithABacktrackingMatcher) {
    // The fixed seed makes every run produce the same patterns and texts, so a failure can be
    // repeated.
    std::mt19937 rng(20261224);
    // The draws below use the literal sizes 8 and 3, which must follow any change to these two
    // arrays.
    const char* const atoms[] = {"a", "b", ".", "[ab]", "[^a]", "\r", "ab", "ba"};
    const char* const repeats[] = {"*", "+", "?"};
    for (int run = 0; run < 3000; ++run) {
        std::string text;
        const int length = static_cast<int>(rng() % 16);
        // Of the five places two are 'a', two are 'b' and one is a line end. A final line end is
        // added so that the text corresponds exactly to whole buffer lines.
        for (int i = 0; i < length; ++i) text += "abab\n"[rng() % 5];
        if (!text.empty() && text.back() != '\n') text += '\n';
        // The pattern in both syntaxes, with at most one group, and the
        // standard one for the reversed text.
        std::string ours, theirs;
        std::vector<std::string> reversed_parts;
        const int count = 1 + static_cast<int>(rng() % 4);
        // May be count or count + 1, past the last piece, and then the pattern has no group.
        const int open_at = static_cast<int>(rng() % (count + 2));
        // The group spans one to three pieces. When that runs past the end, it is closed after the
        // last piece: with count 3, open_at 1 and close_at 3 it closes at piece 2.
        const int close_at = open_at + static_cast<int>(rng() % 3);
        for (int i = 0; i < count; ++i) {
            if (i == open_at) {
                ours += "\\(";
                theirs += "(";
                // The parts are joined in reverse order later, so the closing bracket is stored
                // where the group opens and the opening one where it closes.
                reversed_parts.push_back(")");
            }
            std::string atom = atoms[rng() % 8];
            std::string reversed_atom = atom;
            // Only "ab" and "ba" have two characters here; single characters and classes read the
            // same both ways.
            if (atom.size() == 2 && atom[0] != '\\')
                reversed_atom.assign(atom.rbegin(), atom.rend());
            if (rng() % 3 == 0) {
                // A repetition takes only the character before it.
                const char* r = repeats[rng() % 3];
                atom += r;
                // In "ab*" only the b repeats, so the mirrored form is "b*a" and not "ba*".
                if (reversed_atom.size() == 2)
                    reversed_atom = std::string(1, atom[1]) + r + atom[0];
                else
                    reversed_atom += r;
            }
            ours += atom;
            theirs += atom;
            reversed_parts.push_back(reversed_atom);
            if (i == close_at || (i == count - 1 && i >= open_at && close_at > i)) {
                ours += "\\)";
                theirs += ")";
                reversed_parts.push_back("(");
            }
        }
        std::string theirs_reversed;
        for (auto it = reversed_parts.rbegin(); it != reversed_parts.rend(); ++it)
            theirs_reversed += *it;
        // One '\r' replaces one '\n', so an index in this string is also a character count in the
        // buffer. The standard matcher's "." does not match '\r' either, which agrees with "."
        // stopping at a line end.
        std::string flat = text;
        for (char& c : flat)
            if (c == '\n') c = '\r';
        const int size = static_cast<int>(flat.size());
        const int start = size == 0 ? 0 : static_cast<int>(rng() % size);

        std::smatch m;
        const std::string rest = flat.substr(static_cast<std::size_t>(start));
        const bool found = std::regex_search(rest, m, std::regex(theirs));
        // The match position is relative to the cut text, so start is added to get an index into
        // the whole.
        const int at = found ? start + static_cast<int>(m.position(0)) : -1;
        // A scan does not start at the end of the last line.
        if (found && at >= size - 1) continue;

        TestEditor ed;
        std::size_t from = 0;
        // Each line goes in without its '\n'. Because the text ends with one, no remainder is left
        // after the loop.
        for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            append_line(current_buffer, text.substr(from, nl - from));
        current_buffer->modes |= MODE_MAGIC | MODE_EXACT;
        // A line end counts as one character for move_by_chars, which turns the flat index into a
        // line and offset.
        ScanPosition p{current_buffer->first_line(), 0};
        if (size > 0) {
            ASSERT_TRUE(move_by_chars(p, start));
        }
        current_window->point_line = p.line;
        current_window->point_offset = p.offset;
        set_search_text(ours);
        const std::string where = "text " + testing::PrintToString(text) + ", pattern " +
                                  testing::PrintToString(ours) + ", from " + std::to_string(start);
        const int status = hunt_forward(FALSE, 1);
        // Without a forward match there is no end to search back from, so the backward half is
        // skipped as well.
        if (!found) {
            EXPECT_EQ(status, FALSE) << where;
            continue;
        }
        ASSERT_EQ(status, TRUE) << where;
        EXPECT_EQ(match_text(), m.str(0)) << where;
        if (m.size() > 1) {
            EXPECT_EQ(group_text(1), m.str(1)) << where;
        }

        // Backward from the end of that match: the reversed pattern forward
        // over the reversed text.
        const int end = at + static_cast<int>(m.length(0));
        // Reversing turns "everything before end" into a tail. For "abab\r" with end 2 the
        // reversed text is "\rbaba", and cutting it at 5 - 2 = 3 leaves "ba", the first two
        // characters backwards.
        const std::string reversed_text(flat.rbegin(), flat.rend());
        std::smatch r;
        const std::string reversed_rest =
            reversed_text.substr(static_cast<std::size_t>(size - end));
        // At end 0 nothing lies before the point, so the backward search has to fail even for a
        // pattern that can match empty text.
        const bool found_back =
            end > 0 && std::regex_search(reversed_rest, r, std::regex(theirs_reversed));
        ScanPosition q{current_buffer->first_line(), 0};
        // An end equal to size lies behind the last line end, and the position for that is the
        // header.
        if (end < size) {
            ASSERT_TRUE(move_by_chars(q, end));
        } else {
            q = {current_buffer->header, 0};
        }
        current_window->point_line = q.line;
        current_window->point_offset = q.offset;
        const int back_status = hunt_backward(FALSE, 1);
        if (!found_back) {
            EXPECT_EQ(back_status, FALSE) << where << " backward";
            continue;
        }
        ASSERT_EQ(back_status, TRUE) << where << " backward";
        // The standard matcher read the text backwards, while match_text returns text order, so
        // its result is turned round before comparing. The group below needs the same.
        std::string text_order = r.str(0);
        std::reverse(text_order.begin(), text_order.end());
        EXPECT_EQ(match_text(), text_order) << where << " backward";
        if (r.size() > 1) {
            std::string group = r.str(1);
            std::reverse(group.begin(), group.end());
            EXPECT_EQ(group_text(1), group) << where << " backward";
        }
    }
}

TEST(Patterns, MalformedPatternsAreReported) {
    struct Bad {
        const char* pattern;
        const char* message;
    };
    // In "x[a\\]" the backslash takes the bracket as a member, so the class never closes. The last
    // pattern nests ten groups, one more than allowed.
    const Bad cases[] = {
        {"[]", "%No characters in character class"},
        {"[^]", "%No characters in character class"},
        {"[a", "%Character class not ended"},
        {"x[a\\]", "%Character class not ended"},
        {"\\(a", "Group not ended"},
        {"\\(a\\)\\(", "Group not ended"},
        {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", "Too many groups"},
    };
    for (const Bad& c : cases) {
        // The text contains "[] a", so a bad pattern wrongly taken as literal text would find "[]"
        // instead of failing.
        TestEditor ed("|[] a\n");
        current_buffer->modes |= MODE_MAGIC;
        set_search_text(c.pattern);
        EXPECT_EQ(hunt_forward(FALSE, 1), FALSE) << c.pattern;
        EXPECT_EQ(ed.message(), c.message) << c.pattern;
        // A failed compile leaves no half-built element list behind, and the flag is off as for a
        // plain search text.
        EXPECT_TRUE(search_pattern.compiled_forward.empty()) << c.pattern;
        EXPECT_FALSE(search_pattern.has_metacharacters) << c.pattern;
        EXPECT_EQ(ed.text(), TestEditor::canonical("|[] a\n"));
    }
    // Nine groups are allowed.
    TestEditor ed("|abcdefghi\n");
    current_buffer->modes |= MODE_MAGIC;
    set_search_text("\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)");
    ASSERT_EQ(hunt_forward(FALSE, 1), TRUE);
    EXPECT_EQ(search_pattern.group_count, 9);
    EXPECT_EQ(group_text(9), "i");
    // Asking for a group the pattern does not have gives empty text.
    EXPECT_EQ(group_text(10), "");
}

TEST(Patterns, TheCompiledForm) {
    TestEditor ed;
    current_buffer->modes |= MODE_MAGIC;
    // Reduces a compiled list to its kinds, including the repeat flags joined to them, so that
    // whole lists can be compared.
    auto kinds = [](const std::vector<PatternElement>& seq) {
        std::vector<int> out;
        for (const PatternElement& e : seq) out.push_back(e.kind);
        return out;
    };
    // A leading run becomes a skip table in each direction.
    set_search_text("abc.de");
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_EQ(kinds(search_pattern.compiled_forward),
              (std::vector<int>{SKIP_TEXT, ANY_CHAR, TEXT_RUN, PATTERN_END}));
    EXPECT_EQ(kinds(search_pattern.compiled_reverse),
              (std::vector<int>{SKIP_TEXT, ANY_CHAR, TEXT_RUN, PATTERN_END}));
    // The reverse list reads the pattern from its end, so "de" leads as "ed" and "abc" comes last
    // as "cba".
    EXPECT_EQ(std::string(search_pattern.compiled_reverse[0].table->text.data()), "ed");
    EXPECT_EQ(search_pattern.compiled_reverse[2].text, "cba");
    // A repetition takes the last character of a run for itself.
    set_search_text("abc*");
    // The run shrinks to "ab" in the skip table, and the c becomes an element of its own that
    // carries the repeat flag.
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_EQ(kinds(search_pattern.compiled_forward),
              (std::vector<int>{SKIP_TEXT, ONE_CHAR | REPEAT_ANY, PATTERN_END}));
    // No metacharacter: the plain scan is used even in MAGIC mode.
    set_search_text("*abc");
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_FALSE(search_pattern.has_metacharacters);
    // An escape alone counts as a metacharacter, even though the result is the plain run "abc".
    set_search_text("a\\bc");
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_TRUE(search_pattern.has_metacharacters);
    EXPECT_EQ(std::string(search_pattern.compiled_forward[0].table->text.data()), "abc");
}

// Many repetitions on one long line make the matcher's work explode; the
// abort key stops it like any long scan.
TEST(Patterns, AnExplodingMatchIsStoppedByTheAbortKey) {
    TestEditor ed;
    // The line has no b, so every match attempt must fail, but only after trying the ways to share
    // up to 400 letters among seven repetitions.
    append_line(current_buffer, std::string(400, 'a'));
    current_window->point_line = current_buffer->first_line();
    current_buffer->modes |= MODE_MAGIC;
    // ESC ends the search text and starts the hunt; the ^G behind it is the key that stops it. The
    // point must still be where the search began.
    ed.keys("^S a*a*a*a*a*a*a*b ESC ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(current_window->point_offset, 0);
}

}  // namespace
}  // namespace kelva
