// The macro language from the keyboard of the real program: commands by name
// with completion, command lines with counts, functions and variables, and
// values that hold control characters reaching the screen only as text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

namespace kelva::e2e {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(StartUp, HomeStartUpFileRunsWithoutAQuestion) {
    Session s;
    write_file(s.home() / ".kelvarc", "insert-string from-home\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 10), "from-home ") << s.screen();
}

TEST(StartUp, CurrentDirectoryStartUpFileNeedsTrust) {
    Session s;
    write_file(s.cwd() / ".kelvarc", "insert-string from-here\n");
    const std::string question = "Run start-up file ./.kelvarc from this directory? (y/n)";
    // No: nothing runs.
    {
        Session first;
        write_file(first.cwd() / ".kelvarc", "insert-string from-here\n");
        ASSERT_TRUE(first.start({}));
        ASSERT_TRUE(first.wait_idle());
        EXPECT_EQ(first.row(23).substr(0, question.size()), question) << first.screen();
        first.send("n");
        ASSERT_TRUE(first.wait_idle());
        EXPECT_EQ(first.row(0).substr(0, 5), "     ") << first.screen();
    }
    // Yes runs it, and remembers the content as trusted.
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, question.size()), question) << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 10), "from-here ") << s.screen();
    auto store = s.read_file(s.home() / ".kelva-trusted");
    ASSERT_TRUE(store.has_value());
    EXPECT_NE(store->find("/.kelvarc\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(s.home() / ".kelva-trusted").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(StartUp, RestrictedModeRunsNoStartUpFileFromHere) {
    Session s;
    write_file(s.cwd() / ".kelvarc", "insert-string from-here\n");
    ASSERT_TRUE(s.start(with_args({"-r"})));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 5), "     ") << s.screen();
    EXPECT_EQ(s.row(23).substr(0, 5), "     ") << s.screen();
}

TEST(StartUp, CommandFileNamedWithAt) {
    Session s;
    write_file(
        s.cwd() / "setup.cmd",
        "store-procedure hello\ninsert-string hello\n!endm\nbind-to-key execute-procedure ^C\n"
        "set $fillcol 40\nhello\n");
    ASSERT_TRUE(s.start(with_args({"@setup"})));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 6), "hello ") << s.screen();
    s.send(keys("^XG$fillcol^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 13), "$fillcol = 40") << s.screen();
}

// The command-file fixtures of tests/cases/macro through the real start-up
// path: "@" and the file, copied to the working directory as the user's own.
TEST(StartUp, CommandFileFixtures) {
    const std::filesystem::path cases = std::filesystem::path(KELVA_CASES_DIR) / "macro";
    for (const auto& entry : std::filesystem::directory_iterator(cases)) {
        const std::filesystem::path dir = entry.path();
        // Failing files pause the editor with their report; those are checked in-process.
        if (std::filesystem::exists(dir / "message")) continue;
        SCOPED_TRACE(dir.filename().string());
        std::ifstream out_file(dir / "out");
        std::string expected;
        std::getline(out_file, expected);
        expected = expected.substr(0, expected.find('|'));
        std::ifstream script_file(dir / "script.cmd");
        std::stringstream script;
        script << script_file.rdbuf();

        Session s;
        write_file(s.cwd() / "script.cmd", script.str());
        ASSERT_TRUE(s.start(with_args({"@script.cmd"})));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0).substr(0, expected.size() + 1), expected + " ") << s.screen();
    }
}

}  // namespace
}  // namespace kelva::e2e
