// Commands over UTF-8 text: with the mode on they step over, delete, insert
// and measure whole characters; with it off they keep to bytes.
#include <gtest/gtest.h>

#include <string>

#include "harness/editor.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {
namespace {

#define I_DIAERESIS "\xC3\xAF"    // U+00EF
#define I_UPPER "\xC3\x8F"        // U+00CF
#define E_ACUTE "\xC3\xA9"        // U+00E9
#define E_ACUTE_UPPER "\xC3\x89"  // U+00C9
#define NICHI "\xE6\x97\xA5"      // wide
#define HON "\xE6\x9C\xAC"        // wide
#define GO "\xE8\xAA\x9E"         // wide
#define SMILE "\xF0\x9F\x99\x82"  // wide, 4 bytes
// Three bytes and two code points, e and U+0301, which the cases below count as a single character
// one column wide.
#define E_COMBINING "e\xCC\x81"
// Eleven bytes: U+1F468, the joiner U+200D and U+1F469. The cases expect one step or one erase to
// take all of them together.
#define FAMILY "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
#define DOTLESS_I "\xC4\xB1"  // upper case is the one byte "I"

// In before and after, "|" marks the point and "^" the mark.
struct Utf8Case {
    const char* before;
    const char* keys;
    const char* after;
    // Replaces the buffer's whole mode word, so a case that leaves it at 0 runs with neither
    // MODE_MAGIC nor MODE_EXACT.
    std::uint32_t modes = 0;
    // Null leaves the message line unchecked; otherwise the whole message must match, down to the
    // trailing space of "Not found ".
    const char* message = nullptr;
};

// Runs one case in an editor of its own, so no text or point carries over to the next. Text and
// message mismatches are gathered in one string, and the failure names the starting text and keys,
// which tells the rows of a table apart.
testing::AssertionResult run_utf8_case(const Utf8Case& c, bool utf8 = true) {
    TestEditor ed(c.before);
    set_utf8_mode(utf8);
    current_buffer->modes = c.modes;
    ed.keys(c.keys);
    std::string failures;
    std::string expected = TestEditor::canonical(c.after);
    if (ed.text() != expected)
        failures += "\n  text: " + testing::PrintToString(ed.text()) +
                    "\n  want: " + testing::PrintToString(expected);
    if (c.message != nullptr && ed.message() != c.message)
        failures += "\n  message: " + testing::PrintToString(ed.message()) +
                    "\n     want: " + testing::PrintToString(std::string(c.message));
    if (failures.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << testing::PrintToString(std::string(c.before)) << " + \"" << c.keys << '"' << failures;
}

TEST(Utf8Editing, MovementStepsOverWholeCharacters) {
    // A newline counts as one character, and so does a lone \xC3. In the third line move the goal
    // column 3 falls in the second half of HON, which covers columns 2 and 3, so the point stops
    // before it at column 2.
    const Utf8Case cases[] = {
        // Three steps and a letter keep the text valid.
        {"|na" I_DIAERESIS "ve", "^F ^F ^F Y", "na" I_DIAERESIS "Y|ve"},
        {"na" I_DIAERESIS "ve|", "^B ^B ^B", "na|" I_DIAERESIS "ve"},
        {"|" NICHI SMILE "x", "^U 2 ^F", NICHI SMILE "|x"},
        {"|caf" E_COMBINING "!", "^U 4 ^F", "caf" E_COMBINING "|!"},
        {"a" FAMILY "|z", "^B", "a|" FAMILY "z"},
        {"|a\xC3z", "^F ^F", "a\xC3|z"},
        {"|" I_DIAERESIS "\n" NICHI, "^U 3 ^F", I_DIAERESIS "\n" NICHI "|"},
        {I_DIAERESIS "\n" NICHI "|", "^U - 3 ^F", "|" I_DIAERESIS "\n" NICHI},
        // Line moves keep the column: a wide character is two columns.
        {NICHI HON "|" GO "\nabcdef\n", "^N", NICHI HON GO "\nabcd|ef\n"},
        {"abcd|ef\n" NICHI HON GO "\n", "^N", "abcdef\n" NICHI HON "|" GO "\n"},
        {"abc|def\n" NICHI HON GO "\n", "^N", "abcdef\n" NICHI "|" HON GO "\n"},
        {"ab|c\n" E_COMBINING "xyz\n", "^N", "abc\n" E_COMBINING "x|yz\n"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, DeletionTranspositionAndQuotingTakeWholeCharacters) {
    // ^T swaps the characters on both sides of the point, but at the end of a line the two before
    // it, and at the start of a line it changes nothing. The counted deletions of 3 take the
    // two-byte letter, the newline and the three-byte NICHI.
    const Utf8Case cases[] = {
        {"x" SMILE "|", "^H", "x|"},
        {"|" NICHI HON, "^D", "|" HON},
        {"a|" I_DIAERESIS "\n" NICHI "b", "^U 3 ^D", "a|b"},
        {"a" I_DIAERESIS "\n" NICHI "|b", "^U 3 ^H", "a|b"},
        {"a" FAMILY "|z", "^H", "a|z"},
        {"caf" E_COMBINING "|", "^H", "caf|"},
        {"a\xC3|z", "^H", "a|z"},
        {"a" I_DIAERESIS "|b", "^T", "ab|" I_DIAERESIS},
        {"x" NICHI "a|", "^T", "xa" NICHI "|"},
        {"|" SMILE "a", "^T", "|" SMILE "a"},
        {"|", "^Q " I_DIAERESIS, I_DIAERESIS "|"},
        {"|", "^U 2 ^Q " NICHI, NICHI NICHI "|"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, OverwritingReplacesOneCharacterWithOne) {
    // The count is of characters, whatever their sizes: "^U 2 q" over SMILE and FAMILY puts two
    // bytes in place of fifteen. The overwrite-string case has modes 0, so the command replaces
    // text without an overwrite mode being on.
    const Utf8Case cases[] = {
        {"|" NICHI HON, "a", "a|" HON, MODE_OVER},
        {"|ab", I_DIAERESIS, I_DIAERESIS "|b", MODE_OVER},
        {"|" E_COMBINING "x", NICHI, NICHI "|x", MODE_REP},
        {"|" SMILE FAMILY "z", "^U 2 q", "qq|z", MODE_OVER},
        // overwrite-string: each character of the string replaces one.
        {"|" NICHI HON GO "x", "M-X overwrite-string RET a" I_DIAERESIS " ESC",
         "a" I_DIAERESIS "|" GO "x"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, WordsAndCaseCoverEveryScript) {
    // Upper-casing the region of DOTLESS_I, "a", DOTLESS_I shrinks it from five bytes to three. A
    // point or mark kept at its old byte offset would then lie past the changed text, so the
    // region is tried with the mark first and with the point first.
    const Utf8Case cases[] = {
        {"|na" I_DIAERESIS "ve caf" E_ACUTE, "^U 2 M-U", "NA" I_UPPER "VE CAF" E_ACUTE_UPPER "|"},
        {"|" I_UPPER "X", "M-L", I_DIAERESIS "x|"},
        {"|" E_ACUTE "t" E_ACUTE, "M-C", E_ACUTE_UPPER "t" E_ACUTE "|"},
        // A case partner of another length.
        {"|" DOTLESS_I "x " DOTLESS_I, "^U 2 M-U", "IX I|"},
        {"|" NICHI HON " word", "M-F", NICHI HON " |word"},
        {"|" I_DIAERESIS "ber alles", "M-F", I_DIAERESIS "ber |alles"},
        {"caf" E_ACUTE " au|", "M-B", "caf" E_ACUTE " |au"},
        {"|caf" E_ACUTE " au", "M-D", "|au"},
        {"x caf" E_ACUTE "|", "M-^H", "x |"},
        // Region case: the point and the mark stay around what changed.
        {"^" DOTLESS_I "a" DOTLESS_I "|b", "^X^U", "^IAI|b"},
        {"|" DOTLESS_I "a" DOTLESS_I "^b", "^X^U", "|IAI^b"},
        {"^\xC4\xB0|x", "^X^L", "^i|x"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, MagicPatternsMatchWholeCharacters) {
    // The range \xC3\xA0-\xC3\xBF is U+00E0 to U+00FF, which holds U+00EF. "e.!" fails because the
    // combining mark belongs to the e, leaving no character for the dot. In the last case \xE3 and
    // \xC3 are a Latin-1 case pair, so folding by bytes would match the first two bytes of a
    // three-byte character.
    const Utf8Case cases[] = {
        {"|a" NICHI "b", "^S a.b ESC", "a" NICHI "b|", MODE_MAGIC},
        {"|a" FAMILY "b", "^S a.b ESC", "a" FAMILY "b|", MODE_MAGIC},
        // A range of code points, and the other case of a member.
        {"|x" I_DIAERESIS "y", "^S [\xC3\xA0-\xC3\xBF] ESC", "x" I_DIAERESIS "|y", MODE_MAGIC},
        {"|x" I_UPPER "y", "^S [" I_DIAERESIS "] ESC", "x" I_UPPER "|y", MODE_MAGIC},
        {"|x" I_UPPER "y", "^S [" I_DIAERESIS "] ESC", "|x" I_UPPER "y", MODE_MAGIC | MODE_EXACT,
         "Not found "},
        {"|x" NICHI "y", "^S x[^a]y ESC", "x" NICHI "y|", MODE_MAGIC},
        // A repetition takes the whole character before it.
        {"|a" E_ACUTE E_ACUTE "b", "^S a" E_ACUTE "*b ESC", "a" E_ACUTE E_ACUTE "b|", MODE_MAGIC},
        {"|" NICHI HON " x", "^S \\<x ESC", NICHI HON " x|", MODE_MAGIC},
        // Groups swap characters, not bytes.
        {"|" NICHI HON, "M-R \\(.\\)\\(.\\) ESC \\2\\1 ESC", HON NICHI "|", MODE_MAGIC},
        // No match starts or ends inside a character.
        {"|caf" E_COMBINING "!", "^S e ESC", "|caf" E_COMBINING "!", 0, "Not found "},
        {"|caf" E_COMBINING "!", "^S e.! ESC", "|caf" E_COMBINING "!", MODE_MAGIC, "Not found "},
        // Case folding never takes a byte of a character for a Latin-1 letter.
        {"|\xE3\x83\x83", "^S \xC3\x83 ESC", "|\xE3\x83\x83", 0, "Not found "},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, SearchFoldsTheCaseOfEveryLetterOutsideExactMode) {
    // A forward search leaves the point after the match and a reverse one before it. The Greek
    // pair differs only in the second byte of each letter, \x91 against \xB1, so the fold has to
    // work on code points.
    const Utf8Case cases[] = {
        {"|x CAF" E_ACUTE_UPPER "!", "^S caf" E_ACUTE " ESC", "x CAF" E_ACUTE_UPPER "|!"},
        {"x caf" E_ACUTE "!|", "^R CAF" E_ACUTE_UPPER " ESC", "x |caf" E_ACUTE "!"},
        {"|\xCE\x91\xCE\x92 x", "^S \xCE\xB1\xCE\xB2 ESC", "\xCE\x91\xCE\x92| x"},
        {"|x CAF" E_ACUTE_UPPER "!", "^S caf" E_ACUTE " ESC", "|x CAF" E_ACUTE_UPPER "!",
         MODE_EXACT, "Not found "},
        {"|ab CAF" E_ACUTE_UPPER, "^S \\(f" E_ACUTE "\\) ESC", "ab CAF" E_ACUTE_UPPER "|",
         MODE_MAGIC},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, IncrementalSearchTakesWholeCharacters) {
    // In the first case NICHI alone matches early in the text, and the added b moves the match on
    // to the second NICHI. In the last, erasing NICHI and typing c makes the pattern "bc", which
    // the text does not contain, so the point stays after the b.
    const Utf8Case cases[] = {
        {"|x" NICHI "a " NICHI "b", "^XS " NICHI " b ESC", "x" NICHI "a " NICHI "b|"},
        {"|" I_UPPER "x " I_DIAERESIS "y", "^XS " I_DIAERESIS " y ESC",
         I_UPPER "x " I_DIAERESIS "y|"},
        // A backspace takes back the whole character.
        {"|ab" NICHI "c", "^XS b " NICHI " ^H c ESC", "ab|" NICHI "c"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
    TestEditor ed("|x" NICHI "\n");
    set_utf8_mode(true);
    // The keys end without ESC, so the search is still open and its prompt is still the message.
    ed.keys("^XS " NICHI);
    // The prompt echoes the character, not its bytes escaped one by one.
    EXPECT_NE(ed.message().find(NICHI), std::string::npos) << ed.message();
    EXPECT_EQ(ed.message().find("\\x"), std::string::npos) << ed.message();
}

TEST(Utf8Editing, WithTheModeOffCommandsKeepToBytes) {
    // Three steps pass n, a and \xC3, so the Y lands inside the two-byte letter and leaves \xAF
    // behind it. The erase takes one byte of the four in SMILE.
    const Utf8Case cases[] = {
        {"|na" I_DIAERESIS "ve", "^F ^F ^F Y", "na\xC3Y|\xAFve"},
        {"x" SMILE "|", "^H", "x\xF0\x9F\x99|"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c, false));
}

TEST(Utf8Editing, TypedCharacterIsOneInsertionAndOneUndoRecord) {
    TestEditor ed("ab|c");
    set_utf8_mode(true);
    ed.keys(NICHI);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab" NICHI "|c"));
    auto stack = ed.undo_stack();
    ASSERT_EQ(stack.size(), 2u);  // the typing's boundary below it
    EXPECT_EQ(stack[0].substr(0, 4), "ISTR");
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab|c"));
    // A lone first byte does not wait for the rest: it goes in as it is.
    ed.keys("\xC3");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\xC3|c"));
}

// A character changed in place comes back whole when undone, so that the point
// stays on a character and what is typed next keeps the text valid.
TEST(Utf8Editing, UndoingACharacterChangedInPlaceLeavesThePointOnACharacter) {
    const Utf8Case cases[] = {
        // Transposed characters sharing their first bytes: only the later
        // bytes differ, yet each comes back whole and the point where it was.
        {"x" NICHI "|" HON "y", "^T ^_ a", "x" NICHI "a|" HON "y"},
        {"x" SMILE "|" HON NICHI "y", "^T ^F ^T ^_ ^_ a", "x" SMILE "a|" HON NICHI "y"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

TEST(Utf8Editing, KilledCharactersComeBackWhole) {
    TestEditor ed("|" NICHI I_DIAERESIS "z");
    set_utf8_mode(true);
    // The counted ^D has to save both characters as well as delete them: ^E moves past the z, and
    // ^Y must bring them back there.
    ed.keys("^U 2 ^D ^E ^Y");
    EXPECT_EQ(ed.text(), TestEditor::canonical("z" NICHI I_DIAERESIS "|"));
}

TEST(Utf8Editing, PositionReportCountsCharactersAndNamesTheCodePoint) {
    // Columns are display widths, while the character total includes the newline: the first text
    // has 5 columns and 6 characters, and 2 of 6 gives 33%. The lone \xC3 is shown as a
    // four-column escape, so with the z its line is 5 columns wide, and it is reported as a byte,
    // not a code point.
    const Utf8Case cases[] = {
        {"n" I_DIAERESIS "|" I_DIAERESIS "ve\n", "^X=", "n" I_DIAERESIS "|" I_DIAERESIS "ve\n", 0,
         "Line 1/2 Col 2/5 Char 2/6 (33%) char = U+00EF"},
        {NICHI "|" SMILE "\n", "^X=", NICHI "|" SMILE "\n", 0,
         "Line 1/2 Col 2/4 Char 1/3 (33%) char = U+1F642"},
        {"|\xC3z\n", "^X=", "|\xC3z\n", 0, "Line 1/2 Col 0/5 Char 0/3 (0%) char = 0xC3"},
    };
    for (const Utf8Case& c : cases) EXPECT_TRUE(run_utf8_case(c));
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// Columns measured from the line's start, character by character.
std::int32_t reference_column(const TextLine* lp, std::int32_t offset) {
    std::int32_t col = 0;
    std::string_view text(lp->text(), static_cast<std::size_t>(lp->used));
    // The offset must be a character boundary; one inside a character would count that character
    // whole. The running column is passed on because the width of a tab depends on where it
    // starts.
    for (std::size_t i = 0; i < static_cast<std::size_t>(offset);) {
        std::size_t end = next_char(text, i);
        col = column_after(col, text.substr(i, end - i));
        i = end;
    }
    return col;
}

TEST(Utf8Columns, ALongLineIsMeasuredRightAfterEveryChange) {
    const char* const pieces[] = {"ab",        " ",        "\t",   I_DIAERESIS, NICHI, SMILE,
                                  E_COMBINING, "\xCC\x81", FAMILY, "\xC3",      "x"};
    TestEditor ed("|\n");
    set_utf8_mode(true);
    std::string line;
    for (int i = 0; line.size() < 3000; ++i) line += pieces[(i * 7) % 11];
    insert_string(line);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        TextLine* lp = current_window->point_line;
        // An edit somewhere: a piece inserted, or a character deleted.
        std::int32_t at = 0;
        for (std::uint32_t k = next(400); k > 0 && at < lp->used; --k)
            at = next_char_offset(lp, at);
        current_window->point_offset = at;
        if (next(2) == 0 || at == lp->used)
            insert_string(pieces[next(11)]);
        else
            delete_chars(next_char_offset(lp, at) - at, false);
        if (round % 50 == 49) hardtab = hardtab == 8 ? 4 : 8;
        lp = current_window->point_line;
        for (std::int32_t probe :
             {std::int32_t{lp->used}, current_window->point_offset, lp->used / 2, 7}) {
            // The last character boundary at or before the probe.
            std::int32_t offset = 0;
            while (offset < lp->used && next_char_offset(lp, offset) <= probe)
                offset = next_char_offset(lp, offset);
            std::int32_t want = reference_column(lp, offset);
            ASSERT_EQ(column_at(lp, offset), want) << "round " << round << " offset " << offset;
            current_window->point_offset = offset;
            ASSERT_EQ(current_column(), want);
            ASSERT_EQ(offset_for_column(lp, want), offset);
            ASSERT_EQ(move_to_column(want), TRUE);
            ASSERT_EQ(current_window->point_offset, offset);
        }
    }
}

}  // namespace
}  // namespace kelva
