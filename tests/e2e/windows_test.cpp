// Windows on a real terminal: the picture follows the terminal's size through
// any number of changes, at the command loop, in a prompt and in a pop-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

// A file of numbered lines, each "line N".
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// Every row but the message line, and the cursor.
std::vector<std::string> picture(const Session& s, int rows) {
    std::vector<std::string> out;
    for (int r = 0; r < rows - 1; ++r) out.push_back(s.row(r));
    out.push_back(std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col));
    return out;
}

// Resizes the terminal to count sizes drawn from a fixed sequence.
testing::AssertionResult storm(Session& s, int count, unsigned seed) {
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        int rows = 4 + static_cast<int>((seed >> 16) % 57);
        seed = seed * 1103515245u + 12345u;
        int cols = 12 + static_cast<int>((seed >> 16) % 189);
        if (testing::AssertionResult r = s.resize(rows, cols); !r) return r;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult start_with_file(Session& s, const Launch& launch, int lines) {
    std::string path = (s.cwd() / "f.txt").string();
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return testing::AssertionFailure() << "cannot write " << path;
    std::string text = numbered_lines(lines);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    Launch l = launch;
    l.args.push_back("f.txt");
    return s.start(l);
}

TEST(Resize, StormEndsWithTheFreshPicture) {
    Session s;
    ASSERT_TRUE(start_with_file(s, {}, 200));
    ASSERT_TRUE(s.wait_idle());
    // Two windows, the point further down, and typing between the changes.
    s.send(keys("^X2^U40^N"));
    ASSERT_TRUE(s.wait_idle());
    unsigned seed = 7;
    auto next = [&seed](int low, int high) {
        seed = seed * 1103515245u + 12345u;
        return low + static_cast<int>((seed >> 16) % static_cast<unsigned>(high - low + 1));
    };
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(s.resize(next(4, 60), next(12, 200)));
        if (i % 20 == 0) s.send("x");
    }
    ASSERT_TRUE(s.resize(30, 100));
    ASSERT_TRUE(s.wait_idle());
    std::vector<std::string> stormed = picture(s, 30);
    EXPECT_EQ(s.row(28).substr(0, 5), "=*== ") << s.screen();

    s.send(keys("^L"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(stormed, picture(s, 30)) << s.screen();

    // The text took every typed key, and nothing else.
    s.send(keys("^X^S"));
    ASSERT_TRUE(s.wait_idle());
    std::string expected = numbered_lines(200);
    expected.insert(expected.find("line 41"), "xxxxxxxxxx");
    EXPECT_EQ(s.read_file("f.txt"), expected);
}

TEST(Resize, PromptIsDrawnAgainAndGoesOn) {
    Session s;
    ASSERT_TRUE(start_with_file(s, {}, 5));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^Fnew"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(storm(s, 100, 11));
    ASSERT_TRUE(s.resize(30, 100));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(29).substr(0, 24), "Find file[f.txt]: new   ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{29, 21}));
    EXPECT_EQ(s.row(28).substr(0, 4), "====") << s.screen();
    EXPECT_EQ(s.row(0).substr(0, 7), "line 1 ");
    ASSERT_TRUE(s.resize(10, 40));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(9), "Find file[f.txt]: new" + std::string(19, ' ')) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{9, 21}));
    EXPECT_EQ(s.row(8).substr(0, 4), "====") << s.screen();
    s.send(keys(".txt^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.row(8).find("new.txt"), std::string::npos) << s.screen();
}

TEST(Resize, PopUpListingIsDrawnAgain) {
    Session s;
    ASSERT_TRUE(start_with_file(s, {}, 5));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^B"));
    ASSERT_TRUE(s.wait_idle());
    std::string heading = s.row(0);
    ASSERT_NE(heading.find("Buffer"), std::string::npos) << s.screen();
    ASSERT_TRUE(storm(s, 100, 5));
    ASSERT_TRUE(s.resize(12, 60));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0), heading.substr(0, 60)) << s.screen();
    ASSERT_TRUE(s.resize(40, 120));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 60), heading.substr(0, 60)) << s.screen();
    // The key that ends the listing brings the window back at the new size.
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 7), "line 1 ") << s.screen();
    EXPECT_EQ(s.row(38).substr(0, 4), "====") << s.screen();
}

// A listing longer than the page: a resize while "--- more ---" waits shows
// the page again at the new size, and paging goes on after what is shown.
TEST(Resize, PagedListingGoesOnAfterThePageShown) {
    Session s;
    Launch l;
    l.rows = 12;
    for (int i = 10; i < 40; ++i) l.args.push_back("f" + std::to_string(i) + ".txt");
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^B"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_EQ(s.row(11).substr(0, 12), "--- more ---") << s.screen();
    const std::string first = s.row(0);
    ASSERT_TRUE(s.resize(16, 80));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0), first) << s.screen();
    EXPECT_EQ(s.row(15).substr(0, 12), "--- more ---") << s.screen();
    // The last line of the page names some buffer fNN; the next page starts
    // with the one after it.
    const std::string last = s.row(13);
    std::size_t at = last.find(" f");
    ASSERT_NE(at, std::string::npos) << s.screen();
    int number = std::stoi(last.substr(at + 2, 2));
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.row(0).find("f" + std::to_string(number + 1) + ".txt"), std::string::npos)
        << s.screen();
}

// SGR mouse reports from the terminal reach the mouse commands, far past the
// columns the old report form can tell.
TEST(Mouse, ReportsDriveTheMouseCommands) {
    Session s;
    std::string text = "first\nsecond\n" + std::string(280, 'a') + "bcdefghij\n";
    for (int i = 0; i < 60; ++i) text += "filler " + std::to_string(i) + "\n";
    {
        FILE* f = std::fopen((s.cwd() / "m.txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    Launch l;
    l.cols = 300;
    l.args = {"m.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(s.mouse_reporting());

    // A click at column 280 (reports count from 1) puts the point on the "b" there.
    s.send("\x1b[<0;281;3M\x1b[<0;281;3m");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{2, 280})) << s.screen();

    // A drag with the right button copies "bcd"; it is yanked at the start.
    s.send("\x1b[<2;281;3M\x1b[<34;283;3M\x1b[<2;284;3m");
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[<^Y"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 8), "bcdfirst") << s.screen();

    // The wheel scrolls the window under the pointer by three lines.
    s.send("\x1b[<65;10;5M");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 9), "filler 0 ") << s.screen();
    s.send("\x1b[<64;10;5M");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 8), "bcdfirst") << s.screen();

    // A press and release of the right button on the message line leaves the
    // editor, asking first since the buffer is changed.
    s.send("\x1b[<2;6;24M\x1b[<2;6;24m");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.row(23).find("Modified buffers exist"), std::string::npos) << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_exit());
}

}  // namespace
}  // namespace kelva::e2e
