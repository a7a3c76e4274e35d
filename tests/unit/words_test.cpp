/*
 * Drives the word and paragraph commands through a scripted editor and compares the resulting
 * text, point, messages and undo. In the setup strings '|' is the point and '^' the mark, and
 * canonical() puts the expected text in the form that text() returns. Tables of KeyCase rows go
 * through run_key_case, while tests that need a setting, a return value or an undo step build a
 * TestEditor themselves. Settings such as fillcol, the word set and the buffer modes are set after
 * the editor is built, because building one resets state, as the word set shows.
 */
#include "commands/words.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/paragraphs.h"
#include "commands/words.h"
#include "harness/editor.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(WordChars, DefaultSetAndWchars) {
    TestEditor ed;
    // The int{} wrappers give every element one type; a list mixing char and int could not be
    // deduced for the loop. Values above 0x7F are single bytes, and only some of them count as
    // letters.
    for (int c : {int{'a'}, int{'Z'}, int{'0'}, int{'9'}, int{'_'}, 0xE9, 0xC9})
        EXPECT_TRUE(is_word_char(c)) << c;
    for (int c : {int{' '}, int{'-'}, int{'.'}, int{'\t'}, 0xA0, 0xFF})
        EXPECT_FALSE(is_word_char(c)) << c;
    // A set replaces the default test entirely; an empty one restores it.
    set_wchars("abc-");
    EXPECT_EQ(wchars_text(), "abc-");
    EXPECT_TRUE(is_word_char('-'));
    EXPECT_TRUE(is_word_char('c'));
    EXPECT_FALSE(is_word_char('d'));
    EXPECT_FALSE(is_word_char('_'));
    set_wchars("");
    EXPECT_TRUE(is_word_char('d'));
    EXPECT_FALSE(is_word_char('-'));
}

TEST(WordChars, WcharsChangesWordMotionAndIsResetWithTheEditor) {
    {
        // The inner scope ends this editor before the next is built. With '-' in the set, "ab-cd"
        // is one word and M-F reaches "ef"; with the default set the same key stops at "cd".
        TestEditor ed("|ab-cd ef");
        set_wchars("abcdef-");
        ed.keys("M-F");
        EXPECT_EQ(ed.text(), TestEditor::canonical("ab-cd |ef"));
    }
    TestEditor ed("|ab-cd ef");
    ed.keys("M-F");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab-|cd ef"));
}

TEST(WordCommands, Motion) {
    // M-F goes to the start of the next word, not the end of this one, and M-B to the start of the
    // current or previous word. A negative count reverses the direction, so ^U - 1 M-B moves
    // forward.
    const KeyCase cases[] = {
        {"ab|c def", "M-F", "abc |def"},
        {"abc def|", "M-B", "abc |def"},
        {"abc de|f", "M-B", "abc |def"},
        {"abc def|", "^U 2 M-B", "|abc def"},
        {"|abc def ghi", "^U 2 M-F", "abc def |ghi"},
        {"|abc def", "^U - 1 M-B", "abc |def"},
        // Across line ends and punctuation.
        {"abc|\n  def", "M-F", "abc\n  |def"},
        {"abc\n|def", "M-B", "|abc\ndef"},
        {"foo|.bar", "M-F", "foo.|bar"},
        {"foo, |bar", "M-B", "|foo, bar"},
        // At the ends of the buffer the move fails where it stops.
        {"abc |def\n", "M-F", "abc def\n|"},
        {"|abc", "M-B", "|abc"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));

    // Unlike M-F, end_of_word stops just after a word: from "a|bc def" a count of 2 passes "abc",
    // then "def". In the last row it returns FALSE, yet the point has already crossed the newline.
    struct {
        const char* before;
        int n;
        const char* after;
        int result;
    } ends[] = {
        {"|abc def", 1, "abc| def", TRUE},      {"abc| def", 1, "abc def|", TRUE},
        {"a|bc def", 2, "abc def|", TRUE},      {"abc d|ef", -1, "abc |def", TRUE},
        {"abc def|\n", 1, "abc def\n|", FALSE},
    };
    for (const auto& c : ends) {
        TestEditor ed(c.before);
        EXPECT_EQ(end_of_word(TRUE, c.n), c.result) << c.before;
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before;
    }
}

TEST(WordCommands, CaseChanges) {
    // The point ends right after the last word changed, and separators before a word are skipped
    // unchanged. M-C also lowers the rest of the word, so "hELLO" becomes "Hello".
    const KeyCase cases[] = {
        {"|hello World", "M-U", "HELLO| World"},
        {"hello |WORLD", "M-L", "hello world|"},
        {"|hELLO wORLD", "^U 2 M-C", "Hello World|"},
        {"x|, ab\xe9", "M-U", "x, AB\xc9|"},
        {"|ab\ncd", "^U 2 M-U", "AB\nCD|"},
        {"|a1_b c", "M-C", "A1_b| c"},
        {"|ab", "^U 0 M-U", "|ab"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));

    TestEditor ed("|aBc dE");
    ed.keys("^U 2 M-U");
    // One record for each character that changed.
    EXPECT_EQ(ed.undo_stack().size(), 4u);
    // One undo takes back both words, since the whole counted command is a single step.
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "aBc dE\n");

    ed.set_text("|ab");
    current_buffer->modes |= MODE_VIEW;
    ed.keys("M-U");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(buffer_text(current_buffer), "ab\n");
}

TEST(WordCommands, DeleteNextWord) {
    // M-D takes the word and the blanks after it; a count of 0 takes the word alone. Punctuation
    // is not a blank, so "bc" goes but the comma stays. Consecutive kills append: "abc " and "def
    // " come back as one yank.
    const KeyCase cases[] = {
        {"|abc   def", "M-D", "|def"},
        {"|abc   def", "^U 0 M-D", "|   def"},
        {"a|bc, def", "M-D", "a|, def"},
        {"|abc def ghi", "^U 2 M-D", "|ghi"},
        // From the end of a line: the line breaks, the blanks before the next
        // word, the word and the blanks after it.
        {"abc|\n   def ghi", "M-D", "abc|ghi"},
        {"ab|\n\n  cd\n\tef", "M-D", "ab|ef"},
        {"x |ab\n", "M-D", "x |"},
        // Nothing to delete before the end of the buffer: nothing changes.
        {"abc|\n", "M-D", "abc|\n"},
        {"|abc def ghi", "M-D M-D ^Y", "abc def |ghi"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(WordCommands, DeletePreviousWord) {
    // Going backward, the blanks between the point and the word go with it, but those before the
    // word stay. With no word to find, as in "  |abc", even the blanks are kept.
    const KeyCase cases[] = {
        {"abc def|", "M-^H", "abc |"},
        {"abc |def", "M-^H", "|def"},
        {"abc def  |x", "M-^H", "abc |x"},
        {"abc\n|def", "M-^H", "|def"},
        {"ab, cd ef|", "^U 2 M-^H", "ab, |"},
        {"|abc", "M-^H", "|abc"},
        {"  |abc", "M-^H", "  |abc"},
        // Two kills in a row keep the text in buffer order.
        {"abc def|", "M-^H M-^H ^Y", "abc def|"},
        {"ab cd|", "^U 0 M-^H", "ab cd|"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));

    TestEditor ed("abc def|");
    ed.keys("M-^H M-^H");
    EXPECT_EQ(kill_text(), "abc def");
    ed.set_text("ab\ncd ef|");
    // The two kills share one kill text but remain separate undo steps: the first ^_ restores "cd
    // ", the second "ef".
    ed.keys("M-^H M-^H ^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\ncd |"));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\ncd ef|"));
}

TEST(WordWrap, TypingASpacePastTheFillColumnWraps) {
    // The check runs when the space is typed. In the first row "aaaa bbbb cccc" reaches column 14,
    // past 10, so the blank before "cccc" becomes the break; "dddd" ends at column 9 of the new
    // line.
    struct {
        int fillcol;
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        {10, "|", "aaaa SPC bbbb SPC cccc SPC dddd", "aaaa bbbb\ncccc dddd|"},
        // Only the blank just before the word becomes the line break.
        {10, "|", "aaaa SPC bbbb SPC SPC cccc SPC x", "aaaa bbbb \ncccc x|"},
        // A word that fills its line from the start stays, and the space
        // starts a new line after it.
        {5, "|", "abcdefgh SPC x", "abcdefgh\n x|"},
        // Typed inside a line, only the text before the point moves.
        {10, "ab\naaaa bbbb cc|cc\n", "SPC", "ab\naaaa bbbb\ncc |cc\n"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        current_buffer->modes |= MODE_WRAP;
        fillcol = c.fillcol;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.keys;
    }

    // A space typed at column 75 with the fill column at 72.
    TestEditor ed(std::string(70, 'a') + " bbbb|");
    current_buffer->modes |= MODE_WRAP;
    ed.keys("SPC");
    EXPECT_EQ(ed.text(), TestEditor::canonical(std::string(70, 'a') + "\nbbbb |"));
}

TEST(WordWrap, ResetsAHorizontalScrollAndUndoes) {
    TestEditor ed("aaaa bbbb|");
    current_buffer->modes |= MODE_WRAP;
    fillcol = 6;
    // Start scrolled sideways: after the wrap the point is near the left edge, so the window must
    // return to column 0.
    current_window->first_column = 3;
    ed.keys("SPC");
    EXPECT_EQ(ed.text(), TestEditor::canonical("aaaa\nbbbb |"));
    EXPECT_EQ(current_window->first_column, 0);
    // A single undo removes both the typed space and the line break it caused.
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "aaaa bbbb\n");
}

TEST(BreakIntoLines, BreaksBlanksPastTheFillColumn) {
    // Breaks are made in place by turning a blank into '\r', so the length never changes. A line
    // may end exactly at the fill column: "abc def" fits in 7. Of several blanks, the last one
    // before the word is replaced.
    struct {
        int fillcol;
        const char* in;
        const char* out;
    } cases[] = {
        {7, "abc def ghi", "abc def\rghi"},
        {7, "aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaa"},
        {5, "aaaaaaaaaaaa bb cc", "aaaaaaaaaaaa\rbb cc"},
        {4, "abc  def", "abc \rdef"},
        // Tabs reach the next multiple of 8, whatever the tab width.
        {12, "\tab cd ef", "\tab\rcd ef"},
        {10, "a b c d e f g", "a b c d e\rf g"},
    };
    for (const auto& c : cases) {
        TestEditor ed;
        fillcol = c.fillcol;
        // With tabs of 4 the tab row would end at column 12 and need no break; with stops at 8,
        // "cd" ends at 13 and must move down.
        hardtab = 4;
        std::string text = c.in;
        break_into_lines(std::span<char>(text.data(), text.size()));
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(FillParagraph, Shapes) {
    // Lines are joined with blanks and broken again, and a point inside the paragraph stays on its
    // character. A line beginning with a character in fmtlead, such as ".br", bounds the paragraph
    // and is left alone.
    struct {
        int fillcol;
        const char* fmtlead;
        const char* before;
        const char* after;
    } cases[] = {
        {7, "", "a|bc def ghi\n", "a|bc def\nghi\n"},
        {7, "", "aaaaaaaaaaaaaaaaaaa|a\n", "aaaaaaaaaaaaaaaaaaa|a\n"},
        {10, "", "x\n\n  aaa bbb\nccc d|dd eee\n\nnext\n",
         "x\n\n  aaa bbb\nccc d|dd\neee\n\nnext\n"},
        {72, "", "a|aa\nbbb\n\nccc\n", "a|aa bbb\n\nccc\n"},
        {72, "", "aaa\nb|bb\n", "aaa b|bb\n"},
        {72, ".", "a|aa\nbbb\n.br\nccc\n", "a|aa bbb\n.br\nccc\n"},
        {72, ".", "aaa\n.br\nb|bb\nccc\n", "aaa\n.br\nb|bb ccc\n"},
        {5, "", "aaaaaaaaaaaa bb|\ncc\n", "aaaaaaaaaaaa\nbb| cc\n"},
        // A point before the paragraph ends up after it.
        {72, "", "|\naa\nbb\n\ncc\n", "\naa bb\n|\ncc\n"},
        {72, "", "|\n\n", "|\n\n"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        fillcol = c.fillcol;
        fmtlead = c.fmtlead;
        ed.keys("M-Q");
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before;
        // And undo gives back the text exactly.
        ed.keys("^_");
        std::string original = TestEditor::canonical(c.before);
        // buffer_text carries no point marker, so it is removed before comparing.
        std::erase(original, '|');
        EXPECT_EQ(buffer_text(current_buffer), original) << c.before;
    }
}

TEST(FillParagraph, Refusals) {
    TestEditor ed("a|bc\n");
    fillcol = 0;
    ed.keys("M-Q");
    EXPECT_EQ(ed.message(), "No fill column set");
    // A usable fill column leaves VIEW mode as the only reason to refuse.
    fillcol = 72;
    current_buffer->modes |= MODE_VIEW;
    ed.keys("M-Q");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");

    // Without memory for the text nothing changes.
    ed.set_text("aaa\nb|bb\n");
    current_buffer->modes &= ~MODE_VIEW;
    // Every allocation that consults this hook now fails. The command is called directly so that
    // key handling does not run under the fault, and the hook is cleared at once because it is
    // global.
    memory_fault = [](std::size_t) { return true; };
    EXPECT_EQ(fill_paragraph(FALSE, 1), FALSE);
    memory_fault = nullptr;
    EXPECT_EQ(ed.message(), "%Out of memory");
    EXPECT_EQ(ed.text(), TestEditor::canonical("aaa\nb|bb\n"));
}

TEST(KillParagraph, KillsTheParagraphAndTheBlankLineAfterIt) {
    // The kill starts at the beginning of the paragraph, wherever the point is inside it.
    // Afterwards mark and point coincide there, and a yank leaves the mark before the restored
    // text and the point after it.
    const KeyCase cases[] = {
        {"aaa\n\nb|bb\nbbb\n\nccc\n", "M-^W", "aaa\n\n^|ccc\n"},
        {"aaa\n\nb|bb\nbbb\n\nccc\n", "M-^W ^Y", "aaa\n\n^bbb\nbbb\n\n|ccc\n"},
        // An indented line that starts the next paragraph keeps its indent.
        {"a|aa\nbbb\n  ccc\n", "M-^W", "^|  ccc\n"},
        {"aaa\n\nc|cc\n", "M-^W", "aaa\n\n^|"},
        {"a|aa\n\nbbb\n\nccc\n", "^U 2 M-^W", "^|ccc\n"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(CountWords, Figures) {
    // The fourth field is the expected message. Here '_' separates words, unlike in word motion:
    // "abc_def\nx1 y" has 4 words and 12 characters, newline included, giving 3.00. Mark and point
    // may come in either order, and an empty region reports an average of 0.00 rather than
    // dividing by zero.
    const KeyCase cases[] = {
        {"^abc def|", "M-^C", "^abc def|", "Words 2 Chars 7 Lines 1 Avg chars/word 3.50"},
        {"x^abc_def\nx1 y|", "M-^C", "x^abc_def\nx1 y|",
         "Words 4 Chars 12 Lines 2 Avg chars/word 3.00"},
        {"|ab ^c", "M-^C", "|ab ^c", "Words 1 Chars 3 Lines 1 Avg chars/word 3.00"},
        {"^|abc", "M-^C", "^|abc", "Words 0 Chars 0 Lines 1 Avg chars/word 0.00"},
        {"abc|", "M-^C", "abc|", "No mark set in this window"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

}  // namespace
}  // namespace kelva
