// Files named on the command line and the options that go with them, and the
// file commands as a user types them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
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

// An editor killed while a save rewrote its file in place leaves the file
// torn and its old text in a copy beside it (the state a kill at that moment
// leaves, made here by hand). The next editor says so and puts the old text
// back, and only then offers the changes its journal kept, which apply to
// that text: nothing is lost.
TEST(Files, ASaveCutOffIsPutRightAtTheNextStart) {
    namespace fs = std::filesystem;
    Session first;
    fs::path file = first.cwd() / "f.txt";
    const std::string old = "one\ntwo\n";
    write(first, "f.txt", old);
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    first.send(keys("X"));
    ASSERT_TRUE(first.wait_idle());
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait_exit());

    // Torn: the new text's start over the old text, in the same file.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    fs::path copy = first.cwd() / ".f.txt.kelva-copy-abc123";
    write(first, ".f.txt.kelva-copy-abc123", old);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    {
        std::fstream torn(file, std::ios::in | std::ios::out | std::ios::binary);
        torn << "Xon";
    }

    Session second;
    fs::path journals = second.home() / ".local/state/kelva";
    fs::create_directories(journals.parent_path());
    fs::copy(first.home() / ".local/state/kelva", journals, fs::copy_options::recursive);
    fs::permissions(journals, fs::perms::owner_all);
    ASSERT_TRUE(second.start(with_args({file.string()})));
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(second.row(23).substr(0, 58),
              "A save of f.txt was cut off; put its old text back [y/n]? ")
        << second.screen();
    second.send("y");
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(second.row(23).substr(0, 33), "Recover unsaved changes to f.txt ") << second.screen();
    EXPECT_EQ(*second.read_file(file), old);
    EXPECT_FALSE(fs::exists(copy));
    second.send("y");
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(second.row(0).substr(0, 5), "Xone ") << second.screen();
    second.send(keys("^X^S^X^C"));
    ASSERT_TRUE(second.wait_exit());
    EXPECT_EQ(*second.read_file(file), "Xone\ntwo\n");
}

}  // namespace
}  // namespace kelva::e2e
