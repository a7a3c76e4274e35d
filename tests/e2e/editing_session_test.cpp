// A short editing session as a person types it: a few lines, a region killed
// and yanked elsewhere, narrowing and widening, and leaving without saving.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

TEST(EditingSession, KillYankNarrowWiden) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send("one\rtwo\rthree\rfour");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(3)), "four");

    // Mark at the start of "two", point at the start of "four": kill the
    // two lines between, then yank them back at the end.
    s.send(keys("\x1b<^N\x1b ^N^N^W"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "one");
    EXPECT_EQ(trimmed(s.row(1)), "four");
    EXPECT_EQ(trimmed(s.row(2)), "");
    s.send(keys("\x1b>^Y"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(2)), "two");
    EXPECT_EQ(trimmed(s.row(3)), "three");

    // Narrow to "four" and "two", then widen again.
    s.send(keys("\x1b<^N\x1b ^N^N^X<"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "four");
    EXPECT_EQ(trimmed(s.row(1)), "two");
    EXPECT_EQ(trimmed(s.row(2)), "");
    EXPECT_NE(s.row(22).find("<>"), std::string::npos) << s.row(22);
    EXPECT_EQ(trimmed(s.row(23)), "[Buffer is narrowed]");
    s.send(keys("^X>"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(2)), "three");
    EXPECT_EQ(trimmed(s.row(23)), "[Buffer is widened]");
    EXPECT_EQ(s.row(22).find("<>"), std::string::npos) << s.row(22);
    s.send(keys("\x1b<"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "one");

    // Leave without saving: the question, then no file anywhere.
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(23)), "Modified buffers exist. Leave anyway [y/n]?");
    s.send("y");
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
    EXPECT_TRUE(s.files().empty());
    EXPECT_TRUE(s.modes_restored());
}

}  // namespace
}  // namespace kelva::e2e
