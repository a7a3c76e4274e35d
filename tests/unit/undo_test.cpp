#include "text/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/modes.h"
#include "commands/undo_commands.h"
#include "core/command_loop.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"

namespace kelva {
namespace {

using Stack = std::vector<std::string>;

TEST(Undo, TypedCharactersMergeIntoOneRecord) {
    TestEditor ed("x|\n");
    ed.keys("a b c");
    // One boundary begins the run of typing.
    EXPECT_EQ(ed.undo_stack(), (Stack{"INSC 1/1 3", "CMND 1/1 0"}));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("x|\n"));
    EXPECT_EQ(ed.undo_stack(), Stack{"CMND 1/1 0"});
}

TEST(Undo, OnlyAnInsertionThatContinuesTheLastOneMerges) {
    // Insertions in several places within one command stay separate records,
    // so that undoing them removes the right characters.
    TestEditor ed("ab\ncd|\n");
    undo_record(UNDO_CMND, 0);
    insert_chars(1, 'X');  // continues nothing
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    insert_chars(2, 'Y');  // elsewhere: a record of its own
    insert_chars(1, 'Z');  // continues the Y run
    EXPECT_EQ(ed.undo_stack(), (Stack{"INSC 1/0 3", "INSC 2/2 1", "CMND 2/2 0"}));
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "ab\ncd\n");
}

TEST(Undo, TypingAtTheEndOfTheBufferUndoesToNothing) {
    // The new last line's end is part of what was typed.
    TestEditor ed("ab\n|");
    ed.keys("x y");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\nxy|\n"));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\n|"));
}

TEST(Undo, EachUndoTakesBackOneCommand) {
    TestEditor ed("abcdef|");
    ed.keys("^H ^B ^H ^B ^B ^D");
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|ce"));
    // Moves make no records, so three undos take back the three deletions.
    const char* steps[] = {"ab|ce", "abcd|e", "abcdef|", "abcdef|"};
    for (const char* expected : steps) {
        ed.keys("^_");
        EXPECT_EQ(ed.text(), TestEditor::canonical(expected));
    }
    EXPECT_EQ(ed.undo_stack(), Stack{});
}

TEST(Undo, ArgumentUndoesSeveralCommands) {
    TestEditor ed("abcdef|");
    ed.keys("^H ^H ^H ^U 2 ^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("abcde|"));
}

TEST(Undo, StringInsertThenDeletionsRevertInReverseOrder) {
    TestEditor ed("ab|cd");
    undo_record(UNDO_CMND, 0);
    insert_string("X\rY");
    delete_chars(2, false);
    EXPECT_EQ(buffer_text(current_buffer), "abX\nY\n");
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "abcd\n");
}

TEST(Undo, KillAcrossLinesRestoresTextAndPoint) {
    TestEditor ed("one\nt|wo\nthree\n");
    ed.keys("^U 2 ^K");
    EXPECT_EQ(ed.text(), TestEditor::canonical("one\nt|"));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("one\nt|wo\nthree\n"));
    ed.keys("^Y");
    EXPECT_EQ(ed.text(), TestEditor::canonical("one\ntwo\nthree\n|wo\nthree\n"));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("one\nt|wo\nthree\n"));
}

TEST(Undo, JoiningTheEndOfANonEmptyLastLineRecordsNothing) {
    TestEditor ed("ab|");
    ed.keys("^D ^D ^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab|"));
}

TEST(Undo, RemovedEmptyLastLineComesBack) {
    TestEditor ed("ab\n|\n");
    ed.keys("^D");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\n|"));
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "ab\n\n");
}

TEST(Undo, ReplacedCharacterRecord) {
    TestEditor ed("a|bc");
    undo_record(UNDO_CMND, 0);
    undo_record(UNDO_REPC, 1, "b");
    delete_chars(1, false);
    insert_chars(1, 'B');
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "abc\n");
}

TEST(Undo, ChangingUndoflagDiscardsEveryStack) {
    TestEditor ed;
    ed.keys("a b");
    ASSERT_FALSE(ed.undo_stack().empty());
    set_undoflag(false);
    EXPECT_TRUE(ed.undo_stack().empty());
    ed.keys("c");
    EXPECT_TRUE(ed.undo_stack().empty());
    EXPECT_EQ(undo_step(), FALSE);
    set_undoflag(true);
    ed.keys("d");
    EXPECT_EQ(ed.undo_stack(), (Stack{"INSC 1/3 1", "CMND 1/3 0"}));
}

TEST(Undo, DeleteUndosEmptiesTheStack) {
    TestEditor ed;
    ed.keys("a b M-^U");
    EXPECT_EQ(current_buffer->undo_count, 0);
    EXPECT_TRUE(ed.undo_stack().empty());
}

TEST(Undo, RevertInViewBufferStopsAndPopsTheRecord) {
    TestEditor ed;
    ed.keys("a b");
    current_buffer->modes |= MODE_VIEW;
    EXPECT_EQ(undo(FALSE, 1), FALSE);
    // The insertion is gone; the boundary before it stays.
    EXPECT_EQ(ed.undo_stack(), Stack{"CMND 1/0 0"});
}

TEST(Undo, CountsMatchTheStack) {
    TestEditor ed("abc|");
    ed.keys("^H ^H x");
    int n = 0;
    for (const UndoRecord* r = current_buffer->undo_top; r != nullptr; r = r->next) ++n;
    EXPECT_EQ(current_buffer->undo_count, n);
}

// Allocation failure: history goes first, oldest records of the least
// recently used buffer first.
int failures_left = 0;
bool fail_some(std::size_t) { return failures_left-- > 0; }

TEST(Memory, ReclaimsOldestHistoryOfLeastRecentlyUsedBufferFirst) {
    TestEditor ed;
    Buffer* older = find_buffer("older", true, 0);
    Buffer* main_buffer = current_buffer;
    // Give "older" three records; it was used before "main".
    Window* w = current_window;
    TextLine* saved_line = w->point_line;
    current_buffer = older;
    w->buffer = older;
    w->point_line = older->header;
    for (char c : std::string("xyz")) {
        undo_record(UNDO_CMND, 0);
        insert_chars(1, c);
    }
    current_buffer = main_buffer;
    w->buffer = main_buffer;
    w->point_line = saved_line;
    ed.keys("a ^F b ^F c");
    older->last_used = 1;
    main_buffer->last_used = 2;
    ASSERT_EQ(older->undo_count, 6);
    int main_count = main_buffer->undo_count;

    // A large block kept from earlier would be given back before any history.
    release_kept_blocks();
    failures_left = 7;
    memory_fault = fail_some;
    void* p = memory_alloc(64);
    memory_fault = nullptr;
    ASSERT_NE(p, nullptr);
    memory_free(p);
    // Six records of "older" went, oldest first, then the oldest of "main".
    EXPECT_EQ(older->undo_count, 0);
    EXPECT_EQ(older->last_used, 0);
    EXPECT_EQ(main_buffer->undo_count, main_count - 1);
}

TEST(Memory, OldestGoesFirstWithinABuffer) {
    TestEditor ed("abc|");
    ed.keys("^H ^H");
    Stack before = ed.undo_stack();
    release_kept_blocks();
    failures_left = 1;
    memory_fault = fail_some;
    memory_free(memory_alloc(16));
    memory_fault = nullptr;
    Stack after = ed.undo_stack();
    ASSERT_EQ(after.size() + 1, before.size());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
}

TEST(Memory, FailsOnlyWhenNoHistoryIsLeft) {
    TestEditor ed;
    ed.keys("a ^F b");
    failures_left = 1 << 30;
    memory_fault = fail_some;
    EXPECT_EQ(memory_alloc(16), nullptr);
    EXPECT_EQ(find_buffer("new", true, 0), nullptr);
    EXPECT_EQ(line_alloc(5), nullptr);
    memory_fault = nullptr;
    EXPECT_EQ(current_buffer->undo_count, 0);
    EXPECT_EQ(ed.message(), "%Out of memory");
    EXPECT_EQ(find_buffer("new", false, 0), nullptr);
}

TEST(Memory, OldestHistoryBuffer) {
    TestEditor ed;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next) b->last_used = 0;
    EXPECT_EQ(oldest_history_buffer(), nullptr);
    Buffer* a = find_buffer("a", true, 0);
    Buffer* b = find_buffer("b", true, 0);
    a->last_used = 5;
    b->last_used = 5;
    EXPECT_EQ(oldest_history_buffer(), a);  // a tie goes to list order
    b->last_used = 3;
    EXPECT_EQ(oldest_history_buffer(), b);
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// A character 13 typed with ^Q is a character of its line, not a line break,
// for undo as for everything else.
TEST(Undo, QuotedCarriageReturnIsACharacter) {
    struct {
        const char* before;
        const char* keys;
    } cases[] = {
        {"ab\n|", "^Q RET"},         // at the end of the buffer: a new line
        {"a|b", "^Q RET x"},         // inside a line, merged with typing
        {"a|b", "^Q RET ^B ^D ^D"},  // deleted again, then undone back
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        std::string original = buffer_text(current_buffer);
        ed.keys(c.keys);
        while (current_buffer->undo_top != nullptr) ed.keys("^_");
        EXPECT_EQ(buffer_text(current_buffer), original) << c.before << " + " << c.keys;
    }
    TestEditor ed("a|b");
    ed.keys("^Q RET ^B ^D ^_");
    EXPECT_EQ(buffer_text(current_buffer), "a\rb\n");
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// Undo gives the file back as a save writes it: every line's ending, and a
// last line without one, included.
TEST(Undo, GivesBackEveryLineEndingAsSaved) {
    struct {
        const char* bytes;
        const char* keys;
        const char* paste = nullptr;  // pasted after the keys
    } cases[] = {
        {"a\nb", "M-> x"},                 // typing after a last line without an ending
        {"a\nb", "M-> RET"},               // a line break there
        {"a\nb", "M-> RET RET ^H ^H ^H"},  // the new lines deleted again
        {"a\nb", "M-< ^K M-> ^Y"},         // a yank there
        {"a\nb", "M->", "x\ny"},           // a paste there
        {"a\nb", "M-< ^K ^K ^K ^K"},       // the emptied last line removed
        {"a\nb", "M-< ^@ M-> ^W"},         // the whole text killed
        {"a\r\nb\nc", "M-< ^E ^D ^E ^D"},  // endings that differ from line to line
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string name = dir.write("f", c.bytes);
        TestEditor ed;
        ed.terminal().type("^X^F");
        for (char ch : name) ed.terminal().type_raw(static_cast<unsigned char>(ch));
        ed.keys("RET " + std::string(c.keys));
        if (c.paste != nullptr) {
            ed.terminal().type_paste(c.paste);
            ed.keys("");
        }
        int guard = 0;
        while (current_buffer->undo_top != nullptr && ++guard < 100) ed.keys("^_");
        ed.keys("^X^S");
        EXPECT_EQ(dir.read("f"), c.bytes) << c.keys;
    }
}

// A run of typing is an undo step of its own, apart from the command before it.
TEST(Undo, TypingIsAGroupApartFromTheCommandBefore) {
    struct {
        const char* before;
        const char* command;
        const char* paste;  // typed before the command's keys when set
        const char* after_command;
    } cases[] = {
        {"|hello world", "^D", nullptr, "|ello world"},
        {"|hello world", "^K", nullptr, "|\n"},
        {"|hello world", "M-R o ESC 0 ESC", nullptr, "hell0 w0|rld"},
        {"|hello world", "M-^R world ESC there ESC y", nullptr, "hello there|"},
        {"|hello world", "", "pasted ", "pasted |hello world"},
        {"hello world\n|", "", "x\ny", "hello world\nx\ny|"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        std::string original = buffer_text(current_buffer);
        if (c.paste != nullptr) ed.terminal().type_paste(c.paste);
        ed.keys(std::string(c.command) + " X Y RET Z ^_");
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after_command)) << c.command;
        ed.keys("^_");
        EXPECT_EQ(buffer_text(current_buffer), original) << c.command;
    }
}

TEST(Undo, KeyboardMacroKeepsTypingWithTheCommandBefore) {
    // Played back, the keys group as the bindings say: the typing joins the
    // deletion before it, and typing after the macro is a step of its own.
    TestEditor ed("|hello");
    ed.keys("^X( ^D X ^X) ^XE Y ^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("XX|llo"));
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("Xe|llo"));
}

}  // namespace
}  // namespace kelva
