// What the screen adds to the text without changing it: every match of a
// search, the match a query replace asks about, marks on blanks that are
// hard to see, and the line ends of the file on the mode line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

testing::AssertionResult wait_after_escape(Session& s) {
    for (;;) {
        testing::AssertionResult idle = s.wait_idle();
        if (!idle || s.modes().c_cc[VMIN] != 0) return idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The columns of the row that are underlined, as a string of '_' and '.'.
std::string underlined(const Session& s, int row, int cols) {
    std::string out;
    for (int c = 0; c < cols; ++c) out += s.underline(row, c) ? '_' : '.';
    return out;
}

constexpr const char* kFoxes = "fox and fox\nno match\nthe fox\n";

TEST(AllMatches, EveryVisibleMatchIsMarkedDuringAndAfterASearch) {
    Session s;
    write(s.cwd() / "f", kFoxes);
    ASSERT_TRUE(s.start(with_args({"f"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^XSfox"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(underlined(s, 0, 12), "___.....___.") << s.screen();
    EXPECT_EQ(underlined(s, 1, 12), "............") << s.screen();
    EXPECT_EQ(underlined(s, 2, 8), "....___.") << s.screen();
    // The current match still stands out.
    EXPECT_TRUE(s.reverse(0, 0) && !s.reverse(0, 8)) << s.screen();
    // Ending the search leaves them shown, the next command takes them away.
    s.send(keys("^["));
    ASSERT_TRUE(wait_after_escape(s));
    EXPECT_EQ(underlined(s, 2, 8), "....___.") << s.screen();
    s.send(keys("^N"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(underlined(s, 0, 12), "............") << s.screen();
    EXPECT_EQ(underlined(s, 2, 8), "........") << s.screen();
    // A search that is not incremental shows them too, in every window.
    s.send(keys("^X2^SFOX^["));
    ASSERT_TRUE(wait_after_escape(s));
    for (int row : {0, 11}) EXPECT_EQ(underlined(s, row, 12), "___.....___.") << s.screen();
    EXPECT_EQ(s.read_file("f"), kFoxes);
}

TEST(AllMatches, FollowTheSearchModeAndTheSetting) {
    struct Case {
        const char* rc;
        const char* keys;
        std::string row0;
    } cases[] = {
        // EXACT and $smartcase match with case, MAGIC a pattern (else its text),
        // and off shows none.
        {"add-global-mode exact\n", "^SFox^[", "....___....."},
        {"set $smartcase TRUE\n", "^SFox^[", "....___....."},
        {"add-global-mode magic\n", "^Sf.x^[", "___.___.___."},
        {"", "^Sf.x^[", "............"},
        {"set $allmatches FALSE\n", "^Sfox^[", "............"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Session s;
        write(s.home() / ".kelvarc", c.rc);
        write(s.cwd() / "f", "fox Fox fox\n");
        ASSERT_TRUE(s.start(with_args({"f"})));
        ASSERT_TRUE(s.wait_idle());
        s.send(keys(c.keys));
        ASSERT_TRUE(wait_after_escape(s));
        EXPECT_EQ(underlined(s, 0, 12), c.row0) << s.screen();
    }
}

TEST(AllMatches, TheQueryReplaceShowsTheMatchItAsksAbout) {
    Session s;
    write(s.home() / ".kelvarc", "set $hilight -1\n");
    write(s.cwd() / "f", "one fox\ntwo fox\n");
    ASSERT_TRUE(s.start(with_args({"f"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[^Rfox^[cat^["));
    ASSERT_TRUE(wait_after_escape(s));
    ASSERT_EQ(s.row(23).substr(0, 25), "Replace 'fox' with 'cat'?") << s.screen();
    for (int col = 3; col <= 7; ++col)
        EXPECT_EQ(s.reverse(0, col), col >= 4 && col < 7) << "column " << col << "\n" << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(s.reverse(0, 4)) << s.screen();
    EXPECT_TRUE(s.reverse(1, 4) && s.reverse(1, 6)) << s.screen();
    s.send("n");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(s.reverse(1, 4)) << s.screen();
}

TEST(Whitespace, TabsAndTrailingBlanksAreMarkedWhenAsked) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        Session s;
        if (on) write(s.home() / ".kelvarc", "set $showspace TRUE\n");
        write(s.cwd() / "f", "a\tb  \n  \n");
        ASSERT_TRUE(s.start(with_args({"f"})));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0).substr(0, 12), "a       b   ") << s.screen();
        EXPECT_EQ(underlined(s, 0, 12), on ? "._______.__." : "............") << s.screen();
        EXPECT_EQ(underlined(s, 1, 3), on ? "__." : "...") << s.screen();
        EXPECT_EQ(s.background(0, 9) >= 0, on) << s.screen();
        EXPECT_EQ(s.background(0, 1) >= 0, false) << s.screen();
    }
}

TEST(ModeLine, TellsTheLineEndsOfTheFile) {
    struct Case {
        const char* text;
        const char* mark;  // nullptr: no mark
    } cases[] = {
        {"a\nb\n", nullptr},
        {"a\r\nb\r\n", "[CR LF]"},
        {"a\rb\r", "[CR]"},
        {"a\nb\r\n", "[mixed line ends]"},
        {"a\nb", "[no last line end]"},
        {"a\r\nb", "[CR LF] [no last line end]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Session s;
        write(s.cwd() / "f", c.text);
        ASSERT_TRUE(s.start(with_args({"f"})));
        ASSERT_TRUE(s.wait_idle());
        const std::string mode = s.row(22);
        for (const char* m : {"[CR LF]", "[CR]", "[mixed line ends]", "[no last line end]"}) {
            const bool expected =
                c.mark != nullptr && std::string(c.mark).find(m) != std::string::npos;
            EXPECT_EQ(mode.find(m) != std::string::npos, expected) << m << "\n" << s.screen();
        }
        if (c.mark != nullptr) {
            EXPECT_NE(mode.find(c.mark), std::string::npos) << s.screen();
        }
    }
}

}  // namespace
}  // namespace kelva::e2e

namespace kelva::e2e {
namespace {

bool shows(const Session& s, const std::string& text) {
    return s.screen().find(text) != std::string::npos;
}

TEST(FirstScreen, WelcomesAnEmptyStartAndGoesAtTheFirstKey) {
    Session s;
    write(s.home() / ".kelvarc", "bind-to-key undo A-U\nunbind-key ^_\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(shows(s, "Kelvaprose ")) << s.screen();
    for (const char* line :
         {"Open a file      ^X^F", "Save             ^X^S", "Leave            ^X^C",
          "Help             M-?", "Undo             A-U"})
        EXPECT_TRUE(shows(s, line)) << line << "\n" << s.screen();
    // The first key takes it away and does what it does; no buffer holds it.
    s.send("x");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(shows(s, "Open a file")) << s.screen();
    EXPECT_EQ(s.row(0).substr(0, 2), "x ") << s.screen();
    s.send(keys("^X^Wout^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("out"), "x\n");
}

TEST(FirstScreen, NotShownWithAFileOrWhenTurnedOff) {
    for (bool file : {true, false}) {
        SCOPED_TRACE(file);
        Session s;
        if (!file) write(s.home() / ".kelvarc", "set $firstscreen FALSE\n");
        if (file) write(s.cwd() / "f", "text\n");
        ASSERT_TRUE(s.start(file ? with_args({"f"}) : Launch{}));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_FALSE(shows(s, "Open a file")) << s.screen();
    }
}

}  // namespace
}  // namespace kelva::e2e
