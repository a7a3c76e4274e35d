// Redo as a person uses it: several undos taken back one at a time, then a
// new change after an undo, which leaves nothing more to redo.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

TEST(Redo, PutsBackUndosInOrderUntilANewChange) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    // Three commands: a line typed, a word killed, a line opened and typed.
    s.send("alpha beta\r");
    s.send(
        keys("^A^P\x1b"
             "d"));
    s.send(keys("^E\r") + "gamma");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "beta");
    EXPECT_EQ(trimmed(s.row(1)), "gamma");

    // Two undos: "gamma" and its line go, then the killed word comes back.
    s.send(keys("^_^_"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "alpha beta");
    EXPECT_EQ(trimmed(s.row(1)), "");

    // One redo at a time puts them back in the order they were made.
    s.send(keys("\x1b_"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "beta");
    EXPECT_EQ(trimmed(s.row(1)), "");
    s.send(keys("\x1b_"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(1)), "gamma");

    // Undo again, then type: the undone "gamma" can no longer come back.
    s.send(keys("^_") + "x");
    s.send(keys("\x1b_\x1b_"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "betax");
    EXPECT_EQ(trimmed(s.row(1)), "");
}

}  // namespace
}  // namespace kelva::e2e
