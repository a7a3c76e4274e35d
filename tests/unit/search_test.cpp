#include "commands/search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/patterns.h"
#include "harness/editor.h"
#include "macro/command_lines.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

struct SearchCase {
    const char* before;
    const char* keys;
    const char* after;
    const char* message = nullptr;
    std::uint32_t modes = 0;
};

void run_cases(const SearchCase* begin, const SearchCase* end) {
    for (const SearchCase* c = begin; c != end; ++c) {
        TestEditor ed(c->before);
        current_buffer->modes |= c->modes;
        ed.keys(c->keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c->after)) << c->before << " + " << c->keys;
        if (c->message != nullptr) {
            EXPECT_EQ(ed.message(), c->message) << c->before << " + " << c->keys;
        }
    }
}

TEST(Search, LiteralMatchesInBothDirections) {
    const SearchCase cases[] = {
        {"|ab\ncd\n", "^S b RET c ESC", "ab\nc|d\n"},  // across a line end
        {"ab\ncd|\n", "^R b RET c ESC", "a|b\ncd\n"},
        {"|abc\n", "^S a ESC", "a|bc\n"},  // the first character of the buffer
        {"abc|\n", "^R a ESC", "|abc\n"},
        {"|ab\ncd\n", "^S d RET ESC", "ab\ncd\n|"},  // the last line's end
        {"ab\ncd\n|", "^R d RET ESC", "ab\nc|d\n"},
        {"|ab\n", "^S x ESC", "|ab\n", "Not found "},
        {"ab|\n", "^S b ESC", "ab|\n", "Not found "},  // at the end of the last line
        {"|ab\n", "^R a ESC", "|ab\n", "Not found "},  // at the start of the first line
        {"|", "^S a ESC", "|", "Not found "},          // an empty buffer
        {"|ab ab\n", "^S ab ESC", "ab| ab\n"},
        {"|abab\n", "^U 2 ^S ab ESC", "ab|ab\n", "Not found "},  // count partly met
        {"|ab ab ab\n", "^U 3 ^S ab ESC", "ab ab ab|\n"},
        {"ab ab ab|\n", "^U 2 ^R ab ESC", "ab |ab ab\n"},
        {"|ab ab\n", "^U - 1 ^S ab ESC", "|ab ab\n", "Not found "},  // negative: backward
        {"|ab\n", "^U 0 ^S b ESC", "ab|\n"},
        // A forward match may begin at point, a backward one end there.
        {"x|ab\n", "^S ab ESC", "xab|\n"},
        {"xab|\n", "^R ab ESC", "x|ab\n"},
        // Case folding, and EXACT mode.
        {"|xAy\n", "^S a ESC", "xA|y\n"},
        {"|xAy\n", "^S a ESC", "|xAy\n", "Not found ", MODE_EXACT},
        {"|xAya\n", "^S a ESC", "xAya|\n", nullptr, MODE_EXACT},
        {"|HELLO world\n", "^S wOrLd ESC", "HELLO world|\n"},
        // Outside MAGIC mode every character is literal.
        {"|a.c abc\n", "^S . ESC", "a.|c abc\n"},
        {"|x[a] a\n", "^S [a] ESC", "x[a]| a\n"},
        {"|x\\( y\n", "^S \\( ESC", "x\\(| y\n"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// With $smartcase a pattern holding a capital is matched with its case, one
// in small letters without; EXACT mode still matches every pattern exactly.
// The rule holds for every search: plain, MAGIC, incremental, replace.
TEST(Search, SmartCaseTellsCasesApartOnlyForACapitalInThePattern) {
    const SearchCase cases[] = {
        {"|xAy xay\n", "^S a ESC", "xA|y xay\n"},
        {"|xay xAy\n", "^S A ESC", "xay xA|y\n"},
        {"|xaBy xAby xABy\n", "^S aB ESC", "xaB|y xAby xABy\n"},
        {"|xAby xaBy\n", "^S aB ESC", "xAby xaB|y\n"},
        {"xAy xay|\n", "^R A ESC", "x|Ay xay\n"},
        {"|xAy\n", "^S a ESC", "|xAy\n", "Not found ", MODE_EXACT},
        // Only letters count: digits and marks leave the search folding.
        {"|X1 x1\n", "^S x1 ESC", "X1| x1\n"},
        {"|x1 X1\n", "^S X1 ESC", "x1 X1|\n"},
        {"|ab Ab\n", "^S [A]b ESC", "ab Ab|\n", nullptr, MODE_MAGIC},
        {"|Ab ab\n", "^S [a]b ESC", "Ab| ab\n", nullptr, MODE_MAGIC},
        // Incremental search decides afresh with every character typed.
        {"|xay xAy\n", "^XS A ESC", "xay xA|y\n"},
        {"|xAy\n", "^XS a ESC", "xA|y\n"},
        {"|Ab aB AB\n", "^XS a B ESC", "Ab aB| AB\n"},
        {"|aa Aa\n", "M-R A ESC x ESC", "aa x|a\n", "1 substitutions"},
        {"|aa Aa\n", "M-^R Aa ESC x ESC !", "aa x|\n", "1 substitutions"},
        {"|aa Aa\n", "M-R aa ESC x ESC", "x x|\n", "2 substitutions"},
    };
    for (const SearchCase& c : cases) {
        TestEditor ed(c.before);
        run_command_line("set $smartcase TRUE");
        current_buffer->modes |= c.modes;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
        if (c.message != nullptr) {
            EXPECT_EQ(ed.message(), c.message) << c.before << " + " << c.keys;
        }
    }
    // Off, as it starts, a capital in the pattern folds like any letter.
    TestEditor ed("|xay xAy\n");
    EXPECT_FALSE(smartcase);
    ed.keys("^S A ESC");
    EXPECT_EQ(ed.text(), TestEditor::canonical("xa|y xAy\n"));
}

// The skipping scans against the plainest possible search, on random texts
// over a small alphabet where case partners and line ends abound.
TEST(Search, SkippingFindsWhatALookAtEveryPlaceFinds) {
    std::mt19937 rng(20261224);
    const char alphabet[] = "abAB\n";
    const char pattern_alphabet[] = "abAB\r";
    for (int run = 0; run < 3000; ++run) {
        std::string text;
        const int length = static_cast<int>(rng() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[rng() % 5];
        if (!text.empty() && text.back() != '\n') text += '\n';
        std::string pattern;
        const int plen = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < plen; ++i) pattern += pattern_alphabet[rng() % 5];
        const bool exact = rng() % 3 == 0;
        const bool backward = rng() % 2 == 0;

        // The buffer as one string, each line end a 13.
        std::string flat = text;
        for (char& c : flat)
            if (c == '\n') c = '\r';
        const int size = static_cast<int>(flat.size());
        const int start = size == 0 ? 0 : static_cast<int>(rng() % (size + 1));
        auto same = [&](char a, char b) {
            if (exact) return a == b;
            auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
            return up(a) == up(b);
        };
        auto matches_at = [&](int i) {
            if (i < 0 || i + plen > size) return false;
            for (int k = 0; k < plen; ++k)
                if (!same(flat[static_cast<std::size_t>(i + k)],
                          pattern[static_cast<std::size_t>(k)]))
                    return false;
            return true;
        };
        int expected = -1;  // where point ends up, or -1 for not found
        if (!backward && start < size - 1) {
            for (int i = start; i + plen <= size; ++i)
                if (matches_at(i)) {
                    expected = i + plen;
                    break;
                }
        } else if (backward && start > 0) {
            for (int i = start - plen; i >= 0; --i)
                if (matches_at(i)) {
                    expected = i;
                    break;
                }
        }

        TestEditor ed;
        std::size_t from = 0;
        for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            append_line(current_buffer, text.substr(from, nl - from));
        if (exact) current_buffer->modes |= MODE_EXACT;
        // Index i is the character i of the flat text; the end is the header.
        auto index_of = [](const TextLine* line, std::int32_t offset) {
            int index = 0;
            for (const TextLine* lp = current_buffer->first_line(); lp != line; lp = lp->next)
                index += lp->used + 1;
            return index + offset;
        };
        ScanPosition p{current_buffer->header, 0};
        if (start < size) {
            p = {current_buffer->first_line(), 0};
            ASSERT_TRUE(move_by_chars(p, start));
        }
        current_window->point_line = p.line;
        current_window->point_offset = p.offset;
        set_search_text(pattern);
        int status = backward ? hunt_backward(FALSE, 1) : hunt_forward(FALSE, 1);
        std::string where = "text " + testing::PrintToString(text) + ", pattern " +
                            testing::PrintToString(pattern) + ", from " + std::to_string(start) +
                            (backward ? " backward" : " forward") + (exact ? ", exact" : "");
        if (expected < 0) {
            EXPECT_EQ(status, FALSE) << where;
            continue;
        }
        ASSERT_EQ(status, TRUE) << where;
        EXPECT_EQ(index_of(current_window->point_line, current_window->point_offset), expected)
            << where;
    }
}

// Long lines take the scan sixteen places at a time: it must find what a
// look at every place finds, in both cases, beside characters of two bytes.
TEST(Search, LongLinesFindWhatALookAtEveryPlaceFinds) {
    std::mt19937 rng(20270103);
    const std::vector<std::string> pieces = {"a", "b", "A", "B", " ", "\xC3\xA9"};
    for (int run = 0; run < 400; ++run) {
        std::vector<std::string> lines(1 + rng() % 4);
        std::string flat;  // the lines, each ended by a 13
        for (std::string& line : lines) {
            const int length = static_cast<int>(rng() % 90);
            for (int i = 0; i < length; ++i) line += pieces[rng() % pieces.size()];
            flat += line + '\r';
        }
        std::string pattern;
        const int plen = 2 + static_cast<int>(rng() % 10);
        for (int i = 0; i < plen; ++i) pattern += "abAB "[rng() % 5];
        const bool exact = rng() % 3 == 0;
        auto same = [&](char a, char b) {
            if (exact) return a == b;
            auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
            return up(a) == up(b);
        };
        int expected = -1;
        for (std::size_t i = 0; expected < 0 && i + pattern.size() <= flat.size(); ++i) {
            std::size_t k = 0;
            while (k < pattern.size() && same(flat[i + k], pattern[k])) ++k;
            if (k == pattern.size()) expected = static_cast<int>(i + k);
        }
        TestEditor ed;
        for (const std::string& line : lines) append_line(current_buffer, line);
        if (exact) current_buffer->modes |= MODE_EXACT;
        current_window->point_line = current_buffer->first_line();
        current_window->point_offset = 0;
        set_search_text(pattern);
        const int status = hunt_forward(FALSE, 1);
        const std::string where = "pattern " + testing::PrintToString(pattern) + " in " +
                                  testing::PrintToString(flat) + (exact ? ", exact" : "");
        if (expected < 0) {
            EXPECT_EQ(status, FALSE) << where;
            continue;
        }
        ASSERT_EQ(status, TRUE) << where;
        int index = current_window->point_offset;
        for (const TextLine* lp = current_buffer->first_line(); lp != current_window->point_line;
             lp = lp->next)
            index += lp->used + 1;
        EXPECT_EQ(index, expected) << where;
    }
}

TEST(Search, LongPatternsAndSkipping) {
    // A pattern whose last character also occurs earlier, so that the
    // restart distance and the skips matter.
    std::string line = "abcabdabcab abcabcabd";
    TestEditor ed("|" + line + "\n");
    ed.keys("^S abcabd ESC");
    EXPECT_EQ(current_window->point_offset, 6);
    ed.keys("^S ESC");
    EXPECT_EQ(current_window->point_offset, 21);
    ed.keys("^R ESC");
    EXPECT_EQ(current_window->point_offset, 15);

    // Many lines, a match only at the end.
    TestEditor big;
    for (int i = 0; i < 5000; ++i)
        append_line(current_buffer, "the quick brown fox " + std::to_string(i));
    append_line(current_buffer, "zebra");
    current_window->point_line = current_buffer->first_line();
    big.keys("^S ZEBRA ESC");
    EXPECT_EQ(current_window->point_line, current_buffer->last_line());
    EXPECT_EQ(current_window->point_offset, 5);
    big.keys("M-> ^R fox SPC 4999 ESC");
    EXPECT_EQ(current_window->point_line, current_buffer->last_line()->prev);
    EXPECT_EQ(current_window->point_offset, 16);
}

TEST(Search, PromptOffersThePatternAndKeepsIt) {
    TestEditor ed("|ab ab ab\n");
    ed.keys("^S ab");
    EXPECT_EQ(ed.terminal().row_text(23), "Search <META>: ab");
    ed.set_text("|ab ab ab\n");
    ed.keys("^S ab ESC ^S");
    EXPECT_EQ(ed.terminal().row_text(23), "Search [ab]<META>:");
    ed.keys("^S ESC");  // an empty reply searches for the pattern again
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab ab| ab\n"));
    ed.keys("A-S");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab ab ab|\n"));
    ed.keys("A-R A-R");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab |ab ab\n"));
    EXPECT_EQ(search_text(), "ab");
    EXPECT_EQ(match_text(), "ab");
}

TEST(Search, WithoutAPattern) {
    TestEditor ed("|ab\n");
    ed.keys("A-S");
    EXPECT_EQ(ed.message(), "No pattern set");
    ed.keys("A-R");
    EXPECT_EQ(ed.message(), "No pattern set");
    ed.keys("^S ESC");  // nothing typed, nothing to keep
    EXPECT_EQ(ed.text(), TestEditor::canonical("|ab\n"));
    ed.keys("^S ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
}

TEST(Search, BadInput) {
    // A reply stops at 127 characters; so does a pattern set directly.
    std::string long_text(130, 'x');
    TestEditor ed("|" + long_text + "\n");
    std::string keys = "^S ";
    keys += long_text;
    ed.keys(keys + " ESC");
    EXPECT_EQ(search_text(), std::string(127, 'x'));
    EXPECT_EQ(current_window->point_offset, 127);
    set_search_text(std::string(200, 'y'));
    EXPECT_EQ(search_text().size(), 127u);
    // A narrowed buffer is searched inside its region only.
    TestEditor narrowed("a x\n|b\nc x\n");
    narrowed.keys("ESC SPC ^N ^X< ^S x ESC");
    EXPECT_EQ(narrowed.message(), "Not found ");
    narrowed.keys("^R x ESC");
    EXPECT_EQ(narrowed.message(), "Not found ");
    // A search in a VIEW buffer only moves the point.
    TestEditor view("|a x\n");
    current_buffer->modes |= MODE_VIEW;
    view.keys("^S x ESC");
    EXPECT_EQ(view.text(), TestEditor::canonical("a x|\n"));
}

// Inside a command line the patterns are its arguments, and the state is
// what the macro language reads and sets.
TEST(Search, FromCommandLines) {
    TestEditor ed("|one two one\n");
    current_buffer->modes |= MODE_MAGIC;
    EXPECT_EQ(run_command_line("search-forward \"\\(t\\)wo\""), TRUE);
    EXPECT_EQ(current_window->point_offset, 7);
    EXPECT_EQ(run_command_line("insert-string &cat &group 1 $match"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("one twottwo| one\n"));
    EXPECT_EQ(run_command_line("set $search ONE"), TRUE);
    EXPECT_EQ(run_command_line("hunt-backward"), TRUE);
    EXPECT_EQ(current_window->point_offset, 0);
    EXPECT_EQ(run_command_line("replace-string one 1"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("1 twottwo 1|\n"));
    EXPECT_EQ(ed.message(), "2 substitutions");
}

TEST(Search, SearchpntChoosesWherePointStays) {
    TestEditor ed("|ab ab ab\n");
    set_searchpnt(1);
    ed.keys("^S ab ESC A-S A-S");  // each hunt steps past the match under point
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab ab |ab\n"));
    ed.keys("A-S A-S");
    EXPECT_EQ(ed.message(), "Not found ");

    TestEditor back("ab ab ab|\n");
    set_searchpnt(2);
    back.keys("^R ab ESC A-R");
    EXPECT_EQ(back.text(), TestEditor::canonical("ab ab| ab\n"));

    set_searchpnt(5);
    EXPECT_EQ(searchpnt, 0);
}

TEST(Search, TheMatchIsRecordedAndHighlighted) {
    TestEditor ed("|one Two\nthree\n");
    ed.keys("^S o RET t ESC");
    EXPECT_EQ(match_text(), "o\rt");
    Window* w = current_window;
    EXPECT_EQ(w->mark_line[10], current_buffer->first_line());
    EXPECT_EQ(w->mark_offset[10], 6);
    EXPECT_EQ(w->mark_line[11], current_buffer->last_line());
    EXPECT_EQ(w->mark_offset[11], 1);
    // The redisplay shows the match in reverse video.
    ed.keys("^L");
    EXPECT_TRUE(ed.terminal().cell(0, 6).reverse);
    EXPECT_FALSE(ed.terminal().cell(0, 5).reverse);
    EXPECT_TRUE(ed.terminal().cell(1, 0).reverse);
    EXPECT_FALSE(ed.terminal().cell(1, 1).reverse);

    // Backward, the scan starts at the match's end: mark 10 is there.
    ed.keys("M-> ^R two ESC");
    EXPECT_EQ(match_text(), "Two");
    EXPECT_EQ(w->mark_offset[10], 7);
    EXPECT_EQ(w->mark_offset[11], 4);
}

// A scan over a large buffer looks at the keyboard now and then: the abort
// key typed during it stops it where it began.
TEST(Search, TheAbortKeyStopsALongScan) {
    TestEditor ed;
    for (int i = 0; i < 200000; ++i) append_line(current_buffer, "a line of text without the word");
    append_line(current_buffer, "needle");
    current_window->point_line = current_buffer->first_line()->next;
    current_window->point_offset = 3;
    ed.keys("^S needle ESC ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(current_window->point_line, current_buffer->first_line()->next);
    EXPECT_EQ(current_window->point_offset, 3);
    // A key other than the abort key is only looked at: it runs afterwards.
    ed.keys("^S ESC x");
    EXPECT_EQ(current_window->point_line, current_buffer->last_line());
    EXPECT_EQ(std::string(current_buffer->last_line()->text(), 7), "needlex");
}

}  // namespace
}  // namespace kelva
