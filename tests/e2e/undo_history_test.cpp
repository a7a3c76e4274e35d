// Undo that outlives the session: a file saved and left, opened again by the
// same user's next editor, goes on undoing yesterday's changes; a file
// changed meanwhile does not; after a kill -9, recovery brings the history
// back with the text.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

namespace fs = std::filesystem;

TEST(UndoHistory, SavedLeftAndReopenedUndoesYesterdaysChange) {
    Session first;
    fs::path file = first.cwd() / "notes.txt";
    std::ofstream(file, std::ios::binary) << "first line\n";
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    first.send(keys("^[>") + "second line");
    first.send(keys("^X^S^X^C"));
    ASSERT_TRUE(first.wait_exit());

    Session second;
    share_state(first, second);
    ASSERT_TRUE(second.start(with_args({file.string()})));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(trimmed(second.row(1)), "second line");
    second.send(keys("^_"));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(trimmed(second.row(0)), "first line");
    EXPECT_EQ(trimmed(second.row(1)), "");
    second.send(keys("^X^C") + "y");
    ASSERT_TRUE(second.wait_exit());

    // Changed by someone else meanwhile: the old history is not for it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "first line\nsecond line\nthird\n";
    Session third;
    share_state(first, third);
    ASSERT_TRUE(third.start(with_args({file.string()})));
    ASSERT_TRUE(third.wait_idle());
    third.send(keys("^_"));
    ASSERT_TRUE(third.wait_idle());
    EXPECT_EQ(trimmed(third.row(1)), "second line");
    EXPECT_EQ(trimmed(third.row(2)), "third");
}

TEST(UndoHistory, AfterKillNineRecoveryUndoesRecoveredAndEarlierChanges) {
    Session first;
    fs::path file = first.cwd() / "work.txt";
    std::ofstream(file, std::ios::binary) << "start\n";
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    first.send(keys("^[>") + "saved");
    first.send(keys("^X^S"));
    first.send(keys("^A") + "unsaved ");
    ASSERT_TRUE(first.wait_idle());
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait_exit());

    Session second;
    share_state(first, second);
    ASSERT_TRUE(second.start(with_args({"--recover", file.string()})));
    ASSERT_TRUE(second.wait_idle());
    ASSERT_NE(second.screen().find("[Recovered"), std::string::npos) << second.screen();
    EXPECT_EQ(trimmed(second.row(1)), "unsaved saved");
    // The recovered change goes first, then the one saved before the kill.
    second.send(keys("^_"));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(trimmed(second.row(1)), "saved");
    second.send(keys("^_"));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(trimmed(second.row(0)), "start");
    EXPECT_EQ(trimmed(second.row(1)), "");
}

}  // namespace
}  // namespace kelva::e2e
