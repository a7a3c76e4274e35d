// Searching as a user sees it: the incremental search following the typing,
// a query replace asking on the message line, and a search asked for on the
// command line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

constexpr const char* kText = "the quick brown fox\nthe lazy dog fox\n";

void write(const Session& s, const std::string& name, const std::string& text) {
    std::ofstream(s.cwd() / name, std::ios::binary) << text;
}

// An Escape typed last waits a moment for the rest of a key sequence, in a
// timed read: idle means back in an untimed one.
testing::AssertionResult wait_after_escape(Session& s) {
    for (;;) {
        testing::AssertionResult idle = s.wait_idle();
        if (!idle || s.modes().c_cc[VMIN] != 0) return idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(SearchOnScreen, IncrementalSearchFollowsTheTyping) {
    Session s;
    write(s, "f", kText);
    ASSERT_TRUE(s.start(with_args({"f"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^XSfo"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 20), "ISearch: <META>: fo ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 18})) << s.screen();
    EXPECT_TRUE(s.reverse(0, 16) && s.reverse(0, 17)) << s.screen();
    s.send(keys("x^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 21), "ISearch: <META>: fox ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{1, 16})) << s.screen();
    // The match found is shown in reverse video.
    EXPECT_TRUE(s.reverse(1, 13) && s.reverse(1, 15)) << s.screen();
    EXPECT_FALSE(s.reverse(1, 12) || s.reverse(1, 16)) << s.screen();
    s.send(keys("^[x"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(1).substr(0, 18), "the lazy dog foxx ") << s.screen();
    EXPECT_EQ(s.row(23), std::string(80, ' ')) << s.screen();
    // Backspace to nothing and the search ends where it began.
    s.send(keys("^XSq^H^H"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.cursor(), (CursorPos{1, 17})) << s.screen();
    EXPECT_EQ(s.bells(), 1);
}

// The match a search finds is in reverse video as soon as the search ends,
// with no further key to bring the screen up to date.
TEST(SearchOnScreen, TheMatchIsHighlightedAtOnce) {
    struct Case {
        const char* keys;
        CursorPos cursor;
    } cases[] = {
        {"^Squill^[", {1, 9}},
        {"^[>^Rquill^[", {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Session s;
        write(s, "f", "a first line\nthe quill and the pen\n");
        ASSERT_TRUE(s.start(with_args({"f"})));
        ASSERT_TRUE(s.wait_idle());
        s.send(keys(c.keys));
        ASSERT_TRUE(wait_after_escape(s));
        EXPECT_EQ(s.cursor(), c.cursor) << s.screen();
        for (int col = 3; col <= 9; ++col)
            EXPECT_EQ(s.reverse(1, col), col >= 4 && col < 9) << "column " << col << "\n"
                                                              << s.screen();
    }
}

TEST(SearchOnScreen, QueryReplaceAsksOnTheMessageLine) {
    Session s;
    write(s, "f", kText);
    ASSERT_TRUE(s.start(with_args({"f"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[^Rfox^[cat^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.row(23).substr(0, 29), "Replace 'fox' with 'cat'?    ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 16})) << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 20), "the quick brown cat ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{1, 13})) << s.screen();
    s.send("?");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 24), "(Y)es, (N)o, (!)Do rest,") << s.screen();
    s.send("n");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 16), "1 substitutions ") << s.screen();
    EXPECT_EQ(s.row(1).substr(0, 17), "the lazy dog fox ") << s.screen();
    s.send(keys("^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("f"), "the quick brown cat\nthe lazy dog fox\n");
}

// A buffer in REGEX mode: the mode line names it, a search for a date finds
// it across the text and highlights it, and a replace reorders its groups.
TEST(SearchOnScreen, RegularExpressionsInRegexMode) {
    Session s;
    write(s, "f", "due 1999\nshipped 2027-01-03 late\n");
    ASSERT_TRUE(s.start(with_args({"f"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^XMREGEX^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.screen().find("(REGEX)"), std::string::npos) << s.screen();
    s.send(keys("^S\\d{4}-\\d{2}-\\d{2}^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.cursor(), (CursorPos{1, 18})) << s.screen();
    for (int col = 7; col <= 18; ++col)
        EXPECT_EQ(s.reverse(1, col), col >= 8 && col < 18) << "column " << col << "\n"
                                                           << s.screen();
    s.send(keys("^[<^[r(\\d+)-(\\d+)-(\\d+)^[\\3.\\2.\\1^[^X^S"));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.read_file("f"), "due 1999\nshipped 03.01.2027 late\n");
    // A pattern that does not compile says why.
    s.send(keys("^Sa(^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.row(23).substr(0, 13), "%Bad pattern:") << s.screen();
}

// Smart case and a replacement that keeps each match's case, set as a
// start-up would set them.
TEST(SearchOnScreen, SmartCaseAndCaseKeepingReplace) {
    Session s;
    write(s, "f", "Alpha alpha ALPHA\nalpha\n");
    ASSERT_TRUE(s.start(with_args({"-i$smartcase", "TRUE", "-i$keepcase", "TRUE", "f"})));
    ASSERT_TRUE(s.wait_idle());
    // A capital in the text makes the search exact: "Alpha" is passed over
    // from its own end, and "ALPHA" alone is found.
    s.send(keys("^SAlpha^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.cursor(), (CursorPos{0, 5})) << s.screen();
    s.send(keys("^SALPHA^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.cursor(), (CursorPos{0, 17})) << s.screen();
    // Small letters alone find every case, and each replacement takes its
    // match's case.
    s.send(keys("^[<^[ralpha^[omega^[^X^S"));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.read_file("f"), "Omega omega OMEGA\nomega\n") << s.screen();
}

// The abort key typed while a search runs through a large file stops it
// where it began, in the real program on a real terminal line.
TEST(SearchOnScreen, TheAbortKeyStopsALongSearch) {
    Session s;
    std::string big;
    for (int i = 0; i < 300000; ++i) big += "a line of text that does not hold the word\n";
    big += "needle\n";
    write(s, "big", big);
    ASSERT_TRUE(s.start(with_args({"big"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^N^Sneedle^[^G"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).substr(0, 10), "[Aborted] ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{1, 0})) << s.screen();
    // Searched again without interruption, it finds the word.
    s.send(keys("^S^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(s.row(s.cursor().row).substr(0, 7), "needle ") << s.screen();
}

TEST(SearchOnScreen, SearchFromTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        CursorPos cursor;
        std::string message;
    } cases[] = {
        {{"-sdog", "f"}, {1, 12}, "[Read 2 lines]"},
        {{"-Sfox", "f"}, {0, 19}, "[Read 2 lines]"},
        {{"-sxyz", "f"}, {0, 0}, "Not found "},
        {{"-sdog", "-g2", "f"}, {0, 0}, "[Can not search and goto at the same time!]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Session s;
        write(s, "f", kText);
        ASSERT_TRUE(s.start(with_args(c.args)));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.cursor(), c.cursor) << s.screen();
        EXPECT_EQ(s.row(23).substr(0, c.message.size()), c.message) << s.screen();
        // The pattern stays for the next search.
        if (c.message == "[Read 2 lines]") {
            s.send(keys("^S^["));
            ASSERT_TRUE(wait_after_escape(s));
            EXPECT_EQ(s.cursor().row, 1) << s.screen();
        }
    }
}

}  // namespace
}  // namespace kelva::e2e
