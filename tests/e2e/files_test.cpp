// Files named on the command line and the options that go with them, and the
// file commands as a user types them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const Session& s, const std::string& name, const std::string& text) {
    std::ofstream(s.cwd() / name, std::ios::binary) << text;
}

Launch with_args(std::vector<std::string> args) {
    Launch l;
    l.args = std::move(args);
    return l;
}

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(Files, TheFirstFileIsShownAndTheSecondReadWhenSelected) {
    Session s;
    write(s, "one.txt", "first file\n");
    write(s, "two.txt", "second file\n");
    ASSERT_TRUE(s.start(with_args({"one.txt", "two.txt"})));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 11), "first file ") << s.screen();
    EXPECT_EQ(s.row(23).substr(0, 14), "[Read 1 line] ") << s.screen();
    EXPECT_NE(s.row(22).find("one.txt"), std::string::npos) << s.screen();

    s.send(keys("^XX"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 12), "second file ") << s.screen();

    s.send(keys("new ^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 16), "[Wrote 1 line]  ") << s.screen();
    EXPECT_EQ(s.read_file("two.txt"), "new second file\n");
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
    EXPECT_EQ(s.files(), (std::vector<std::string>{"one.txt", "two.txt"}));
}

TEST(Files, StartingLineViewModeAndRestriction) {
    struct Case {
        std::vector<std::string> args;
        std::string typed;
        CursorPos cursor;
        std::string message;  // the start of the message line
    } cases[] = {
        {{"+3", "f"}, "", {2, 0}, "[Read 12 lines]"},
        {{"-g5", "-p3", "f"}, "", {4, 2}, "[Read 12 lines]"},
        {{"-g0", "f"}, "", {0, 0}, "[Bogus goto argument]"},
        {{"-v", "f"}, "x", {0, 0}, "[Key illegal in VIEW mode]"},
        {{"-r", "f"}, "^X^F", {23, 30}, "[That command is RESTRICTED]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Session s;
        write(s, "f", numbered_lines(12));
        ASSERT_TRUE(s.start(with_args(c.args)));
        ASSERT_TRUE(s.wait_idle());
        if (!c.typed.empty()) {
            s.send(keys(c.typed));
            ASSERT_TRUE(s.wait_idle());
        }
        EXPECT_EQ(s.row(23).substr(0, c.message.size()), c.message) << s.screen();
        if (c.cursor.row != 23) {
            EXPECT_EQ(s.cursor(), c.cursor) << s.screen();
        }
        EXPECT_EQ(s.read_file("f"), numbered_lines(12));
    }
}

TEST(Files, FindAndWriteFromThePrompts) {
    Session s;
    write(s, "a.c", "int a;\r\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^Fa.c\r"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 7), "int a; ") << s.screen();
    s.send(keys("^X^Wb.c\r"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("b.c"), "int a;\r\n");
    EXPECT_NE(s.row(22).find("b.c"), std::string::npos) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

}  // namespace
}  // namespace kelva::e2e
