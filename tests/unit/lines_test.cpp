#include "text/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/editing.h"
#include "commands/modes.h"
#include "commands/movement.h"
#include "commands/undo_commands.h"
#include "core/command_loop.h"
#include "harness/editor.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/kill_ring.h"
#include "text/line_edit.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {
namespace {

// A second window on the current buffer, with the current window's
// positions; it is freed with the screen.
Window* add_window() {
    // The copy takes over the marks and the top line as they are now, so marks set before the call
    // exist in both windows and later changes to one leave the other alone.
    Window* w = memory_new<Window>(*current_window);
    w->next = current_window->next;
    current_window->next = w;
    // The count has to match the window list, since the primitives are expected to treat the
    // buffer as shown twice, for instance by redrawing both windows in full.
    ++current_buffer->window_count;
    return w;
}

// The index counts from 0, while undo records and line_number count from 1. It is not checked: the
// number of lines in the buffer gives the header, which holds no text.
TextLine* nth_line(int index) {
    TextLine* lp = current_buffer->first_line();
    while (index-- > 0) lp = lp->next;
    return lp;
}

// The length comes from the used count, so spare room behind the text is left out and a character
// 13 inside the line is kept.
std::string text_of(const TextLine* lp) {
    return std::string(lp->text(), static_cast<std::size_t>(lp->used));
}

// Records print as a type followed by position and count, such as "DSTR 1/3 3", so a match at
// position 0 compares just the type.
bool has_record(const std::vector<std::string>& stack, const std::string& type) {
    for (const std::string& r : stack)
        if (r.rfind(type, 0) == 0) return true;
    return false;
}

// One call on a fresh buffer. Both texts are in the harness notation, and the status is the
// primitive's own result, which can be FALSE even though part of the text was changed.
struct PrimitiveCase {
    const char* name;
    const char* before;
    std::function<int()> op;
    int status;
    const char* after;
    const char* killed;  // the current kill afterwards; nullptr: not checked
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PrimitiveCase; without it a failing case would be shown as raw bytes.
void PrintTo(const PrimitiveCase& c, std::ostream* os) { *os << c.name; }

class LinesPrimitiveTest : public testing::TestWithParam<PrimitiveCase> {};

TEST_P(LinesPrimitiveTest, ChangesTheTextAndReports) {
    const PrimitiveCase& c = GetParam();
    TestEditor ed(c.before);
    EXPECT_EQ(c.op(), c.status);
    EXPECT_EQ(ed.text(), TestEditor::canonical(c.after));
    // A null pointer skips the check, whereas an empty string demands that nothing was killed, as
    // for a deletion of 0 characters.
    if (c.killed != nullptr) {
        EXPECT_EQ(kill_text(), c.killed);
    }
}

// Killed text is in buffer order whichever way the deletion ran, with "\r" for a line break: three
// back from "ab\nc|d" take "c", the break and "b", and the kill reads "b\rc". For overwriting, a
// tab at column 1 still has columns to fill after one "x", but a tab at column 7 fills just that
// one and is replaced.
const PrimitiveCase primitive_cases[] = {
    {"InsertIntoEmptyBuffer", "|", [] { return insert_chars(3, 'x'); }, TRUE, "xxx|", nullptr},
    {"InsertNegativeCount", "a|b", [] { return insert_chars(-1, 'x'); }, FALSE, "a|b", nullptr},
    {"InsertStringWithBreaks", "a|b", [] { return insert_string("x\ry"); }, TRUE, "ax\ny|b",
     nullptr},
    {"InsertStringAtEndOfBuffer", "ab\n|", [] { return insert_string("x\ry"); }, TRUE, "ab\nx\ny|",
     nullptr},
    {"SplitAtStart", "|abc", [] { return insert_newline(); }, TRUE, "\n|abc", nullptr},
    {"SplitAtEndOfBuffer", "ab\n|", [] { return insert_newline(); }, TRUE, "ab\n\n|", nullptr},
    {"OverwriteStringWithBreak", "a|bc\nd", [] { return overwrite_string("xy\rz"); }, TRUE,
     "axy\nz|\nd", nullptr},
    // A tab stays until the overwriting reaches its last column.
    {"OverwriteBeforeTab", "a|\tb", [] { return overwrite_char('x'); }, TRUE, "ax|\tb", nullptr},
    {"OverwriteTabAtItsLastColumn", "abcdefg|\tb", [] { return overwrite_char('x'); }, TRUE,
     "abcdefgx|b", nullptr},
    {"DeleteNothing", "a|b", [] { return delete_chars(0, true); }, TRUE, "a|b", ""},
    {"DeleteForwardAcrossLines", "a|b\ncd", [] { return delete_chars(3, true); }, TRUE, "a|d",
     "b\rc"},
    {"DeleteBackwardAcrossLines", "ab\nc|d", [] { return delete_chars(-3, true); }, TRUE, "a|d",
     "b\rc"},
    // The end of the last line: an empty last line goes, a non-empty
    // one stays, and the step still counts as a line break.
    {"DeleteEmptyLastLine", "ab\n|\n", [] { return delete_chars(1, true); }, TRUE, "ab\n|", "\r"},
    {"DeleteEndOfNonEmptyLastLine", "ab|", [] { return delete_chars(1, true); }, TRUE, "ab|", "\r"},
    {"DeleteBackwardFromEndOfBuffer", "ab\n|", [] { return delete_chars(-1, true); }, TRUE, "ab|",
     "\r"},
    // Past either end: FALSE after deleting what could be deleted.
    {"DeleteForwardAtEndOfBuffer", "ab\n|", [] { return delete_chars(1, true); }, FALSE, "ab\n|",
     ""},
    {"DeleteForwardPastEmptyLastLine", "ab\n|\n", [] { return delete_chars(2, true); }, FALSE,
     "ab\n|", "\r"},
    {"DeleteForwardPastNonEmptyLastLine", "a|b", [] { return delete_chars(3, true); }, FALSE, "a|",
     "b\r"},
    {"DeleteBackwardPastStart", "a\nb|c", [] { return delete_chars(-5, true); }, FALSE, "|c",
     "a\rb"},
    {"JoinLines", "ab|\ncd", [] { return delete_newline(); }, TRUE, "ab|cd", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Lines, LinesPrimitiveTest, testing::ValuesIn(primitive_cases),
                         [](const testing::TestParamInfo<PrimitiveCase>& info) {
                             // The case name becomes part of the test name, so it must be unique
                             // in the table and made of letters and digits, without spaces.
                             return std::string(info.param.name);
                         });

// What a change asks of the windows: the point's row alone for a change
// within its line, every row once lines come or go; the first change of a
// buffer marks it changed and its mode line for redrawing.
struct RedrawCase {
    const char* name;
    const char* before;
    std::function<int()> op;
    std::uint8_t flags;
};

class LinesRedrawTest : public testing::TestWithParam<RedrawCase> {};

TEST_P(LinesRedrawTest, AsksTheWindowForWhatTheChangeTouched) {
    const RedrawCase& c = GetParam();
    TestEditor ed(c.before);
    current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    current_window->flags = 0;
    EXPECT_EQ(c.op(), TRUE);
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
    std::uint8_t flags = current_window->flags;
    EXPECT_NE(flags & REDRAW_MODELINE, 0);
    // Every row drawn includes the point's.
    std::uint8_t widest = (flags & REDRAW_ALL) != 0 ? REDRAW_ALL : flags & REDRAW_LINE;
    EXPECT_EQ(widest, c.flags);
}

constexpr std::uint8_t ROW = REDRAW_LINE;
constexpr std::uint8_t ALL = REDRAW_ALL;

const RedrawCase redraw_cases[] = {
    {"Typing", "a|b", [] { return insert_chars(2, 'x'); }, ROW},
    {"TypingAtEndOfBuffer", "ab\n|", [] { return insert_chars(1, 'x'); }, ROW},
    {"TextWithinTheLine", "a|b", [] { return insert_string("xyz"); }, ROW},
    {"TextAtEndOfBuffer", "ab\n|", [] { return insert_string("xyz"); }, ALL},
    {"TextWithBreaks", "a|b", [] { return insert_string("x\ry"); }, ALL},
    {"Split", "a|b", [] { return insert_newline(); }, ALL},
    {"DeleteForwardWithinTheLine", "a|bcd", [] { return delete_chars(3, false); }, ROW},
    {"DeleteBackwardWithinTheLine", "abc|d", [] { return delete_chars(-3, false); }, ROW},
    {"DeleteForwardOverTheLineEnd", "a|b\ncd", [] { return delete_chars(2, false); }, ALL},
    {"DeleteBackwardOverTheLineEnd", "ab\nc|d", [] { return delete_chars(-2, false); }, ALL},
    {"JoinAtTheLineEnd", "ab|\ncd", [] { return delete_chars(1, false); }, ALL},
    {"EmptyLastLine", "ab\n|\n", [] { return delete_chars(1, false); }, ALL},
    {"ReplaceInTheLine", "a|bc",
     [] { return replace_in_line(current_window->point_line, 1, "XY", ReplaceUndo::ONE_RUN); },
     ROW},
};

INSTANTIATE_TEST_SUITE_P(Lines, LinesRedrawTest, testing::ValuesIn(redraw_cases),
                         [](const testing::TestParamInfo<RedrawCase>& info) {
                             return std::string(info.param.name);
                         });

// A text of at least `length` letters whose line has no room to spare, so
// that one more character needs a new line.
std::string full_line_text(std::size_t length) {
    // How far a block is rounded up is left to the allocator, so lengths are tried upwards until
    // one fills its line exactly. The result can be longer than asked for, and callers must take
    // the size from the text.
    for (;; ++length) {
        TextLine* probe = line_alloc(static_cast<std::int32_t>(length));
        bool full = probe->capacity() == probe->used;
        // The probe was never linked into a buffer, so it is released directly and no window
        // positions need moving.
        line_release(probe);
        if (full) break;
    }
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(Lines, InsertKeepsPositionsAtTheInsertionPointBeforeTheText) {
    // A line without spare room (it is replaced by a larger one) and one with
    // room (it grows in place).
    const std::string text = full_line_text(20);
    // The point is put at offset 5 in both rounds, so "X" goes between the fifth and sixth
    // letters.
    const std::string after = text.substr(0, 5) + "X" + text.substr(5);
    for (bool spare : {false, true}) {
        SCOPED_TRACE(spare ? "in place" : "replaced");
        TestEditor ed;
        // Text inserted into an empty buffer leaves a line with room, while set_text makes one
        // that fits exactly. Inserting leaves the point at the end, hence the reset to 5.
        if (spare) {
            insert_string(text);
            current_window->point_offset = 5;
        } else {
            ed.set_text(text.substr(0, 5) + "|" + text.substr(5));
        }
        TextLine* old = nth_line(0);
        // The rest of the test means nothing unless the line really has, or lacks, the spare room
        // this round is about.
        ASSERT_EQ(old->capacity() > old->used, spare);
        Window* cur = current_window;
        cur->top_line = old;
        cur->mark_line[0] = cur->mark_line[1] = cur->mark_line[2] = old;
        // One mark at the insertion point, one behind it and one before it: offsets 5, 6 and 4
        // should become 5, 7 and 4.
        cur->mark_offset[0] = 5;
        cur->mark_offset[1] = 6;
        cur->mark_offset[2] = 4;
        Window* other = add_window();
        other->mark_offset[0] = 6;

        ASSERT_EQ(insert_chars(1, 'X'), TRUE);
        TextLine* now = nth_line(0);
        EXPECT_EQ(text_of(now), after);
        EXPECT_GE(now->capacity(), now->used);
        // Growing in place keeps the same line object; otherwise a new one takes its place, and a
        // pointer left on the old line would dangle. The checks that follow therefore look at each
        // kind of position.
        EXPECT_EQ(now == old, spare);
        EXPECT_EQ(cur->point_line, now);
        // Only the window that inserts has its point carried past the new character, from 5 to 6.
        // The other window's point was at the same place and stays at 5.
        EXPECT_EQ(cur->point_offset, 6);
        EXPECT_EQ(other->point_line, now);
        EXPECT_EQ(other->point_offset, 5);
        EXPECT_EQ(cur->top_line, now);
        EXPECT_EQ(other->top_line, now);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cur->mark_line[i], now) << i;
        EXPECT_EQ(cur->mark_offset[0], 5);
        EXPECT_EQ(cur->mark_offset[1], 7);
        EXPECT_EQ(cur->mark_offset[2], 4);
        EXPECT_EQ(other->mark_offset[0], 7);
        // Two windows on the buffer: both are redrawn in full.
        EXPECT_TRUE(cur->flags & REDRAW_ALL);
        EXPECT_TRUE(other->flags & REDRAW_ALL);
        EXPECT_TRUE(current_buffer->flags & BUF_CHANGED);
    }
}

// The 20 letters are split at offset 5. Unlike an insertion, a split carries a mark exactly at the
// point along with the text behind it: offset 5 becomes 0 on the second line, 20 becomes 15, and 4
// stays on the first.
TEST(Lines, SplitMovesPositionsByTheirSide) {
    TestEditor ed("abcde|fghijklmnopqrst\nz");
    TextLine* old = nth_line(0);
    Window* cur = current_window;
    cur->mark_line[0] = cur->mark_line[1] = cur->mark_line[2] = old;
    cur->mark_offset[0] = 4;
    cur->mark_offset[1] = 5;
    cur->mark_offset[2] = 20;
    Window* other = add_window();
    other->point_offset = 3;
    other->top_line = old;

    ASSERT_EQ(insert_newline(), TRUE);
    TextLine* first = nth_line(0);
    EXPECT_EQ(text_of(first), "abcde");
    EXPECT_GE(first->capacity(), 5);
    // The new line object takes the first half and goes in before the old one, so positions in
    // front of the split are the ones that must change lines.
    EXPECT_EQ(nth_line(1), old);
    EXPECT_EQ(text_of(old), "fghijklmnopqrst");
    // The second half keeps the old line and its room.
    EXPECT_GE(old->capacity(), 20);
    EXPECT_EQ(cur->point_line, old);
    EXPECT_EQ(cur->point_offset, 0);
    EXPECT_EQ(cur->mark_line[0], first);
    EXPECT_EQ(cur->mark_offset[0], 4);
    EXPECT_EQ(cur->mark_line[1], old);
    EXPECT_EQ(cur->mark_offset[1], 0);
    EXPECT_EQ(cur->mark_line[2], old);
    EXPECT_EQ(cur->mark_offset[2], 15);
    EXPECT_EQ(other->point_line, first);
    EXPECT_EQ(other->point_offset, 3);
    // The top line moves to the first half too; left on the old line, the window would begin at
    // "fghij" with "abcde" scrolled out of view.
    EXPECT_EQ(other->top_line, first);
}

TEST(Lines, JoinKeepsTheFirstLineOnlyWhenTheTextFits) {
    // A first line with no room to spare, and the same line after growing.
    const std::string first_text = full_line_text(14);
    // The text may have come out longer than 14, so the expected offsets are worked out from its
    // real length.
    const auto n = static_cast<std::int32_t>(first_text.size());
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "fits" : "replaced");
        TestEditor ed(first_text + "|\nop\nf");
        if (fits) {
            // Growing and shrinking the line leaves it room for the next one.
            insert_chars(1, 'x');
            delete_chars(-1, false);
        }
        TextLine* first = nth_line(0);
        TextLine* second = nth_line(1);
        Window* cur = current_window;
        cur->top_line = first;
        cur->mark_line[0] = first;
        cur->mark_offset[0] = 1;
        Window* other = add_window();
        // The second window has its top line, point and mark on the line that is about to vanish,
        // so all three have to be carried over to the joined line.
        other->top_line = second;
        other->point_line = second;
        other->point_offset = 1;
        other->mark_line[0] = second;
        other->mark_offset[0] = 2;

        ASSERT_EQ(delete_newline(), TRUE);
        // In the notation "^" is the mark at offset 1 and "|" the point at the old end of the
        // first line, where the two texts now meet.
        EXPECT_EQ(ed.text(), TestEditor::canonical(first_text.substr(0, 1) + "^" +
                                                   first_text.substr(1) + "|op\nf"));
        TextLine* joined = nth_line(0);
        EXPECT_EQ(joined == first, fits);
        // Whichever way the join goes, the second line does not survive it: its text is appended
        // to the first line or copied into a new one.
        EXPECT_NE(joined, second);
        EXPECT_GE(joined->capacity(), n + 2);
        EXPECT_EQ(cur->top_line, joined);
        EXPECT_EQ(other->top_line, joined);
        EXPECT_EQ(other->point_line, joined);
        // Offsets on the second line grow by the length of the first: 1 becomes n + 1, and 2, the
        // end of "op", becomes n + 2.
        EXPECT_EQ(other->point_offset, n + 1);
        EXPECT_EQ(other->mark_line[0], joined);
        EXPECT_EQ(other->mark_offset[0], n + 2);
    }
}

TEST(Lines, DeletionPullsPositionsInsideTheRunToItsStart) {
    {
        TestEditor ed("abcdef|");
        Window* cur = current_window;
        TextLine* lp = cur->point_line;
        cur->mark_line[0] = cur->mark_line[1] = cur->mark_line[2] = lp;
        // Three characters back from 6 remove offsets 3 to 6. Marks at 4 and 6 and the other point
        // at 5 all fall to 3, while the mark at 2 lies before the run and keeps its place.
        cur->mark_offset[0] = 4;
        cur->mark_offset[1] = 6;
        cur->mark_offset[2] = 2;
        Window* other = add_window();
        other->point_offset = 5;

        ASSERT_EQ(delete_chars(-3, false), TRUE);
        EXPECT_EQ(ed.text(), TestEditor::canonical("abc^|"));
        EXPECT_EQ(cur->mark_offset[0], 3);
        EXPECT_EQ(cur->mark_offset[1], 3);
        EXPECT_EQ(cur->mark_offset[2], 2);
        EXPECT_EQ(other->point_offset, 3);
        // The record is at the start of the deleted text.
        EXPECT_EQ(ed.undo_stack().front(), "DSTR 1/3 3");
    }
    {
        TestEditor ed("ab|cdefg");
        Window* cur = current_window;
        TextLine* lp = cur->point_line;
        cur->mark_line[0] = cur->mark_line[1] = lp;
        // Forward from 2 the run covers offsets 2 to 5. The mark at 3 and the other point at 4
        // drop to 2, and the mark at 6, behind the run, moves back by three to 3.
        cur->mark_offset[0] = 3;
        cur->mark_offset[1] = 6;
        Window* other = add_window();
        other->point_offset = 4;

        ASSERT_EQ(delete_chars(3, false), TRUE);
        EXPECT_EQ(ed.text(), TestEditor::canonical("ab^|fg"));
        EXPECT_EQ(cur->point_offset, 2);
        EXPECT_EQ(cur->mark_offset[0], 2);
        EXPECT_EQ(cur->mark_offset[1], 3);
        EXPECT_EQ(other->point_offset, 2);
        EXPECT_EQ(ed.undo_stack().front(), "DSTR 1/2 3");
    }
}

// Deleting the end of a non-empty last line succeeds without changing the text. A record for it
// would make a later undo insert a line break that was never removed.
TEST(Lines, JoinAtTheEndOfANonEmptyLastLineRecordsNothing) {
    TestEditor ed("ab|");
    EXPECT_EQ(delete_newline(), TRUE);
    EXPECT_TRUE(ed.undo_stack().empty());
    EXPECT_EQ(delete_chars(1, false), TRUE);
    EXPECT_TRUE(ed.undo_stack().empty());
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab|"));

    // An empty last line is really removed, and that is recorded.
    ed.set_text("ab\n|\n");
    EXPECT_EQ(delete_newline(), TRUE);
    EXPECT_TRUE(has_record(ed.undo_stack(), "DELC"));
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\n|"));
}

TEST(Lines, KillThatRunsOutOfMemoryLeavesTheText) {
    // The kill ring takes the text before it leaves the line, so a kill that
    // cannot be stored deletes nothing and records nothing.
    struct Guard {
        // The hook is global, so it is cleared however the test ends; left in place it would make
        // allocations fail in the tests that follow.
        ~Guard() { memory_fault = nullptr; }
    } guard;
    // With the point in the middle of "ab|cd" there are two characters to take on either side, so
    // both directions reach the kill ring with a full request.
    for (int n : {2, -2}) {
        SCOPED_TRACE(n);
        TestEditor ed("ab|cd");
        // Only a request of exactly the size of a small kill chunk fails. Other allocations, such
        // as those for undo records, still succeed, so the failure comes from storing the kill.
        memory_fault = [](std::size_t size) { return size == sizeof(KillChunk) + KILL_CHUNK; };
        EXPECT_EQ(delete_chars(n, true), FALSE);
        memory_fault = nullptr;
        EXPECT_EQ(ed.text(), TestEditor::canonical("ab|cd"));
        EXPECT_FALSE(has_record(ed.undo_stack(), "DSTR"));
        EXPECT_EQ(ed.message(), "%Out of memory");
    }
}

TEST(Lines, LargeKillHoldsItsTextOnce) {
    // A kill of more than KILL_BLOCK characters into a fresh slot is
    // gathered into one kill-ring chunk that its undo record shares;
    // whichever lets go first, the other keeps the text.
    std::string text;
    // Whole lines are added until the text is longer than twice KILL_BLOCK, so it ends with a line
    // break and "end" stands on a line of its own.
    for (int i = 0; text.size() <= 2 * KILL_BLOCK; ++i) text += "line " + std::to_string(i) + "\n";
    // Other kinds of record may lie above the deletion on the stack, so the search runs from the
    // newest down to the first DSTR.
    auto top_deletion = [] {
        for (UndoRecord* r = current_buffer->undo_top; r != nullptr; r = r->next)
            if (r->type == UNDO_DSTR) return r;
        // The cast gives both return statements the same type, which the deduced return type of a
        // lambda requires.
        return static_cast<UndoRecord*>(nullptr);
    };
    // The text without the point and the mark.
    auto plain = [](std::string t) {
        // This works because the generated texts contain neither of the two characters themselves.
        std::erase_if(t, [](char c) { return c == '|' || c == '^'; });
        return t;
    };
    // Key scripts separate keys by spaces, so 1234 has to be typed as " 1 2 3 4" after "^U".
    auto digits = [](std::size_t n) {
        std::string keys;
        for (char d : std::to_string(n)) keys += std::string(" ") + d;
        return keys;
    };
    std::string count = digits(text.size());
    // And a run within one line.
    std::string line(text.size(), 'x');
    // The kills run forward, backward and over a region across lines, then both ways inside a
    // single line. The region covers the first 2000 lines, 18,890 characters, which is less than
    // the whole text but still more than KILL_BLOCK.
    const struct {
        std::string before;
        std::string keys;
    } kills[] = {
        {"|" + text + "end", "^U" + count + " ^D"},   {text + "|end", "^U" + count + " ^H"},
        {"|" + text + "end", "M-. ^U 2 0 0 0 ^N ^W"}, {"a|" + line + "b", "^U" + count + " ^D"},
        {"a" + line + "|b", "^U" + count + " ^H"},
    };
    for (const auto& k : kills) {
        // Each kill is made twice, in a new editor each time, because letting go of one owner
        // destroys the state needed to try the other order.
        for (bool ring_first : {true, false}) {
            SCOPED_TRACE(k.keys + (ring_first ? ", ring first" : ", undo first"));
            TestEditor ed(k.before);
            ed.keys(k.keys);
            const KillSlot& slot = kill_ring.slots[static_cast<std::size_t>(kill_ring.current)];
            ASSERT_NE(slot.head, nullptr);
            // Head and tail being the same chunk shows that the whole kill sits in one piece,
            // without which a record could not point at it.
            EXPECT_EQ(slot.head, slot.tail);
            UndoRecord* r = top_deletion();
            ASSERT_NE(r, nullptr);
            EXPECT_NE(r->shared_text, 0);
            // These are pointers, so equality proves that the storage is shared and not merely
            // that the texts match. The count of 2 below stands for the ring and the record.
            EXPECT_EQ(r->data(), slot.head->text());
            EXPECT_EQ(slot.head->refs, 2);
            std::string killed = kill_text();
            if (ring_first) {
                // M-^Y clears the ring first, so the undo has to restore the text from the chunk
                // that only the record still holds.
                ed.keys("M-^Y ^_");
            } else {
                // Here the records go first, and the yank must still find the full text in the
                // ring.
                undo_discard(current_buffer);
                ed.keys("^Y");
                EXPECT_EQ(kill_text(), killed);
            }
            // Undoing and yanking can leave the point and mark elsewhere than they began, so only
            // the text itself is compared.
            EXPECT_EQ(plain(ed.text()), plain(TestEditor::canonical(k.before)));
        }
    }
    // With room left in the chunk before, the text is copied, not shared.
    TestEditor ed("|" + text);
    // Consecutive kills go to one slot. The first five characters open a small chunk, the next
    // 20,000 begin by filling it, and so no single chunk holds the second deletion for its record
    // to share, although it is larger than KILL_BLOCK.
    ed.keys("^U 5 ^D ^U 2 0 0 0 0 ^D");
    UndoRecord* r = top_deletion();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shared_text, 0);
    // The slot holds both kills, 20,005 characters, while the record covers just the second, so
    // the first five are dropped before comparing.
    EXPECT_EQ(std::string(r->data(), static_cast<std::size_t>(r->count)), kill_text().substr(5));
}

TEST(Lines, FreeMovesPositionsToTheNextLine) {
    TestEditor ed("ab\nc|d\nef");
    TextLine* doomed = nth_line(1);
    TextLine* next = nth_line(2);
    Window* cur = current_window;
    // Top line, a mark and the point are all on the doomed line. They must leave it before it is
    // freed and land at offset 0 of the next line, since an old offset such as 2 need not exist
    // there.
    cur->top_line = doomed;
    cur->mark_line[3] = doomed;
    cur->mark_offset[3] = 2;

    // A buffer shown in no window keeps its positions in the buffer record.
    Buffer* hidden = find_buffer("hidden", true, 0);
    ASSERT_NE(hidden, nullptr);
    append_line(hidden, "one");
    append_line(hidden, "two");
    TextLine* hidden_doomed = hidden->first_line();
    hidden->point_line = hidden_doomed;
    hidden->point_offset = 2;
    hidden->mark_line[5] = hidden_doomed;
    hidden->mark_offset[5] = 1;

    line_free(doomed);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\n|ef"));
    EXPECT_EQ(cur->top_line, next);
    EXPECT_EQ(cur->mark_line[3], next);
    EXPECT_EQ(cur->mark_offset[3], 0);

    // This form names the buffer, which the current window does not show. The saved point and mark
    // must move to "two", now the first line.
    line_free_in(hidden, hidden_doomed);
    EXPECT_EQ(buffer_text(hidden), "two\n");
    EXPECT_EQ(hidden->point_line, hidden->first_line());
    EXPECT_EQ(hidden->point_offset, 0);
    EXPECT_EQ(hidden->mark_line[5], hidden->first_line());
    EXPECT_EQ(hidden->mark_offset[5], 0);
}

TEST(Lines, AppendLineTouchesNoWindowAndRecordsNothing) {
    TestEditor ed("ab\n|");
    Buffer* b = current_buffer;
    // The saved point is set to the header, which stands for the end of the buffer. The window's
    // own point is there as well, but is expected to stay at the end while the saved one moves.
    b->point_line = b->header;
    EXPECT_EQ(append_line(b, "cd"), TRUE);
    EXPECT_EQ(append_line(b, ""), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\ncd\n\n|"));
    // The second append must leave the saved point alone, as it is no longer on the header by
    // then.
    EXPECT_EQ(b->last_line()->used, 0);
    // The saved point at the end moves to the first appended line only.
    EXPECT_EQ(b->point_line, nth_line(1));
    EXPECT_FALSE(b->flags & BUF_CHANGED);
    EXPECT_TRUE(ed.undo_stack().empty());
}

// A line of 200 characters gives its first 127. For a short line the whole text is returned
// wherever the point is, so "a|b" gives "ab".
TEST(Lines, CurrentLineTextIsCutTo127Characters) {
    TestEditor ed(std::string(200, 'q') + "|");
    EXPECT_EQ(current_line_text(), std::string(127, 'q'));
    ed.set_text("a|b\ncd");
    EXPECT_EQ(current_line_text(), "ab");
}

struct ReplaceCase {
    const char* before;
    const char* text;
    int status;
    const char* after;
    const char* killed;
};

// The old line is killed together with its line break, so "cd" leaves "cd\r" in the ring. An empty
// replacement must still leave a line, even at the end of the buffer. At the end of the buffer
// behind the last line there is no line to replace, so the call fails and kills nothing.
TEST(Lines, ReplaceCurrentLineKeepsTheLineCount) {
    const ReplaceCase cases[] = {
        {"ab\nc|d\nef", "xyz", TRUE, "ab\n|xyz\nef", "cd\r"},
        {"ab\nc|d", "xyz", TRUE, "ab\n|xyz", "cd\r"},
        {"ab\nc|d\nef", "", TRUE, "ab\n|\nef", "cd\r"},
        {"ab\nc|d", "", TRUE, "ab\n|\n", "cd\r"},
        {"ab\n|\n", "xyz", TRUE, "ab\n|xyz", "\r"},
        {"ab\n|", "xyz", FALSE, "ab\n|", ""},
    };
    for (const ReplaceCase& c : cases) {
        TestEditor ed(c.before);
        EXPECT_EQ(replace_current_line(c.text), c.status) << c.before << " <- " << c.text;
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " <- " << c.text;
        EXPECT_EQ(kill_text(), c.killed) << c.before << " <- " << c.text;
    }
}

// Calls with a count of 0 are included because they would change nothing anyway: the mode has to
// be tested before the count, or they would report success.
TEST(Lines, EveryPrimitiveRefusesAViewBuffer) {
    const struct {
        const char* name;
        std::function<int()> op;
    } cases[] = {
        {"insert_chars 0", [] { return insert_chars(0, 'x'); }},
        {"insert_chars", [] { return insert_chars(2, 'x'); }},
        {"insert_string", [] { return insert_string("x\ry"); }},
        {"overwrite_char", [] { return overwrite_char('x'); }},
        {"overwrite_string", [] { return overwrite_string("xy"); }},
        {"insert_newline", [] { return insert_newline(); }},
        {"delete_chars 0", [] { return delete_chars(0, true); }},
        {"delete_chars forward", [] { return delete_chars(2, true); }},
        {"delete_chars backward", [] { return delete_chars(-2, true); }},
        {"delete_newline", [] { return delete_newline(); }},
        {"replace_current_line", [] { return replace_current_line("x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEditor ed("a|b\ncd");
        current_buffer->modes |= MODE_VIEW;
        EXPECT_EQ(c.op(), FALSE);
        EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
        // One beep means one refusal, also for primitives that might reach the text through
        // another one.
        EXPECT_EQ(ed.terminal().beeps(), 1);
        EXPECT_EQ(buffer_text(current_buffer), "ab\ncd\n");
        EXPECT_FALSE(current_buffer->flags & BUF_CHANGED);
        EXPECT_TRUE(ed.undo_stack().empty());
        // The ring still being at its first slot shows that the refusal comes before a new kill is
        // started.
        EXPECT_EQ(kill_ring.current, 0);
    }
}

// The spaces go in behind the point: three of them at offset 2 leave the point at 2, and a count
// of 0 leaves the text as it was.
TEST(Lines, InsertSpaceLeavesThePointBeforeTheSpaces) {
    const KeyCase cases[] = {
        {"ab|c", "^C", "ab| c"},
        {"ab|c", "^U 3 ^C", "ab|   c"},
        {"ab|c", "^U 0 ^C", "ab|c"},
        {"|", "^C", "| "},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(Lines, LineNumbersAgreeWithAWalkAfterEdits) {
    TestEditor ed("a\nbb\nccc\nd|d\ne");
    Buffer* b = current_buffer;
    Window* first = current_window;
    Window* second = add_window();
    second->point_line = b->first_line();
    second->point_offset = 0;
    // The seed is fixed so that a failing step comes up again on the next run with the same
    // standard library.
    std::mt19937 rng(20240611);
    // Both bounds are included, so pick(0, 8) reaches all nine cases of the switch.
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // The header is put last, so the entry at index i has line number i + 1 and the header gets
    // the number of lines plus one.
    auto walk = [b] {
        std::vector<TextLine*> lines;
        for (TextLine* lp = b->first_line(); lp != b->header; lp = lp->next) lines.push_back(lp);
        lines.push_back(b->header);
        return lines;
    };
    // The expected number is counted from the walk, independently of the index under test. An
    // ASSERT in here leaves only this lambda, which is why the caller looks for a fatal failure
    // afterwards.
    auto expect_agreement = [&](int step, TextLine* lp, const std::vector<TextLine*>& lines) {
        std::int32_t number = 0;
        while (lines[static_cast<std::size_t>(number)] != lp) ++number;
        ++number;
        ASSERT_EQ(line_number(b, lp), number) << "step " << step;
    };

    for (int step = 0; step < 5000; ++step) {
        current_window = pick(0, 1) ? first : second;
        // Without undo records nothing asks for line numbers while the text
        // changes, so the index must follow every relinking by itself.
        if (pick(0, 30) == 0) set_undoflag(!undoflag);
        std::vector<TextLine*> lines = walk();
        int count = static_cast<int>(lines.size()) - 1;
        // Operations that add lines stop at about a dozen. A small buffer makes edits hit the
        // first line, the last line and the other window's position often, where an index is
        // easily left wrong.
        bool grow = count < 12;
        switch (pick(0, 8)) {
            case 0:
                if (grow) insert_newline();
                break;
            case 1:
                if (grow) insert_string(pick(0, 1) ? "x\ry" : "\r\r");
                break;
            case 2:
                insert_chars(pick(1, 3), 'q');
                break;
            case 3:
                // Up to six characters either way can cross several of these short lines, so one
                // call may unlink more than one.
                delete_chars(pick(-6, 6), pick(0, 1) != 0);
                break;
            case 4:
                delete_newline();
                break;
            case 5: {
                // A jump, as a search would make it.
                TextLine* to = lines[static_cast<std::size_t>(pick(0, count))];
                current_window->point_line = to;
                current_window->point_offset = pick(0, to->used);
                break;
            }
            case 6:
                if (pick(0, 1))
                    next_line(TRUE, pick(1, 3));
                else
                    previous_line(TRUE, pick(1, 3));
                break;
            case 7:
                // The upper bound leaves out the header, which must not be freed, and an empty
                // buffer has nothing to free.
                if (count > 0) line_free(lines[static_cast<std::size_t>(pick(0, count - 1))]);
                break;
            case 8:
                if (grow) append_line(b, "zz");
                break;
        }

        // Queries in a random order, so that the index is left anywhere.
        lines = walk();
        // The walk is repeated because the edit may have freed lines that the earlier list still
        // points to.
        count = static_cast<int>(lines.size()) - 1;
        std::vector<TextLine*> targets = {first->point_line, second->point_line,
                                          lines[static_cast<std::size_t>(pick(0, count))],
                                          b->header};
        std::shuffle(targets.begin(), targets.end(), rng);
        // Numbers beyond the end are asked for as well. With 4 lines the header is number 5, and 6
        // is cut to 5 and expects the header too.
        int number = pick(1, count + 2);
        TextLine* expected = lines[static_cast<std::size_t>(std::min(number, count + 1) - 1)];
        // Either kind of query may come first after the edit, so neither can rely on the other
        // having brought the index up to date.
        bool numbers_first = pick(0, 1) != 0;
        if (!numbers_first) {
            ASSERT_EQ(line_at_number(b, number), expected) << "step " << step << " line " << number;
        }
        for (TextLine* lp : targets) expect_agreement(step, lp, lines);
        if (HasFatalFailure()) return;
        if (numbers_first) {
            ASSERT_EQ(line_at_number(b, number), expected) << "step " << step << " line " << number;
        }
    }
    current_window = first;
}

// Lines linked in a block move the line the index knows (the one they go
// before, whose number the insertion asks for) down by all of them at once.
TEST(Lines, LineNumbersStayRightWhenLinesGoInAsABlock) {
    struct Way {
        const char* name;
        void (*insert)();
    };
    const Way ways[] = {
        {"insert_string", [] { insert_string("x\ry\rz\r"); }},
        {"insert_lines",
         [] {
             std::vector<TextLine*> made = {line_alloc_text("x"), line_alloc_text("y"),
                                            line_alloc_text("z")};
             insert_lines(current_window->point_line, made);
         }},
    };
    for (const Way& way : ways) {
        TestEditor ed("a\nb\n|c\nd");
        Buffer* b = current_buffer;
        TextLine* c = current_window->point_line;
        way.insert();
        EXPECT_EQ(ed.text(), TestEditor::canonical("a\nb\nx\ny\nz\n|c\nd")) << way.name;
        // The line the block went before first, while the index still stands on it.
        EXPECT_EQ(line_number(b, c), 6) << way.name;
        std::int32_t number = 1;
        for (TextLine* lp = b->first_line(); lp != b->header; lp = lp->next, ++number)
            EXPECT_EQ(line_number(b, lp), number) << way.name;
        EXPECT_EQ(line_at_number(b, 8), b->header) << way.name;
    }
}

// A text with line breaks goes in as one change: the pieces are lines of
// their own, positions at the point stay before the text (the current point
// ends after it), positions after it move behind it, and one record undoes it.
TEST(Lines, TextWithBreaksGoesInAsOneChange) {
    TestEditor ed("ab|cd\nef");
    Window* cur = current_window;
    TextLine* old = nth_line(0);
    cur->top_line = old;
    for (int i = 0; i < 3; ++i) cur->mark_line[static_cast<std::size_t>(i)] = old;
    // The insertion is at offset 2. The mark at 3 lies one character behind it, so it should end
    // on the last new line one character after "z", at offset 2.
    cur->mark_offset[0] = 1;
    cur->mark_offset[1] = 2;
    cur->mark_offset[2] = 3;
    Window* other = add_window();
    // Starting from an empty stack lets the test compare the whole stack with one record.
    undo_discard(current_buffer);

    ASSERT_EQ(insert_string("x\ry\rz"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a^bx\ny\nz|cd\nef"));
    TextLine* first = nth_line(0);
    TextLine* last = nth_line(2);
    EXPECT_EQ(cur->top_line, first);
    EXPECT_EQ(other->top_line, first);
    EXPECT_EQ(other->point_line, first);
    EXPECT_EQ(other->point_offset, 2);
    EXPECT_EQ(cur->mark_line[0], first);
    EXPECT_EQ(cur->mark_offset[0], 1);
    EXPECT_EQ(cur->mark_line[1], first);
    EXPECT_EQ(cur->mark_offset[1], 2);
    EXPECT_EQ(cur->mark_line[2], last);
    EXPECT_EQ(cur->mark_offset[2], 2);
    EXPECT_EQ(ed.undo_stack(), std::vector<std::string>{"ISTR 1/2 5"});
    ASSERT_EQ(undo_step(), TRUE);
    EXPECT_EQ(buffer_text(current_buffer), "abcd\nef\n");
}

// A deletion across many lines makes one record holding the text, and its
// undoing gives back every line with its own ending, a character 13 inside a
// line staying a character.
TEST(Lines, DeletionAcrossLinesKeepsItsTextInOneRecord) {
    TestEditor ed("a|b\nc\rd\ne\nfg");
    const std::uint8_t ends[] = {END_CRLF, END_CR, END_LF, END_NONE};
    for (int i = 0; i < 4; ++i) end_of(nth_line(i)) = ends[i];
    Window* cur = current_window;
    cur->mark_line[0] = nth_line(1);
    cur->mark_offset[0] = 2;
    cur->mark_line[1] = nth_line(3);
    cur->mark_offset[1] = 2;
    Window* other = add_window();
    other->point_line = nth_line(3);
    other->point_offset = 0;
    undo_discard(current_buffer);

    ASSERT_EQ(delete_chars(9, false), TRUE);
    EXPECT_EQ(buffer_text(current_buffer), "ag\n");
    EXPECT_EQ(cur->mark_line[0], nth_line(0));
    EXPECT_EQ(cur->mark_offset[0], 1);
    EXPECT_EQ(cur->mark_offset[1], 2);
    EXPECT_EQ(other->point_offset, 1);
    EXPECT_EQ(nth_line(0)->end, END_NONE);
    ASSERT_EQ(ed.undo_stack(), std::vector<std::string>{"DSTR 1/1 9"});
    EXPECT_EQ(std::string(current_buffer->undo_top->data()), "b\rc\rd\re\rf");

    ASSERT_EQ(undo_step(), TRUE);
    EXPECT_EQ(buffer_text(current_buffer), "ab\nc\rd\ne\nfg\n");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nth_line(i)->end, ends[i]) << i;
    // Backward the same way, from the end of the last line.
    cur->point_line = nth_line(3);
    cur->point_offset = 2;
    ASSERT_EQ(delete_chars(-9, false), TRUE);
    EXPECT_EQ(buffer_text(current_buffer), "ab\n");
    ASSERT_EQ(undo_step(), TRUE);
    EXPECT_EQ(buffer_text(current_buffer), "ab\nc\rd\ne\nfg\n");
}

// The endings of the buffer's lines, one letter each: L, C, B (CR LF) or N.
std::string endings() {
    std::string out;
    for (const TextLine* lp = current_buffer->first_line(); lp != current_buffer->header;
         lp = lp->next)
        out += "NLCB"[lp->end];
    return out;
}

// Whole lines go in as one change that keeps their endings; at the end of
// the buffer the last new line takes the old last line's ending, which takes
// one if it had none. One undo gives the text back with every ending as it was.
TEST(Lines, WholeLinesGoInAsOneChangeThatUndoTakesBack) {
    struct Case {
        const char* text;
        const char* last_end;  // the ending of the text's last line
        int before;            // the line they go in before; -1: the end of the buffer
        std::vector<std::pair<const char*, std::uint8_t>> lines;
        const char* expected;
        const char* expected_ends;
    };
    const Case cases[] = {
        {"ab\ncd\n", "L", 1, {{"x", END_CR}, {"y", END_CRLF}}, "ab\nx\ny\ncd\n", "LCBL"},
        {"ab\ncd\n", "N", -1, {{"x", END_CR}, {"y", END_CRLF}}, "ab\ncd\nx\ny\n", "LLCN"},
        {"ab\n", "C", -1, {{"x", END_LF}}, "ab\nx\n", "CC"},
        {"", "", -1, {{"x", END_CR}, {"y", END_CR}}, "x\ny\n", "CL"},
        {"", "", -1, {{"", END_LF}, {"", END_LF}}, "\n\n", "LL"},
        {"ab\n", "L", 0, {{"", END_CR}}, "\nab\n", "CL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TestEditor ed(c.text);
        Buffer* b = current_buffer;
        if (*c.last_end != '\0')
            end_of(b->last_line()) =
                static_cast<std::uint8_t>(std::string_view("NLCB").find(*c.last_end));
        const std::string text_before = buffer_text(b);
        const std::string ends_before = endings();
        undo_discard(b);
        std::vector<TextLine*> lines;
        for (const auto& [text, end] : c.lines) lines.push_back(line_alloc_text(text, end));
        TextLine* before = c.before < 0 ? b->header : nth_line(c.before);
        ASSERT_EQ(insert_lines(before, lines), TRUE);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(buffer_text(b), c.expected);
        EXPECT_EQ(endings(), c.expected_ends);
        EXPECT_NE(b->flags & BUF_CHANGED, 0);
        ASSERT_EQ(ed.undo_stack().size(), 1u);
        ASSERT_EQ(undo_step(), TRUE);
        EXPECT_EQ(buffer_text(b), text_before);
        EXPECT_EQ(endings(), ends_before);
    }
}

// Only the primitives change lines: the fields cannot be assigned outside the
// text model, and a line still in a buffer cannot be freed by hand.
static_assert(!std::is_assignable_v<decltype((std::declval<TextLine&>().next)), TextLine*>);
static_assert(!std::is_assignable_v<decltype((std::declval<TextLine&>().used)), std::int32_t>);
static_assert(!std::is_assignable_v<decltype((std::declval<TextLine&>().end)), std::uint8_t>);
static_assert(std::is_same_v<decltype(std::declval<TextLine&>().text()), const char*>);

TEST(Lines, ALineInABufferIsNotFreedByHand) {
    TestEditor ed("ab\ncd\n");
    line_release(nth_line(0));
    EXPECT_EQ(ed.message(), "bug: line_release of a linked line");
    EXPECT_EQ(buffer_text(current_buffer), "ab\ncd\n");
}

// Appending to a long line one character at a time makes a new line only
// now and then: a long line grows by half (short ones keep their sizes).
TEST(Lines, LongLinesGrowByHalf) {
    TestEditor ed;
    insert_chars(20, 'x');
    insert_chars(1, 'x');
    // The next multiple of 16 (as the block's size class rounds it).
    EXPECT_GE(current_window->point_line->capacity(), 32);
    EXPECT_LT(current_window->point_line->capacity(), 40);
    // Only a change from the last line seen is noted, so an address that the allocator hands out
    // again later still counts as a new line.
    std::vector<const TextLine*> seen;
    for (int i = 0; i < 200'000; ++i) {
        insert_chars(1, 'y');
        if (seen.empty() || seen.back() != current_window->point_line)
            seen.push_back(current_window->point_line);
    }
    // The 21 characters from the start and 200,000 more.
    EXPECT_EQ(current_window->point_line->used, 200'021);
    // Growing by half gets from 32 to 200,000 in a little over twenty steps, so 80 leaves ample
    // margin. Growing by 16 each time would take about 12,500 lines, each copying all the text
    // before it.
    EXPECT_LT(seen.size(), 80U);
}

}  // namespace
}  // namespace kelva
