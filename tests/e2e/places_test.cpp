// A file opened again opens where the last editor left it, unless the
// command line says where.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

namespace fs = std::filesystem;

TEST(Places, AFileReopensWhereItWasLeftUnlessTheCommandLineSaysWhere) {
    Session first;
    std::string text;
    for (int n = 1; n <= 100; ++n) text += "line " + std::to_string(n) + "\n";
    const fs::path file = first.cwd() / "text.txt";
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    // Down to line 60, three characters in; then leave.
    first.send(keys("^U59^N^F^F^F"));
    ASSERT_TRUE(first.wait_idle());
    const CursorPos left = first.cursor();
    const std::string top_row = first.row(0);
    ASSERT_EQ(trimmed(first.row(left.row)), "line 60") << first.screen();
    first.send(keys("^X^C"));
    ASSERT_TRUE(first.wait_exit());
    ASSERT_TRUE(fs::exists(first.home() / ".local/state/kelva/places"));

    const struct {
        std::vector<std::string> args;
        const char* line;  // the line the cursor is on
        int col;
    } cases[] = {
        {{file.string()}, "line 60", 3},
        {{"-g5", file.string()}, "line 5", 0},
        {{"+7", file.string()}, "line 7", 0},
        {{"-sline 9", file.string()}, "line 9", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Session again;
        share_state(first, again);
        ASSERT_TRUE(again.start(with_args(c.args)));
        ASSERT_TRUE(again.wait_idle());
        CursorPos at = again.cursor();
        EXPECT_EQ(trimmed(again.row(at.row)), c.line) << again.screen();
        EXPECT_EQ(at.col, c.col) << again.screen();
        // The window shows what it showed when the file was left.
        if (c.args.size() == 1) {
            EXPECT_EQ(again.row(0), top_row) << again.screen();
        }
        again.send(keys("^X^C"));
        ASSERT_TRUE(again.wait_exit());
    }
}

}  // namespace
}  // namespace kelva::e2e
