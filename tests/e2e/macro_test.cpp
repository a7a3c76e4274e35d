// The macro language from the keyboard of the real program: commands by name
// with completion, command lines with counts, functions and variables, and
// values that hold control characters reaching the screen only as text.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

TEST(Macro, NamedCommandsAndCommandLines) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    // M-X with completion: a space completes the one name that begins so and
    // runs it, and that command asks for its own line.
    s.send(keys("^[xexecute-com"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 14), ": execute-com ") << s.screen();
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 3), ":  ") << s.screen();
    s.send(keys("insert-string hello^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 6), "hello ") << s.screen();

    // A command line with a count, a variable and nested functions.
    s.send(keys("^[^Xset %n &add 1 &times 2 3^M"));
    s.send(keys("^[^X%n insert-string &cat - &upper x^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 21), "hello-X-X-X-X-X-X-X  ") << s.screen();

    // ^XG shows a variable.
    s.send(keys("^XG$fillcol^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 13), "$fillcol = 72") << s.screen();
}

TEST(Macro, ControlCharactersInValuesAreShownNotSent) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("text^[^Xset %t ~e[2J~e]0;title~l^M"));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^XG%t^M"));
    ASSERT_TRUE(s.wait_idle());
    // The screen was not cleared and the message shows the characters.
    EXPECT_EQ(s.row(0).substr(0, 5), "text ") << s.screen();
    EXPECT_EQ(s.row(23).substr(0, 20), "%t = ^[[2J^[]0;title") << s.screen();
    EXPECT_EQ(s.output().find("\x1b]0;"), std::string::npos);
}

}  // namespace
}  // namespace kelva::e2e
