// Search, replace and incremental search with the search pattern as a
// regular expression (REGEX mode).
#include <gtest/gtest.h>

#include <string>

#include "commands/patterns.h"
#include "commands/replace.h"
#include "commands/search.h"
#include "harness/editor.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {
namespace {

struct RegexCase {
    const char* before;
    const char* keys;
    const char* after;
    const char* message = nullptr;  // nullptr: not checked
    std::uint32_t modes = 0;
    bool smart = false;
};

void run_cases(const RegexCase* begin, const RegexCase* end) {
    for (const RegexCase* c = begin; c != end; ++c) {
        TestEditor ed(c->before);
        current_buffer->modes |= MODE_REGEX | c->modes;
        smartcase = c->smart;
        ed.keys(c->keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c->after)) << c->before << " + " << c->keys;
        if (c->message != nullptr) {
            EXPECT_EQ(ed.message(), c->message) << c->before << " + " << c->keys;
        }
    }
}

TEST(RegexSearch, PatternsInBothDirections) {
    const RegexCase cases[] = {
        {"|dog cat\n", "^S cat|dog ESC", "dog| cat\n"},  // alternation: the leftmost
        {"|on 1999 2027-01-03\n", "^S \\d{4}-\\d{2}-\\d{2} ESC", "on 1999 2027-01-03|\n"},
        {"|<a><b>\n", "^S <.+?> ESC", "<a>|<b>\n"},  // lazy
        {"|<a><b>\n", "^S <.+> ESC", "<a><b>|\n"},   // greedy
        {"|concat cat\n", "^S \\bcat\\b ESC", "concat cat|\n"},
        {"|xa ya\n", "^S (?<=y)a ESC", "xa ya|\n"},  // look-behind
        {"|ab ac\n", "^S a(?=c) ESC", "ab a|c\n"},   // look-ahead
        {"|a b\tc\n", "^S \\s\\w\\s ESC", "a b\t|c\n"},
        {"|ab\ncd\n", "^S b\\nc ESC", "ab\nc|d\n"},    // across a line end
        {"|ab\ncd\n", "^S b RET c ESC", "ab\nc|d\n"},  // a typed line end is \n
        {"|x\nab\n", "^S (^a) ESC", "x\na|b\n"},       // ^ at every line
        {"|ab\nx\n", "^S b$ ESC", "ab|\nx\n"},
        {"ab ab ab|\n", "^U 2 ^R a\\w ESC", "ab |ab ab\n"},
        {"ab\ncd|\n", "^R b\\nc ESC", "a|b\ncd\n"},  // backward across a line end
        {"aaa|\n", "^R a+ ESC", "aa|a\n"},           // backward: the last start
        {"|abab\n", "^U 2 ^S ab ESC", "abab|\n"},    // counted: matches side by side
        {"|ab\n", "^S \\d ESC", "|ab\n", "Not found "},
        // Case is ignored unless the search is exact; smart case counts.
        {"|xAy\n", "^S a ESC", "xA|y\n"},
        {"|xAy\n", "^S a ESC", "|xAy\n", "Not found ", MODE_EXACT},
        {"|a A\n", "^S A ESC", "a A|\n", nullptr, 0, true},
        {"|A a\n", "^S a ESC", "A| a\n", nullptr, 0, true},
        // The letters of escapes do not count for smart case.
        {"|x AB\n", "^S \\Sb ESC", "x AB|\n", nullptr, 0, true},
        {"|x AB\n", "^S \\p{Lu}b ESC", "x AB|\n", nullptr, 0, true},
        {"|x AB\n", "^S \\SB ESC", "x AB|\n", nullptr, 0, true},
        {"|x Ab\n", "^S \\SB ESC", "|x Ab\n", "Not found ", 0, true},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(RegexSearch, BadAndRunawayPatternsSayWhy) {
    const RegexCase cases[] = {
        {"|ab(\n", "^S b( ESC", "|ab(\n", "%Bad pattern: missing closing parenthesis at offset 2"},
        {"|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n", "^S (a+)+$ ESC",
         "|aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n", "%Pattern too complex: search stopped"},
        {"|ab(\n", "M-R b( ESC", "|ab(\n", "%Bad pattern: missing closing parenthesis at offset 2"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(RegexSearch, ReplaceQuotesTheMatchAndItsGroups) {
    const RegexCase cases[] = {
        {"|a1 b22 c333\n", "M-R \\d{2,} ESC <&> ESC", "a1 b<22> c<333>|\n", "2 substitutions"},
        {"|john smith\n", "M-R (\\w+) SPC (\\w+) ESC \\2, SPC \\1 ESC", "smith, john|\n",
         "1 substitutions"},
        {"|cat dog cow\n", "M-R cat|dog ESC pet ESC", "pet pet| cow\n", "2 substitutions"},
        {"|a,\nb,\nc\n", "M-R ,\\n ESC ; ESC", "a;b;|c\n", "2 substitutions"},
        {"|x=1 y=22\n", "M-R (?<==)\\d+ ESC N ESC", "x=N y=N|\n", "2 substitutions"},
        // Empty matches are replaced once each, up to the last line's end.
        {"|ab\ncd\n", "M-R (^) ESC > ESC", ">ab\n>|cd\n", "2 substitutions"},
        {"|ab\ncd\n", "M-R $ ESC ; ESC", "ab;\ncd;|\n", "2 substitutions"},
        {"|xab\n", "M-R x* ESC - ESC", "--a-b-|\n", "4 substitutions"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(RegexSearch, IncrementalSearchLooksForTheGrownPattern) {
    const RegexCase cases[] = {
        {"|abd axc\n", "^XS a . c ESC", "abd axc|\n"},
        {"|abd axc\n", "^XS a . c ^H ESC", "ab|d axc\n"},  // backspace replays "a."
        {"|a1 b22\n", "^XS \\ d \\ d ESC", "a1 b22|\n"},   // "\" alone matches nothing yet
        {"ab1 ab2|\n", "^XR b \\ d ESC", "ab1 a|b2\n"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// A pattern that does not compile yet only fails: the prompt and what was
// typed stay on the message line.
TEST(RegexSearch, IncrementalSearchKeepsThePromptWhileAPatternIsIncomplete) {
    TestEditor ed("|a1 b22\n");
    current_buffer->modes |= MODE_REGEX;
    ed.keys("^XS b \\");
    EXPECT_EQ(ed.terminal().row_text(23), "ISearch: <META>: b\\");
    EXPECT_EQ(ed.text(), TestEditor::canonical("a1 b|22\n"));
    TestEditor more("|a1 b22\n");
    current_buffer->modes |= MODE_REGEX;
    more.keys("^XS b \\ d");
    EXPECT_EQ(more.terminal().row_text(23), "ISearch: <META>: b\\d");
    EXPECT_EQ(more.text(), TestEditor::canonical("a1 b2|2\n"));
}

// The abort key stops a search over a large buffer where it began.
TEST(RegexSearch, TheAbortKeyStopsALongScan) {
    TestEditor ed;
    current_buffer->modes |= MODE_REGEX;
    for (int i = 0; i < 400000; ++i) append_line(current_buffer, "a line of text without the word");
    append_line(current_buffer, "needle7");
    current_window->point_line = current_buffer->first_line()->next;
    current_window->point_offset = 3;
    ed.keys("^S needle\\d ESC ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(current_window->point_line, current_buffer->first_line()->next);
    EXPECT_EQ(current_window->point_offset, 3);
    ed.keys("^S ESC");
    EXPECT_EQ(match_text(), "needle7");
}

// With UTF-8 on, classes and properties take whole characters.
TEST(RegexSearch, UnicodePropertiesAndClassesTakeCharacters) {
    const RegexCase cases[] = {
        {"|ab \u00e9t\u00e9 x\n", "^S \\p{L}{3} ESC", "ab \u00e9t\u00e9| x\n"},
        {"|ab \u00e9t\u00e9 x\n", "^S \\w+\\b ESC", "ab| \u00e9t\u00e9 x\n"},
        {"|a \u00c9 \u00e9\n", "^U 2 ^S \u00e9 ESC", "a \u00c9 \u00e9|\n"},  // case folded
        {"|\u00e9\u00e9 x\n", "^S (^.) ESC", "\u00e9|\u00e9 x\n"},
    };
    for (const RegexCase& c : cases) {
        TestEditor ed(c.before);
        set_utf8_mode(true);
        current_buffer->modes |= MODE_REGEX;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

// A pattern that matches slowly is still stopped by the abort key at once,
// not after the matcher has been through a large piece of the buffer.
TEST(RegexSearch, TheAbortKeyStopsASlowPattern) {
    TestEditor ed;
    current_buffer->modes |= MODE_REGEX;
    for (int i = 0; i < 3000; ++i) append_line(current_buffer, std::string(18, 'a'));
    append_line(current_buffer, "aab");
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    ed.keys("^S (a+)+b ESC ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(current_window->point_line, current_buffer->first_line());
}

// A backward match may begin far before the point and run on up to it,
// across every piece of text the scan looks at.
TEST(RegexSearch, ABackwardMatchSpansManyLines) {
    TestEditor ed;
    current_buffer->modes |= MODE_REGEX;
    append_line(current_buffer, "start here");
    for (int i = 0; i < 2000; ++i) append_line(current_buffer, "a line in between");
    append_line(current_buffer, "the end");
    current_window->point_line = current_buffer->header;
    current_window->point_offset = 0;
    ed.keys("^R (?s)here.*?the SPC end ESC");
    EXPECT_EQ(std::string(current_window->point_line->text(), 10), "start here");
    EXPECT_EQ(current_window->point_offset, 6);
    EXPECT_EQ(match_text().size(), 4 + 1 + 2000 * 18 + 7);
}

}  // namespace
}  // namespace kelva
