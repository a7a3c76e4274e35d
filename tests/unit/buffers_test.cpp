#include "text/buffers.h"

#include <gtest/gtest.h>

#include "core/buffer_clear.h"
#include "harness/editor.h"
#include "program/init.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

TEST(ClearBuffer, AsksBeforeDiscardingChanges) {
    const struct {
        const char* answer;
        int status;
    } cases[] = {{"n", FALSE}, {"^G", ABORT}, {"y", TRUE}};
    for (const auto& c : cases) {
        TestEditor ed("ab\nc^d|");
        ed.keys("x");
        // The answer has to be queued first, because clear_buffer reads it while it runs.
        ed.terminal().type(c.answer);
        int status = clear_buffer(current_buffer);
        EXPECT_EQ(status, c.status) << c.answer;
        EXPECT_EQ(ed.message(), "Discard changes [y/n]? ") << c.answer;
        if (status != TRUE) {
            EXPECT_EQ(ed.text(), TestEditor::canonical("ab\nc^dx|")) << c.answer;
            EXPECT_TRUE(current_buffer->flags & BUF_CHANGED) << c.answer;
            continue;
        }
        // The window's positions end up at the end of the empty buffer.
        EXPECT_EQ(ed.text(), TestEditor::canonical("^|"));
        EXPECT_FALSE(current_buffer->flags & BUF_CHANGED);
        EXPECT_EQ(current_buffer->undo_count, 0);
        EXPECT_EQ(current_buffer->undo_top, nullptr);
    }
}

TEST(ClearBuffer, EmptiesAnUnshownBufferWithoutAsking) {
    TestEditor ed;
    // Neither value leads to a question: the first buffer is changed but invisible, the second
    // visible but unchanged.
    for (std::uint8_t flags : {std::uint8_t(BUF_INVISIBLE | BUF_CHANGED), std::uint8_t(0)}) {
        Buffer* b = find_buffer("other", true, 0);
        b->flags = flags;
        ASSERT_EQ(append_line(b, "one"), TRUE);
        // These positions refer to the line about to go; any that survived the clear would point
        // at it.
        b->point_line = b->first_line();
        b->point_offset = 2;
        b->mark_line[3] = b->first_line();
        b->first_column = 4;
        EXPECT_EQ(clear_buffer(b), TRUE);
        // In an empty buffer the header stands in for the first line, so the point rests on it,
        // while an unset mark is null.
        EXPECT_EQ(b->first_line(), b->header);
        EXPECT_EQ(b->point_line, b->header);
        EXPECT_EQ(b->point_offset, 0);
        EXPECT_EQ(b->mark_line[3], nullptr);
        EXPECT_EQ(b->first_column, 0);
        EXPECT_FALSE(b->flags & BUF_CHANGED);
        EXPECT_EQ(ed.message(), "");
    }
}

TEST(ClearBuffer, TheModelLeavesUnsavedChangesToTheCaller) {
    // Emptying a changed buffer asks nothing at the model's floor: it says
    // the buffer holds unsaved changes and keeps them, and empties it only
    // when told to give them up.
    TestEditor ed("ab\nc^d|");
    ed.keys("x");
    ed.terminal().type("y");
    ASSERT_EQ(ed.terminal().pending_keys(), 1u);
    ASSERT_TRUE(holds_unsaved_changes(current_buffer));
    EXPECT_EQ(empty_buffer(current_buffer, false), BUFFER_UNSAVED);
    EXPECT_EQ(ed.message(), "");
    EXPECT_EQ(ed.terminal().pending_keys(), 1u);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab\nc^dx|"));
    EXPECT_TRUE(current_buffer->flags & BUF_CHANGED);
    EXPECT_EQ(empty_buffer(current_buffer, true), BUFFER_EMPTIED);
    EXPECT_EQ(ed.text(), TestEditor::canonical("^|"));
    EXPECT_FALSE(holds_unsaved_changes(current_buffer));
    // The answer typed ahead was never taken.
    EXPECT_EQ(ed.message(), "");
    EXPECT_EQ(ed.terminal().pending_keys(), 1u);
}

}  // namespace
}  // namespace kelva
