#include "commands/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/editor.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// The buffer holds the lines, point at the start; the pattern is searched
// forward in MAGIC mode. A null match means "not found".
struct PatternCase {
    const char* pattern;
    std::vector<const char*> lines;
    const char* match;
    std::vector<const char*> groups = {};
    std::uint32_t modes = 0;
};

std::string describe(const PatternCase& c) { return std::string("pattern '") + c.pattern + "'"; }

void load(const PatternCase& c) {
    for (const char* line : c.lines) append_line(current_buffer, line);
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    current_buffer->modes |= MODE_MAGIC | c.modes;
    set_search_text(c.pattern);
}

TEST(Patterns, ElementByElement) {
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

TEST(Patterns, MalformedPatternsAreReported) {
    struct Bad {
        const char* pattern;
        const char* message;
    };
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
        TestEditor ed("|[] a\n");
        current_buffer->modes |= MODE_MAGIC;
        set_search_text(c.pattern);
        EXPECT_EQ(hunt_forward(FALSE, 1), FALSE) << c.pattern;
        EXPECT_EQ(ed.message(), c.message) << c.pattern;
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
    EXPECT_EQ(group_text(10), "");
}

TEST(Patterns, TheCompiledForm) {
    TestEditor ed;
    current_buffer->modes |= MODE_MAGIC;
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
    EXPECT_EQ(std::string(search_pattern.compiled_reverse[0].table->text.data()), "ed");
    EXPECT_EQ(search_pattern.compiled_reverse[2].text, "cba");
    // A repetition takes the last character of a run for itself.
    set_search_text("abc*");
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_EQ(kinds(search_pattern.compiled_forward),
              (std::vector<int>{SKIP_TEXT, ONE_CHAR | REPEAT_ANY, PATTERN_END}));
    // No metacharacter: the plain scan is used even in MAGIC mode.
    set_search_text("*abc");
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_FALSE(search_pattern.has_metacharacters);
    set_search_text("a\\bc");
    ASSERT_EQ(compile_search_pattern(), TRUE);
    EXPECT_TRUE(search_pattern.has_metacharacters);
    EXPECT_EQ(std::string(search_pattern.compiled_forward[0].table->text.data()), "abc");
}

// Many repetitions on one long line make the matcher's work explode; the
// abort key stops it like any long scan.
TEST(Patterns, AnExplodingMatchIsStoppedByTheAbortKey) {
    TestEditor ed;
    append_line(current_buffer, std::string(400, 'a'));
    current_window->point_line = current_buffer->first_line();
    current_buffer->modes |= MODE_MAGIC;
    ed.keys("^S a*a*a*a*a*a*a*b ESC ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(current_window->point_offset, 0);
}

}  // namespace
}  // namespace kelva
