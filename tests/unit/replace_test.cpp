#include "commands/replace.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/search.h"
#include "harness/editor.h"
#include "macro/command_lines.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

struct ReplaceCase {
    const char* before;
    const char* keys;
    const char* after;
    const char* message;
    // Last and defaulted, so a row that needs no extra mode can leave it out.
    std::uint32_t modes = 0;
};

// Takes a half-open range. EXPECT rather than ASSERT lets later rows run after a failure, and the
// streamed text and keys tell which row failed.
void run_cases(const ReplaceCase* begin, const ReplaceCase* end) {
    for (const ReplaceCase* c = begin; c != end; ++c) {
        TestEditor ed(c->before);
        // Has to come after the editor is built and before the keys, since the modes decide how
        // the pattern is matched. OR keeps the modes that are already set.
        current_buffer->modes |= c->modes;
        ed.keys(c->keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c->after)) << c->before << " + " << c->keys;
        EXPECT_EQ(ed.message(), c->message) << c->before << " + " << c->keys;
    }
}

TEST(Replace, ReplaceString) {
    const ReplaceCase cases[] = {
        {"|a b a\n", "M-R a ESC xy ESC", "xy b xy|\n", "2 substitutions"},
        {"a |b a\nb\n", "M-R b ESC c ESC", "a c a\nc|\n", "2 substitutions"},  // from point on
        {"|a b a\n", "^U 1 M-R a ESC x ESC", "x| b a\n", "1 substitutions"},
        {"|a b a\n", "^U 0 M-R a ESC x ESC", "|a b a\n", "0 substitutions"},
        {"|a b a\n", "^U - 1 M-R", "|a b a\n", "Arg: -1"},
        {"|a b\n", "M-R z ESC x ESC", "|a b\n", "0 substitutions"},
        {"|AbA\n", "M-R a ESC x ESC", "xbx|\n", "2 substitutions"},
        {"|AbA\n", "M-R a ESC x ESC", "|AbA\n", "0 substitutions", MODE_EXACT},
        // Replaced text is never searched again.
        {"|aa\n", "M-R a ESC aa ESC", "aaaa|\n", "2 substitutions"},
        // Line ends in the pattern and in the replacement.
        {"|a b\nc\n", "M-R SPC ESC RET ESC", "a\n|b\nc\n", "1 substitutions"},
        {"|a\nb\nc\n", "M-R RET ESC , ESC", "a,b,c,|\n", "3 substitutions"},
        {"|xa\nya\n", "M-R a RET ESC b ESC", "xbyb|\n", "2 substitutions"},
        // An empty replacement deletes.
        {"|a-b-c\n", "M-R - ESC ^K", "ab|c\n", "2 substitutions"},
        // Outside MAGIC mode "&" and "\1" are text.
        {"|ab\n", "M-R a ESC &\\1 ESC", "&\\1|b\n", "1 substitutions"},
        {"|ab\n", "M-R ^K x ESC", "|ab\n", "No pattern set"},
        {"|ab\n", "M-R a ESC x ^G", "|ab\n", "[Aborted]"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// With $keepcase a match found without regard to case gives the replacement
// its own case pattern; a mixed one leaves the replacement as written.
TEST(Replace, KeepCaseGivesEachReplacementTheCaseOfItsMatch) {
    const ReplaceCase cases[] = {
        {"|alpha Alpha ALPHA aLpHa\n", "M-R alpha ESC omega ESC", "omega Omega OMEGA omega|\n",
         "4 substitutions"},
        {"|alpha Alpha ALPHA\n", "M-^R alpha ESC omega ESC y y y", "omega Omega OMEGA|\n",
         "3 substitutions"},
        // The replacement's own capitals follow the match too.
        {"|alpha Alpha\n", "M-R alpha ESC oMEGA ESC", "omega Omega|\n", "2 substitutions"},
        {"|A a\n", "M-R a ESC bc ESC", "Bc bc|\n", "2 substitutions"},
        {"|Alpha\n", "M-R alpha ESC 2-omega ESC", "2-Omega|\n", "1 substitutions"},
        {"|Alpha\n", "M-R alpha ESC 42 ESC", "42|\n", "1 substitutions"},
        // A match without letters leaves the replacement as it is.
        {"|1 2\n", "M-R 1 ESC One ESC", "One| 2\n", "1 substitutions"},
        // The whole replacement, the match's own text with it.
        {"|FOO foo\n", "M-R fo* ESC &x ESC", "FOOX foox|\n", "2 substitutions", MODE_MAGIC},
        {"|Ab ab\n", "M-R \\(a\\)b ESC \\1z ESC", "Az az|\n", "2 substitutions", MODE_MAGIC},
        // A search that told the cases apart replaces as written.
        {"|Alpha alpha\n", "M-R alpha ESC omega ESC", "Alpha omega|\n", "1 substitutions",
         MODE_EXACT},
        // Undoing a replacement in a query puts the match back as it was.
        {"|Alpha alpha\n", "M-^R alpha ESC omega ESC y u n n", "Alpha a|lpha\n", "0 substitutions"},
    };
    for (const ReplaceCase& c : cases) {
        TestEditor ed(c.before);
        run_command_line("set $keepcase TRUE");
        current_buffer->modes |= c.modes;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
        EXPECT_EQ(ed.message(), c.message) << c.before << " + " << c.keys;
    }
    // With smart case, a capital in the pattern makes the search exact: as written.
    TestEditor ed("|Alpha alpha\n");
    run_command_line("set $keepcase TRUE");
    run_command_line("set $smartcase TRUE");
    ed.keys("M-R Alpha ESC omega ESC");
    EXPECT_EQ(ed.text(), TestEditor::canonical("omega| alpha\n"));
    // Off, as it starts, the replacement goes in as written.
    TestEditor off("|Alpha\n");
    EXPECT_FALSE(keepcase);
    off.keys("M-R alpha ESC omega ESC");
    EXPECT_EQ(off.text(), TestEditor::canonical("omega|\n"));
}

// In the first row "\2\1&" on "ab" gives "b", "a" and the whole match "ab", so "baab". A backslash
// before another character yields that character, one at the very end stands for itself, and a
// group the pattern lacks yields nothing.
TEST(Replace, MagicReplacements) {
    const ReplaceCase cases[] = {
        {"|ab\n", "M-R \\(a\\)\\(b\\) ESC \\2\\1& ESC", "baab|\n", "1 substitutions", MODE_MAGIC},
        {"|ab\n", "M-R a ESC \\0\\&\\\\ ESC", "0&\\|b\n", "1 substitutions", MODE_MAGIC},
        {"|ab\n", "M-R a ESC x\\ ESC", "x\\|b\n", "1 substitutions", MODE_MAGIC},
        {"|ab\n", "M-R \\(a\\) ESC [\\2] ESC", "[]|b\n", "1 substitutions", MODE_MAGIC},
        {"|k=1 v=22\n", "M-R \\([a-z]\\)=\\([0-9]*\\) ESC \\2:\\1 ESC", "1:k 22:v|\n",
         "2 substitutions", MODE_MAGIC},
        {"|ab\nab\n", "M-R ^ab ESC xb ESC", "xb\nxb|\n", "2 substitutions", MODE_MAGIC},
        {"|ab\nab\n", "M-R b$ ESC x ESC", "ax\nax|\n", "2 substitutions", MODE_MAGIC},
        // A pattern that matches the empty text: one replacement, then stop.
        {"|ab\n", "M-R x* ESC y ESC", "y|ab\n", "Empty string replaced, stopping.", MODE_MAGIC},
        {"|ab\n", "M-R [a ESC", "|ab\n", "%Character class not ended", MODE_MAGIC},
    };
    run_cases(std::begin(cases), std::end(cases));
}

// A skipped match uses up the numeric argument too: with ^U 2, "n y" ends the command with the
// third "a" never offered. "L" replaces the current match and stops, "N" skips it and stops. An
// unknown key such as "z" leaves the question open.
TEST(Replace, QueryAnswers) {
    const ReplaceCase cases[] = {
        {"|a a a\n", "M-^R a ESC X ESC y SPC Y", "X X X|\n", "3 substitutions"},
        {"|a a a\n", "M-^R a ESC X ESC n y n", "a X a|\n", "1 substitutions"},
        {"|a a a\n", "M-^R a ESC X ESC !", "X X X|\n", "3 substitutions"},
        {"|a a a\n", "M-^R a ESC X ESC n L", "a X| a\n", "1 substitutions"},
        {"|a a a\n", "M-^R a ESC X ESC y ^G", "X |a a\n", "Aborted!"},
        // "." goes back to the start, at the start of its line once that was edited.
        {"b |a a a\n", "M-^R a ESC X ESC y y .", "|b X X a\n", "Aborted!"},
        {"b |x\na a\n", "M-^R a ESC X ESC y .", "b |x\nX a\n", "Aborted!"},
        {"|a a a\n", "M-^R a ESC X ESC ? y z n N", "X a a|\n", "1 substitutions"},
        // Undo puts the last replacement back and asks about it again.
        {"|a a a\n", "M-^R a ESC X ESC y u n n n", "a a a|\n", "0 substitutions"},
        {"|a a a\n", "M-^R a ESC X ESC y y u y y", "X X X|\n", "3 substitutions"},
        {"|a a a\n", "M-^R a ESC X ESC u y u u n n n", "a a a|\n", "0 substitutions"},
        {"|ab\ncb\nc\n", "M-^R b RET c ESC XY ESC y u y ^G", "aXY|b\nc\n", "Aborted!"},
        // Overlapping matches are offered one character apart.
        {"|aaa\n", "M-^R aa ESC b ESC n y", "ab|\n", "1 substitutions"},
        {"|a a a\n", "^U 2 M-^R a ESC X ESC n y", "a X| a\n", "1 substitutions"},
    };
    run_cases(std::begin(cases), std::end(cases));
}

TEST(Replace, TheQuestionShowsMatchAndReplacement) {
    TestEditor ed("|one two\n");
    current_buffer->modes |= MODE_MAGIC;
    // The keys end before an answer, so the question is still on the screen. It shows the
    // replacement already expanded: "&" is "one" and "\1" is "o", giving "<oneo>".
    ed.keys("M-^R \\(o\\)ne ESC <&\\1> ESC");
    EXPECT_EQ(ed.terminal().row_text(23), "Replace 'one' with '<oneo>'?");
    // The cursor waits at the match.
    EXPECT_EQ(ed.terminal().cursor_row(), 0);
    EXPECT_EQ(ed.terminal().cursor_col(), 0);
    TestEditor help("|one two\n");
    help.keys("M-^R o ESC 0 ESC ?");
    EXPECT_EQ(help.terminal().row_text(23),
              "(Y)es, (N)o, (!)Do rest, (U)ndo last, (^G)Abort, (.)Abort back, (?)Help:");
    EXPECT_EQ(help.terminal().beeps(), 0);
    // A line end cannot be shown as such in a one-row question, so it appears as <NL>.
    TestEditor line_ends("|a\nb\n");
    line_ends.keys("M-^R a RET ESC x RET ESC");
    EXPECT_EQ(line_ends.terminal().row_text(23), "Replace 'a<NL>' with 'x<NL>'?");
}

TEST(Replace, RefusalsLeaveTheTextAlone) {
    TestEditor view("|a a\n");
    current_buffer->modes |= MODE_VIEW;
    // Only the command key is sent: the refusal comes before any pattern is asked for.
    view.keys("M-R");
    EXPECT_EQ(view.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(view.text(), TestEditor::canonical("|a a\n"));
    // "u" before any replacement only beeps.
    TestEditor undo("|a a\n");
    undo.keys("M-^R a ESC b ESC u");
    EXPECT_EQ(undo.terminal().beeps(), 1);
    EXPECT_EQ(undo.terminal().row_text(23), "Replace 'a' with 'b'?");
}

TEST(Replace, UndoGivesTheTextBackExactly) {
    const char* start = "|one two one\nthree one\none\n";
    // replace-string is one group; query replace one group per replacement.
    TestEditor ed(start);
    // Each of the four matches becomes two lines, so the single undo below must also rejoin the
    // split lines.
    ed.keys("M-R one ESC 1 RET 2 ESC");
    EXPECT_EQ(ed.text(), TestEditor::canonical("1\n2 two 1\n2\nthree 1\n2\n1\n2|\n"));
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "one two one\nthree one\none\n");

    TestEditor query(start);
    // Three line ends become spaces in three groups. The first undo takes back only the last one,
    // seen as the lost space before the final line end; two more restore the others.
    query.keys("M-^R RET ESC SPC ESC y y y");
    EXPECT_EQ(buffer_text(current_buffer), "one two one three one one \n");
    query.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "one two one three one one\n");
    query.keys("^_ ^_");
    EXPECT_EQ(buffer_text(current_buffer), "one two one\nthree one\none\n");
}

TEST(Replace, InsideANarrowedRegion) {
    TestEditor ed("a\n|a\na\na\n");
    // The region covers the second and third lines. Replacing starts at point, which the region
    // left at its end, hence M-< first. Widening then shows the outer lines untouched.
    ed.keys("ESC SPC ^N ^N ^X< M-< M-R a ESC b ESC");
    EXPECT_EQ(ed.message(), "2 substitutions");
    ed.keys("^X>");
    EXPECT_EQ(buffer_text(current_buffer), "a\nb\nb\na\n");
}

TEST(Replace, AbortKeyStopsALongReplaceKeepingWhatWasDone) {
    TestEditor ed;
    // The text must be long enough for the waiting ^G to be noticed before the last line is
    // reached; with few lines the upper bound below could fail.
    for (int i = 0; i < 150000; ++i) append_line(current_buffer, "a line with the word x in it");
    current_window->point_line = current_buffer->first_line();
    ed.keys("M-R x ESC y ESC ^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    // An abort puts point back where the command started, not at the last replacement.
    EXPECT_EQ(current_window->point_line, current_buffer->first_line());
    EXPECT_EQ(current_window->point_offset, 0);
    int replaced = 0;
    // The lines form a ring closed by the header, which holds no text and ends the walk. The
    // original line has no "y", so finding one marks a replaced line.
    for (TextLine* lp = current_buffer->first_line(); lp != current_buffer->header; lp = lp->next)
        if (std::string_view(lp->text(), static_cast<std::size_t>(lp->used)).find('y') !=
            std::string_view::npos)
            ++replaced;
    EXPECT_GT(replaced, 0);
    EXPECT_LT(replaced, 150000);
    // What was done is one undo away.
    ed.keys("^_");
    // ASSERT stops at the first wrong line instead of reporting up to 150000 of them.
    for (TextLine* lp = current_buffer->first_line(); lp != current_buffer->header; lp = lp->next)
        ASSERT_EQ(std::string_view(lp->text(), static_cast<std::size_t>(lp->used)),
                  "a line with the word x in it");
}

}  // namespace
}  // namespace kelva
