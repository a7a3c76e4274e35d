// Screens smaller than the terminal, or moved away from its top left corner,
// on a real terminal: each is drawn at its place, clears only its own area,
// and leaves what the screens behind it show alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

struct Area {
    int row = 0;
    int col = 0;
    int rows = 0;  // message line included
    int cols = 0;
    bool contains(int r, int c) const {
        return r >= row && r < row + rows && c >= col && c < col + cols;
    }
};

void write_file(Session& s, const char* name, std::string_view word, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::string(word) + " " + std::to_string(i) + "\n";
    FILE* f = std::fopen((s.cwd() / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

std::string padded(std::string text, int width) {
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

// Runs a command by name with a numeric argument.
testing::AssertionResult run(Session& s, int n, std::string_view command) {
    s.send(keys("^U" + std::to_string(n) + "^[x" + std::string(command) + "^M"));
    return s.wait_idle();
}

// Makes the current screen `area`: its size first, then its place.
testing::AssertionResult place(Session& s, const Area& a) {
    for (auto [n, command] :
         {std::pair{a.rows, "change-screen-size"}, std::pair{a.cols, "change-screen-width"},
          std::pair{a.row, "change-screen-row"}, std::pair{a.col, "change-screen-column"}})
        if (testing::AssertionResult r = run(s, n, command); !r) return r;
    return testing::AssertionSuccess();
}

// What a screen's rows show within their area.
std::string inside(const Session& s, const Area& a, int r) {
    return s.row(a.row + r).substr(static_cast<std::size_t>(a.col),
                                   static_cast<std::size_t>(a.cols));
}

// Every cell outside the area, as one text per terminal row.
std::vector<std::string> outside(const Session& s, const Area& a, int rows) {
    std::vector<std::string> out;
    for (int r = 0; r < rows; ++r) {
        std::string row = s.row(r);
        for (int c = 0; c < static_cast<int>(row.size()); ++c)
            if (a.contains(r, c)) row[static_cast<std::size_t>(c)] = '#';
        out.push_back(row);
    }
    return out;
}

// Nothing but blanks outside the area.
testing::AssertionResult blank_outside(const Session& s, const Area& a, int rows) {
    std::vector<std::string> rest = outside(s, a, rows);
    for (int r = 0; r < rows; ++r)
        if (rest[static_cast<std::size_t>(r)].find_first_not_of(" #") != std::string::npos)
            return testing::AssertionFailure() << "row " << r << " outside the screen shows \""
                                               << rest[static_cast<std::size_t>(r)] << "\"\n"
                                               << s.screen();
    return testing::AssertionSuccess();
}

const Area MOVED{5, 20, 10, 40};

// The editor on a.txt of 30 lines, its screen moved to MOVED.
testing::AssertionResult start_moved(Session& s) {
    write_file(s, "a.txt", "alpha", 30);
    Launch l;
    l.args = {"a.txt"};
    if (testing::AssertionResult started = s.start(l); !started) return started;
    if (testing::AssertionResult idle = s.wait_idle(); !idle) return idle;
    return place(s, MOVED);
}

TEST(ScreenOrigin, MovedScreenIsDrawnAtItsPlace) {
    Session s;
    ASSERT_TRUE(start_moved(s));

    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(inside(s, MOVED, r), padded("alpha " + std::to_string(r + 1), MOVED.cols))
            << s.screen();
    EXPECT_EQ(inside(s, MOVED, 8).substr(0, 4), "====") << s.screen();
    EXPECT_NE(inside(s, MOVED, 8).find("a.txt"), std::string::npos) << s.screen();
    EXPECT_TRUE(s.reverse(MOVED.row + 8, MOVED.col)) << s.screen();
    EXPECT_FALSE(s.reverse(MOVED.row + 8, MOVED.col - 1)) << s.screen();
    EXPECT_TRUE(blank_outside(s, MOVED, 24));
    EXPECT_EQ(s.cursor(), (CursorPos{5, 20})) << s.screen();

    // The message line is the screen's own last row, and a prompt's cursor
    // stands on it.
    s.send(keys("^XG$orgrow^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(inside(s, MOVED, 9).substr(0, 12), "$orgrow = 5 ") << s.screen();
    s.send(keys("^XG$orgcol^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(inside(s, MOVED, 9).substr(0, 13), "$orgcol = 20 ") << s.screen();
    s.send(keys("^X^F"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{14, 20 + 18})) << s.screen();
    EXPECT_EQ(inside(s, MOVED, 9), padded("Find file[a.txt]: ", MOVED.cols)) << s.screen();
    s.send(keys("^G"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(blank_outside(s, MOVED, 24));

    // A listing pops up over the screen, and only over it.
    s.send(keys("^X^B"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(inside(s, MOVED, 0).find("Buffer"), std::string::npos) << s.screen();
    EXPECT_TRUE(blank_outside(s, MOVED, 24));
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(inside(s, MOVED, 0).substr(0, 8), "alpha 1 ") << s.screen();

    // Typing and scrolling change nothing outside the screen.
    s.send(keys("^U3^Nxyz"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(inside(s, MOVED, 3).substr(0, 11), "xyzalpha 4 ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{8, 23})) << s.screen();
    s.send(keys("^V"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(inside(s, MOVED, 0).substr(0, 10), "alpha 7   ") << s.screen();
    EXPECT_TRUE(blank_outside(s, MOVED, 24));
}

// On a terminal without a screen of its own for the editor, a child and the
// shell go on from the terminal's last row, not from the moved screen's; what
// a child wrote is gone when the editor takes the terminal back.
TEST(ScreenOrigin, ShellGetsTheTerminalsBottomRow) {
    Session s;
    Launch l;
    l.term = "vt100";
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_FALSE(s.alternate_screen());
    const Area area{2, 20, 12, 40};
    ASSERT_TRUE(place(s, area));
    s.send(keys("^X!") + "echo from-the-child\r");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(22).substr(0, 15), "from-the-child ") << s.screen();
    s.send("x");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(blank_outside(s, area, 24));
    EXPECT_EQ(inside(s, area, 10).substr(0, 4), "====") << s.screen();

    s.send("text");
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^Cy"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.cursor(), (CursorPos{23, 0})) << s.screen();
    EXPECT_EQ(s.row(2).substr(20, 5), "text ") << s.screen();
    EXPECT_EQ(s.row(13), std::string(80, ' ')) << s.screen();
}

// A screen behind the moved one keeps what shows of it: when the front
// screen moves, when the screens are switched and when they are all drawn
// again.
TEST(ScreenOrigin, ScreenBehindKeepsItsVisibleParts) {
    Session s;
    write_file(s, "a.txt", "alpha", 30);
    write_file(s, "b.txt", "beta", 30);
    Launch l;
    l.args = {"a.txt", "b.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[xfind-screen^Mback^M^Xbb.txt^M"));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[xfind-screen^MMAIN^M"));
    ASSERT_TRUE(s.wait_idle());
    // Moved twice, so that the second move uncovers where it stood first.
    ASSERT_TRUE(place(s, Area{2, 30, MOVED.rows, MOVED.cols}));
    ASSERT_TRUE(place(s, MOVED));

    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(inside(s, MOVED, 0).substr(0, 8), "alpha 1 ") << s.screen();
        std::vector<std::string> rest = outside(s, MOVED, 24);
        for (int r = 0; r < 22; ++r) {
            std::string beta = padded("beta " + std::to_string(r + 1), 80);
            for (int c = 0; c < 80; ++c)
                if (MOVED.contains(r, c)) beta[static_cast<std::size_t>(c)] = '#';
            EXPECT_EQ(rest[static_cast<std::size_t>(r)], beta) << s.screen();
        }
        EXPECT_NE(rest[22].find("b.txt"), std::string::npos) << s.screen();
        EXPECT_EQ(s.cursor(), (CursorPos{5, 20})) << s.screen();
    };
    check("after the moves");

    // To the screen behind, which covers everything, and back.
    s.send(keys("^[xcycle-screens^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(5).substr(0, 26), "beta 6" + std::string(20, ' ')) << s.screen();
    s.send(keys("^[xcycle-screens^M"));
    ASSERT_TRUE(s.wait_idle());
    check("after switching back");

    // Deleting a third screen draws all that are left, back to front.
    s.send(keys("^[xfind-screen^Mthird^M^[xfind-screen^MMAIN^M"));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[xdelete-screen^Mthird^M"));
    ASSERT_TRUE(s.wait_idle());
    check("after all screens were drawn again");

    // A click on what shows of the screen behind brings it to the front.
    s.send(s.mouse_bytes(1, true, 20, 2) + s.mouse_bytes(1, false, 20, 2));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(5).substr(0, 26), "beta 6" + std::string(20, ' ')) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{20, 2})) << s.screen();
}

TEST(ScreenOrigin, ClickInMovedScreenPlacesThePoint) {
    Session s;
    ASSERT_TRUE(start_moved(s));
    ASSERT_TRUE(s.mouse_reporting());
    // Terminal row 7, column 23: the screen's row 2, column 3.
    s.send(s.mouse_bytes(1, true, 7, 23) + s.mouse_bytes(1, false, 7, 23));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{7, 23})) << s.screen();
    s.send("X");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(inside(s, MOVED, 2).substr(0, 9), "alpXha 3 ") << s.screen();
    // A click outside every screen does nothing.
    s.send(s.mouse_bytes(1, true, 20, 5) + s.mouse_bytes(1, false, 20, 5));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{7, 24})) << s.screen();
    EXPECT_TRUE(blank_outside(s, MOVED, 24));

    // A drag from the top left corner moves the screen with the pointer,
    // and nothing of it stays where it was.
    s.send(s.mouse_bytes(1, true, 5, 20) + s.mouse_bytes(1, false, 9, 31));
    ASSERT_TRUE(s.wait_idle());
    const Area dragged{9, 31, MOVED.rows, MOVED.cols};
    EXPECT_EQ(inside(s, dragged, 2).substr(0, 9), "alpXha 3 ") << s.screen();
    EXPECT_TRUE(blank_outside(s, dragged, 24));
    // The press on the corner put the point there.
    EXPECT_EQ(s.cursor(), (CursorPos{9, 31})) << s.screen();
}

// Resizes that bring a moved screen back within the terminal end with the
// screen at its new place and nothing left of it anywhere else.
TEST(ScreenOrigin, ResizeStormEndsWithTheScreenWithinTheTerminal) {
    Session s;
    write_file(s, "a.txt", "alpha", 30);
    Launch l;
    l.args = {"a.txt"};
    l.rows = 30;
    l.cols = 100;
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(place(s, Area{18, 55, MOVED.rows, MOVED.cols}));
    unsigned seed = 3;
    auto next = [&seed](int low, int high) {
        seed = seed * 1103515245u + 12345u;
        return low + static_cast<int>((seed >> 16) % static_cast<unsigned>(high - low + 1));
    };
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(s.resize(next(12, 40), next(45, 120)));
    ASSERT_TRUE(s.resize(12, 45));
    ASSERT_TRUE(s.resize(24, 80));
    ASSERT_TRUE(s.wait_idle());

    // The screen kept its size and was moved in as far as the smallest
    // terminal needed: rows 2 to 11, columns 5 to 44.
    const Area moved_in{2, 5, MOVED.rows, MOVED.cols};
    EXPECT_EQ(inside(s, moved_in, 0).substr(0, 8), "alpha 1 ") << s.screen();
    EXPECT_EQ(inside(s, moved_in, 8).substr(0, 4), "====") << s.screen();
    EXPECT_TRUE(blank_outside(s, moved_in, 24));
    std::vector<std::string> stormed;
    for (int r = 0; r < 24; ++r) stormed.push_back(s.row(r));
    EXPECT_EQ(s.cursor(), (CursorPos{2, 5})) << s.screen();

    s.send(keys("^L"));
    ASSERT_TRUE(s.wait_idle());
    for (int r = 0; r < 24; ++r) EXPECT_EQ(stormed[static_cast<std::size_t>(r)], s.row(r)) << r;
}

}  // namespace
}  // namespace kelva::e2e
