/*
 * Checks what the region between mark and point covers and what the commands built on it do: kill,
 * copy, case change, narrowing and indenting. Text literals carry their own positions, ^ for the
 * mark and | for the point, so one string gives both text and state. Region text and kills hold a
 * line break as a single \r, although the literals write \n. Editing tests then undo and expect
 * the exact text back. Many checks read the globals current_buffer and current_window, which
 * belong to the editor built last.
 */
#include "commands/regions.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/undo_commands.h"
#include "harness/editor.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {
namespace {

// Counts from 0, and a position after the last line gives the number of lines. The loop has no
// other end than finding the line, so it must belong to the current buffer.
int line_index(const TextLine* line) {
    int i = 0;
    for (const TextLine* lp = current_buffer->first_line(); lp != line; lp = lp->next) ++i;
    return i;
}

TEST(Region, SizeStartAndTextInEitherOrder) {
    // The start is whichever of mark and point comes first, so swapping them changes nothing.
    // "ab^cd\nef|gh" has size 5: two for "cd", one for the line break and two for "ef".
    struct {
        const char* text;
        int start_line;
        int start_offset;
        int size;
        const char* region_text;
    } cases[] = {
        {"ab^cd|ef", 0, 2, 2, "cd"},
        {"ab|cd^ef", 0, 2, 2, "cd"},
        {"ab|^cd", 0, 2, 0, ""},
        // The rest of the first line, its line break, and the start of the second.
        {"ab^cd\nef|gh", 0, 2, 5, "cd\ref"},
        {"ab|cd\nef^gh", 0, 2, 5, "cd\ref"},
        {"ab^\ncd\nef|", 0, 2, 6, "\rcd\ref"},
        {"x\nab|\ncd\n^", 1, 2, 4, "\rcd\r"},
        {"x\n^ab\ncd\n|", 1, 0, 6, "ab\rcd\r"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.text);
        Region region;
        // An assertion, because the fields of region mean nothing once the call has failed.
        ASSERT_EQ(get_region(region), TRUE) << c.text;
        EXPECT_EQ(line_index(region.start_line), c.start_line) << c.text;
        EXPECT_EQ(region.start_offset, c.start_offset) << c.text;
        EXPECT_EQ(region.size, c.size) << c.text;
        EXPECT_EQ(region_text(), c.region_text) << c.text;
    }
}

TEST(Region, WithoutAMarkOrWithALostOne) {
    TestEditor ed("ab|c");
    Region region;
    EXPECT_EQ(get_region(region), FALSE);
    EXPECT_EQ(ed.message(), "No mark set in this window");
    // The text and line count have no status to return, so they report failure as "ERROR" and 0.
    EXPECT_EQ(region_text(), "ERROR");
    EXPECT_EQ(region_lines(), 0);

    // A mark on a line that is not in the buffer is never found.
    TextLine* stray = line_alloc(0);
    current_window->mark_line[0] = stray;
    EXPECT_EQ(get_region(region), FALSE);
    EXPECT_EQ(ed.message(), "Bug: lost mark");
    // The mark is cleared before the line is released, so that the window never points at freed
    // memory.
    current_window->mark_line[0] = nullptr;
    line_release(stray);
}

TEST(Region, TextIsCutTo127Characters) {
    TestEditor ed("^" + std::string(200, 'a') + "|");
    EXPECT_EQ(region_text(), std::string(127, 'a'));
}

TEST(Region, LinesCountedAndPointMovedToTheStart) {
    // region_lines also moves the point to the region's start. In the last case the point is
    // already the earlier end and stays put.
    struct {
        const char* text;
        int lines;
        const char* after;
    } cases[] = {
        {"ab^cd|", 1, "ab^|cd"},
        {"a^b\ncd\ne|f", 3, "a^|b\ncd\nef"},
        // A region that ends at the very start of a line does not count it.
        {"^ab\ncd\n|ef", 2, "^|ab\ncd\nef"},
        {"ab\n|cd\n^", 1, "ab\n|cd\n^"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.text);
        EXPECT_EQ(region_lines(), c.lines) << c.text;
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.text;
    }
}

TEST(RegionCommands, KillCopyAndYank) {
    // A kill leaves mark and point together at the start, whichever came first. A yank puts the
    // point behind the inserted text, and a refused command leaves the text alone.
    const KeyCase cases[] = {
        {"ab^cd\nef|gh\n", "^W", "ab^|gh\n"},
        {"ab|cd\nef^gh\n", "^W", "ab^|gh\n"},
        {"ab^cd\nef|gh\n", "^W ^Y", "ab^cd\nef|gh\n"},
        // A copy yanked elsewhere reproduces the region, line breaks included.
        {"^ab\ncd|\n", "M-W ^Y", "^ab\ncdab\ncd|\n", "[region copied]"},
        {"^ab\ncd|\n", "M-W", "^ab\ncd|\n", "[region copied]"},
        {"ab|\n", "^W", "ab|\n", "No mark set in this window"},
        {"ab|\n", "M-W", "ab|\n", "No mark set in this window"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(RegionCommands, KillUndoesToTheTextAndThePoint) {
    // line and offset are where the point stood before the kill: at the region's end, at its
    // start, and past the last line. Undo must return it there and not merely to the place of the
    // kill.
    struct {
        const char* before;
        int line;
        int offset;
    } cases[] = {{"ab^cd\nef|gh\n", 1, 2}, {"ab|cd\nef^gh\n", 0, 2}, {"a\n^b\nc\n|", 3, 0}};
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        std::string text = buffer_text(current_buffer);
        ed.keys("^W ^_");
        EXPECT_EQ(buffer_text(current_buffer), text) << c.before;
        EXPECT_EQ(line_index(current_window->point_line), c.line) << c.before;
        EXPECT_EQ(current_window->point_offset, c.offset) << c.before;
    }
}

TEST(RegionCommands, CopiesInARowMakeOneKillAndWorkInView) {
    TestEditor ed("^ab\nc|d\n");
    current_buffer->modes |= MODE_VIEW;
    ed.keys("M-W M-W");
    // The region "ab\rc" appears twice, as the second copy is added to the first. View mode allows
    // this because copying changes no text, while ^W below is refused.
    EXPECT_EQ(kill_text(), "ab\rcab\rc");
    ed.keys("^W");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(ed.text(), TestEditor::canonical("^ab\nc|d\n"));
}

TEST(RegionCommands, CaseChangesOnlyLettersAndUndoCharacterByCharacter) {
    // The bytes \xe9 and \xc9 are a small and a capital e with acute accent in Latin-1, so letters
    // beyond ASCII change too. Blanks, "-" and text outside the region stay as they are.
    const KeyCase cases[] = {
        {"a^bC d-\xe9\nfG|h", "^X^U", "a^BC D-\xc9\nFG|h"},
        {"a^BC D-\xc9\nFG|h", "^X^L", "a^bc d-\xe9\nfg|h"},
        {"x|yZ^w", "^X^U", "x|YZ^w"},
        {"ab|", "^X^U", "ab|", "No mark set in this window"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));

    TestEditor ed("x^ab cD e1\nc|");
    ed.keys("^X^U");
    EXPECT_EQ(buffer_text(current_buffer), "xAB CD E1\nC\n");
    // One record for each line's run from its first replaced character to
    // its last, at the run's place; undoing one takes that line back.
    std::vector<std::string> stack = ed.undo_stack();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], "REPC 2/0 1");
    EXPECT_EQ(stack[1], "REPC 1/1 7");
    undo_step();
    EXPECT_EQ(buffer_text(current_buffer), "xAB CD E1\nc\n");
    undo_step();
    EXPECT_EQ(buffer_text(current_buffer), "xab cD e1\nc\n");
    ed.set_text("x^yZ w\nQ|r");
    // A single ^_ takes back the whole command on both lines, whereas undo_step above went record
    // by record.
    ed.keys("^X^L ^_");
    EXPECT_EQ(buffer_text(current_buffer), "xyZ w\nQr\n");

    // From here current_buffer is the second editor's, so the mode is set on its buffer and not on
    // the one above.
    TestEditor view("^ab|");
    current_buffer->modes |= MODE_VIEW;
    view.keys("^X^U");
    EXPECT_EQ(view.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(buffer_text(current_buffer), "ab\n");
}

TEST(Narrowing, KeepsTheRegionsWholeLinesAndWideningRestoresThem) {
    TestEditor ed("l1\nl2\n^l3\nl4\nl|5\nl6\n");
    // The point is inside l5, so that line is not whole and only l3 and l4 are kept.
    ed.keys("^X<");
    EXPECT_EQ(ed.message(), "[Buffer is narrowed]");
    EXPECT_EQ(ed.text(), TestEditor::canonical("^|l3\nl4\n"));
    EXPECT_NE(current_buffer->flags & BUF_NARROWED, 0);
    // Line numbers count from the first kept line.
    EXPECT_EQ(line_number(current_buffer, current_buffer->header), 3);

    // From the end of the narrowed text the point goes to the first line after it.
    ed.keys("M-> ^X>");
    EXPECT_EQ(ed.message(), "[Buffer is widened]");
    EXPECT_EQ(ed.text(), TestEditor::canonical("l1\nl2\n^l3\nl4\n|l5\nl6\n"));
    EXPECT_EQ(current_buffer->flags & BUF_NARROWED, 0);
    EXPECT_EQ(line_number(current_buffer, current_window->point_line), 5);
    // Six lines and one for the position after them; the hidden lines are counted again.
    EXPECT_EQ(line_number(current_buffer, current_buffer->header), 7);
}

TEST(Narrowing, RegionsThatTouchTheBufferEnds) {
    // The ends matter because there is then nothing to hide before the region, after it, or on
    // either side. A region starting inside a line keeps that line whole: from "b^x" the line "bx"
    // stays, and the point goes to its start.
    struct {
        const char* before;
        const char* narrowed;
        const char* widened;
    } cases[] = {
        {"^a\nb\n|c\n", "^|a\nb\n", "^|a\nb\nc\n"},
        {"a\n^b\nc\n|", "^|b\nc\n", "a\n^|b\nc\n"},
        {"^a\nb\n|", "^|a\nb\n", "^|a\nb\n"},
        // A region ending inside a line leaves that whole line out.
        {"a\nb^x\nc|y\nd\n", "^|bx\n", "a\n^|bx\ncy\nd\n"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        ed.keys("^X<");
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.narrowed)) << c.before;
        ed.keys("^X>");
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.widened)) << c.before;
    }
}

TEST(Narrowing, Refusals) {
    // The first two refusals still move the point to the start of its line, which the expected
    // texts show. In the third case the first ^X< succeeds and keeps only "a", and the second one
    // is refused.
    const KeyCase cases[] = {
        {"a^b|c\nd\n", "^X<", "|a^bc\nd\n", "%Must narrow at least 1 full line"},
        {"x\n^ab|\nd\n", "^X<", "x\n^|ab\nd\n", "%Must narrow at least 1 full line"},
        {"^a\nb|\nc\n", "^X< ^X<", "^|a\n", "%This buffer is already narrowed"},
        {"a|\n", "^X>", "a|\n", "%This buffer is not narrowed"},
        {"a|\n", "^X<", "a|\n", "No mark set in this window"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(Narrowing, EditsWhileNarrowedUndoExactlyAfterWidening) {
    TestEditor ed("l1\nl2\n^l3\nl4\n|l5\n");
    // Three of these keys change the text: x, RET and ^D, which joins the lines again; ^E only
    // moves. Three undos after widening therefore bring back the original.
    ed.keys("^X< x RET ^E ^D ^X> ^_ ^_ ^_");
    EXPECT_EQ(buffer_text(current_buffer), "l1\nl2\nl3\nl4\nl5\n");

    // Changes made before narrowing cannot be undone inside it, where their
    // lines may be gone; undo leaves the kept text alone.
    TestEditor before("l1\n|l2\nl3\nl4\n");
    // Inserts "x" and deletes the "l" after it, which turns "l2" into "x2" with two changes to
    // undo.
    before.keys("x ^D");
    // Keep the lines "x2" and "l3".
    current_window->mark_line[0] = current_buffer->first_line()->next;
    current_window->mark_offset[0] = 0;
    // The point is at the very start of l4, so the region ends before that line and l4 is hidden.
    current_window->point_line = current_buffer->last_line();
    current_window->point_offset = 0;
    before.keys("^X< ^_");
    EXPECT_EQ(before.message(), "%Widen the buffer to undo further");
    before.keys("^X>");
    EXPECT_EQ(buffer_text(current_buffer), "l1\nx2\nl3\nl4\n");
    // The history made before the narrowing is still there once widened.
    before.keys("^_ ^_");
    // Two undos for the two changes; the refused one inside the narrowing used up nothing.
    EXPECT_EQ(buffer_text(current_buffer), "l1\nl2\nl3\nl4\n");
}

TEST(RegionCommands, IndentAndUndent) {
    // A numeric argument gives the number of tabs. In C mode a line starting with "#" is skipped,
    // while without that mode it is indented too. Undenting removes only leading tabs, so " cd"
    // keeps its blank. Afterwards the point is at the start of the line after the region, and
    // without a mark nothing changes.
    struct {
        std::uint32_t modes;
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        {MODE_CMODE, "^ab\n#x\ncd|\nef\n", "^U 2 M-)", "^\t\tab\n#x\n\t\tcd\n|ef\n"},
        {0, "^ab\n#x\ncd|\nef\n", "M-)", "^\tab\n\t#x\n\tcd\n|ef\n"},
        {0, "^\t\tab\n cd\n\tef|\n", "^U 2 M-(", "^ab\n cd\nef\n|"},
        {0, "^\t\tab\n\tcd|\n", "M-(", "^\tab\ncd\n|"},
        {0, "ab|\n", "M-)", "ab|\n"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        current_buffer->modes |= c.modes;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
    TestEditor ed("a^b\nc|d\n");
    // Two lines were indented, and one undo takes both back.
    ed.keys("M-) ^_");
    EXPECT_EQ(buffer_text(current_buffer), "ab\ncd\n");
    ed.set_text("ab|\n");
    ed.keys("M-)");
    EXPECT_EQ(ed.message(), "No mark set in this window");
    // A refused command must not mark the buffer as changed, or the user would be asked about
    // changes that were never made.
    EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);
}

}  // namespace
}  // namespace kelva
