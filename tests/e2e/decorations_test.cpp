// Line numbers beside the text and long lines wrapped over several rows, as
// a terminal shows them, set from the start-up file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(LineNumbers, TenThousandLinesTakeAGutterOfSixCells) {
    Session s;
    std::string text;
    for (int i = 1; i <= 10000; ++i) text += "line " + std::to_string(i) + "\n";
    write(s.cwd() / "n.txt", text);
    write(s.home() / ".kelvarc", "set $linenums TRUE\n");
    Launch l;
    l.args = {"n.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "    1>line 1") << s.screen();
    EXPECT_EQ(trimmed(s.row(1)), "    2 line 2");
    EXPECT_EQ(trimmed(s.row(21)), "   22 line 22");
    EXPECT_EQ(s.cursor(), (CursorPos{0, 6}));

    // At the end the largest number fills the gutter; the cursor is right of it.
    s.send(keys("^[>^P^E"));
    ASSERT_TRUE(s.wait_idle());
    const CursorPos at = s.cursor();
    EXPECT_EQ(trimmed(s.row(at.row)), "10000>line 10000") << s.screen();
    EXPECT_EQ(at.col, 6 + 10);
    EXPECT_EQ(trimmed(s.row(at.row - 1)), " 9999 line 9999");
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(LineNumbers, RelativeNumbersFollowThePoint) {
    Session s;
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "l" + std::to_string(i) + "\n";
    write(s.cwd() / "r.txt", text);
    write(s.home() / ".kelvarc", "set $linenums TRUE\nset $relnums TRUE\n");
    Launch l;
    l.args = {"r.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "  1>l1") << s.screen();
    EXPECT_EQ(trimmed(s.row(3)), "  3 l4");
    s.send(keys("^N^N^N"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "  3 l1") << s.screen();
    EXPECT_EQ(trimmed(s.row(2)), "  1 l3");
    EXPECT_EQ(trimmed(s.row(3)), "  4>l4");
    EXPECT_EQ(trimmed(s.row(5)), "  2 l6");
    s.send(keys("^P"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(0)), "  2 l1") << s.screen();
    EXPECT_EQ(trimmed(s.row(2)), "  3>l3");
    EXPECT_EQ(trimmed(s.row(3)), "  1 l4");
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

// Groups of five characters and six columns, the last a blank: a row of 79
// columns holds thirteen of them.
const std::string GROUP =
    "ab\xE6\x97\xA5"
    "c ";

std::string groups(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += GROUP;
    return text;
}

Launch wrapped(Session& s, const std::string& text) {
    write(s.cwd() / "w.txt", text);
    write(s.home() / ".kelvarc", "set $softwrap TRUE\n");
    Launch l;
    l.args = {"w.txt"};
    l.utf8 = true;
    return l;
}

TEST(SoftWrap, AThousandCharacterLineTakesItsRowsAndShowsThePointAtItsEnd) {
    Session s;
    // 200 groups: fifteen full rows and one of five groups.
    ASSERT_TRUE(s.start(wrapped(s, groups(200) + "\nnext\n")));
    ASSERT_TRUE(s.wait_idle());
    for (int r = 0; r < 15; ++r) EXPECT_EQ(s.row(r), groups(13) + "  ") << r << "\n" << s.screen();
    EXPECT_EQ(trimmed(s.row(15)), trimmed(groups(5)));
    EXPECT_EQ(trimmed(s.row(16)), "next");
    s.send(keys("^E"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{15, 30})) << s.screen();

    // A click on a continuation row lands on the character under the pointer:
    // column 10 of row 3 is the "c" of the row's second group.
    s.send("\x1b[<0;11;4M\x1b[<0;11;4m");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{3, 10})) << s.screen();
    s.send("Z");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(3).substr(0, 2 * GROUP.size() + 1), GROUP + "ab\xE6\x97\xA5Zc ") << s.screen();
    EXPECT_EQ(s.row(2), groups(13) + "  ");
}

TEST(SoftWrap, APageDownGoesOnFromTheRowsShown) {
    Session s;
    std::string text;
    for (int i = 0; i < 6; ++i) text += groups(200) + "\n";
    ASSERT_TRUE(s.start(wrapped(s, text)));
    ASSERT_TRUE(s.wait_idle());
    const std::string last_two = s.row(20) + s.row(21);
    s.send(keys("^V"));
    ASSERT_TRUE(s.wait_idle());
    // Twenty rows on (the page less the overlap of two): the second line's fifth row.
    EXPECT_EQ(s.row(0) + s.row(1), last_two) << s.screen();
    EXPECT_EQ(trimmed(s.row(0)), trimmed(groups(13)));
    EXPECT_EQ(s.cursor(), (CursorPos{0, 0}));
    // Its line's last row, then the third line's first.
    EXPECT_EQ(trimmed(s.row(11)), trimmed(groups(5)));
    EXPECT_EQ(s.row(12), groups(13) + "  ");
    s.send(keys("^Z"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{0, 0}));
    EXPECT_EQ(trimmed(s.row(15)), trimmed(groups(5))) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

}  // namespace
}  // namespace kelva::e2e
