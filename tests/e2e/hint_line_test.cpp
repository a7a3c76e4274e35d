// The hint line above the message line, as a terminal shows it: the keys of
// each situation as they are bound, and the row given back when it goes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A session on a file of numbered lines with the hint line set from the
// start-up file (and whatever else it is given).
testing::AssertionResult start_with_hints(Session& s, const std::string& rc = {}) {
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
    write(s.cwd() / "f.txt", text);
    write(s.home() / ".kelvarc", "set $hintline TRUE\n" + rc);
    Launch l;
    l.args = {"f.txt"};
    if (auto started = s.start(l); !started) return started;
    return s.wait_idle();
}

constexpr int HINT_ROW = 22;  // 24 rows: the message line is row 23

TEST(HintLine, ShowsTheEditingKeysWithTheKeysInReverse) {
    Session s;
    ASSERT_TRUE(start_with_hints(s));
    EXPECT_EQ(trimmed(s.row(HINT_ROW)),
              "^X^F Open  ^X^S Save  ^X^C Leave  ^S Search  ^_ Undo  M-? Help  ^W Cut  ^Y Paste")
        << s.screen();
    EXPECT_TRUE(s.reverse(HINT_ROW, 0));
    EXPECT_TRUE(s.reverse(HINT_ROW, 3));
    EXPECT_FALSE(s.reverse(HINT_ROW, 4));
    EXPECT_FALSE(s.reverse(HINT_ROW, 5));
    // The window gave the row up: its mode line is just above the hints.
    EXPECT_NE(s.row(HINT_ROW - 1).find("f.txt"), std::string::npos) << s.screen();
    EXPECT_EQ(trimmed(s.row(HINT_ROW - 2)), "line 21");
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(HintLine, PromptsShowTheirOwnKeysUntilTheyEnd) {
    Session s;
    ASSERT_TRUE(start_with_hints(s));
    // A name prompt completes; the cursor stays where the reply is typed.
    s.send(keys("^X^F"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(HINT_ROW)), "Enter Done  Tab Complete  ? List  ^U Erase  ^G Cancel")
        << s.screen();
    const CursorPos at = s.cursor();
    EXPECT_EQ(at.row, 23);
    EXPECT_EQ(at.col, static_cast<int>(trimmed(s.row(23)).size()) + 1) << s.screen();
    s.send(keys("^G"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(trimmed(s.row(HINT_ROW)).starts_with("^X^F Open")) << s.screen();

    // A free-text reply ends with its own terminator: a search's is the meta key.
    s.send(keys("^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(HINT_ROW)), "Esc Done  ^G Cancel  ^U Erase  ^K Empty reply  ^Q Quote")
        << s.screen();
    s.send(keys("ne 3\x1b"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(trimmed(s.row(HINT_ROW)).starts_with("^X^F Open")) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{2, 6}));
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(HintLine, QueryReplaceAndIncrementalSearchShowTheirAnswers) {
    Session s;
    ASSERT_TRUE(start_with_hints(s));
    s.send(keys("\x1b^Rline\x1bLINE\x1b"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(HINT_ROW)),
              "Y Replace  N Skip  ! All  L Last  U Undo last  . Back  ^G Cancel  ? Help")
        << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(trimmed(s.row(HINT_ROW)).starts_with("Y Replace")) << s.screen();
    s.send(keys("^G"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(trimmed(s.row(HINT_ROW)).starts_with("^X^F Open")) << s.screen();
    EXPECT_EQ(trimmed(s.row(0)), "LINE 1");

    s.send(keys("^XSli"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(HINT_ROW)),
              "^S Next  ^R Previous  ^H Take back  Esc Done  ^G Cancel  ^Q Quote")
        << s.screen();
    s.send(keys("\x1b"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(trimmed(s.row(HINT_ROW)).starts_with("^X^F Open")) << s.screen();
    s.send(keys("^X^Cy"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(HintLine, FollowsTheBindingsAndLeavesOutWhatIsUnbound) {
    Session s;
    ASSERT_TRUE(start_with_hints(s,
                                 "bind-to-key find-file ^O\nbind-to-key open-line ^X^F\n"
                                 "unbind-key ^X^S\nunbind-key ^X^\\\n"));
    EXPECT_EQ(trimmed(s.row(HINT_ROW)),
              "^O Open  ^X^C Leave  ^S Search  ^_ Undo  M-? Help  ^W Cut  ^Y Paste")
        << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

TEST(HintLine, TurnedOffGivesTheRowBackToTheBottomWindow) {
    Session s;
    ASSERT_TRUE(start_with_hints(s));
    s.send(keys("^X2"));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^XA$hintline^MFALSE^M"));
    ASSERT_TRUE(s.wait_idle());
    // The bottom window ends on the row above the message line again.
    EXPECT_NE(s.row(22).find("f.txt"), std::string::npos) << s.screen();
    EXPECT_EQ(s.row(22).find("Open"), std::string::npos);
    EXPECT_NE(s.row(10).find("f.txt"), std::string::npos) << s.screen();
    s.send(keys("^XA$hintline^MTRUE^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.row(21).find("f.txt"), std::string::npos) << s.screen();
    EXPECT_TRUE(trimmed(s.row(HINT_ROW)).starts_with("^X^F Open")) << s.screen();
    // A smaller terminal keeps it above its message line.
    ASSERT_TRUE(s.resize(12, 40));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(trimmed(s.row(10)), "^X^F Open  ^X^S Save  ^X^C Leave") << s.screen();
    EXPECT_NE(s.row(9).find("f.txt"), std::string::npos) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
}

}  // namespace
}  // namespace kelva::e2e
