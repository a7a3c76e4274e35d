// Opening the terminal: the refusals, with their exact texts and status 1,
// and the sizes and terminal descriptions that are accepted.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

// Private terminal descriptions, each lacking one thing the editor may need.
constexpr const char* kPrivateEntries = R"(kelva-nocl|cursor motion and cursor up but no clear,
	lines#24, cols#80,
	cup=\E[%i%p1%d;%p2%dH, cuu1=\E[A, el=\E[K, smso=\E[7m, rmso=\E[27m,
kelva-cmonly|cursor motion without cursor up or clear,
	lines#24, cols#80,
	cup=\E[%i%p1%d;%p2%dH, el=\E[K, smso=\E[7m, rmso=\E[27m,
kelva-noli|no number of lines,
	cols#80,
	clear=\E[H\E[2J, cup=\E[%i%p1%d;%p2%dH, cuu1=\E[A, el=\E[K, smso=\E[7m, rmso=\E[27m,
kelva-noco|no number of columns,
	lines#24,
	clear=\E[H\E[2J, cup=\E[%i%p1%d;%p2%dH, cuu1=\E[A, el=\E[K, smso=\E[7m, rmso=\E[27m,
)";

struct StartCase {
    const char* name;
    std::optional<std::string> term;
    std::optional<std::string> lines;
    std::optional<std::string> columns;
    bool report_size;
    bool private_entries;
};

Launch launch_for(const StartCase& c) {
    Launch l;
    l.term = c.term;
    l.lines = c.lines;
    l.columns = c.columns;
    l.report_size = c.report_size;
    return l;
}

struct Refusal {
    StartCase start;
    std::string output;
    // The format of this message fixes no line end; either is accepted.
    bool newline_optional = false;
};

void check_refusal(const Refusal& c) {
    Session s;
    if (c.start.private_entries) {
        ASSERT_TRUE(s.install_terminfo(kPrivateEntries));
    }
    ASSERT_TRUE(s.start(launch_for(c.start)));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(1));
    std::string out = s.plain_output();
    if (c.newline_optional && !out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, c.output);
    // Nothing had been changed yet, so nothing needed restoring.
    EXPECT_TRUE(s.modes_restored());
}

TEST(Startup, RefusesTerminalsItCannotDrive) {
    const Refusal cases[] = {
        {{"TERM unset", std::nullopt, {}, {}, true, false},
         "Environment variable TERM not defined!\n"},
        {{"unknown TERM", "kelva-no-such-terminal", {}, {}, true, false},
         "Unknown terminal type kelva-no-such-terminal!",
         true},
        {{"LINES=3", "xterm-256color", "3", {}, true, false}, "Screen size 3x80 too small\n"},
        {{"COLUMNS=2", "xterm-256color", {}, "2", true, false}, "Screen size 24x2 too small\n"},
        {{"cursor motion without cursor up or clear", "kelva-cmonly", {}, {}, true, true},
         "This terminal doesn't have enough power to run Kelvaprose!\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.start.name);
        check_refusal(c);
    }
}

struct Accepted {
    int rows;   // of the emulated terminal, all taken by the editor
    int cols;   // of the emulated terminal
    int width;  // the columns the editor takes: its mode line's length
    StartCase start;
};

void check_accepted(const Accepted& c) {
    Session s;
    if (c.start.private_entries) {
        ASSERT_TRUE(s.install_terminfo(kPrivateEntries));
    }
    Launch l = launch_for(c.start);
    l.rows = c.rows;
    l.cols = c.cols;
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.modes_raw());
    // The mode line sits just above the message line and spans the width.
    const std::string mode = s.row(c.rows - 2);
    EXPECT_EQ(mode.substr(0, 15), "==== Kelvaprose") << s.screen();
    EXPECT_EQ(mode.find_last_not_of(' '), static_cast<size_t>(c.width - 1)) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 0}));
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
}

TEST(Startup, AcceptsTerminalsItCanDrive) {
    const Accepted cases[] = {
        {4, 80, 80, {"LINES=4 is the smallest", "xterm-256color", "4", {}, true, false}},
        // The line reports no size, and the emulator is wider than the entry.
        {10, 100, 80, {"LINES without COLUMNS takes co", "xterm-256color", "10", {}, false, false}},
        {24, 80, 80, {"LINES not a number takes li", "xterm-256color", "many", {}, true, false}},
        {24, 80, 80, {"cursor motion and up without clear", "kelva-nocl", {}, {}, true, true}},
        // The termcap library always knows a size: without LINES, "li" or a
        // size from the line it falls back to 24 lines of 80 columns, so an
        // entry without "li" or "co" still starts.
        {24, 80, 80, {"no LINES, no li", "kelva-noli", {}, {}, false, true}},
        {24, 80, 80, {"no COLUMNS, no co", "kelva-noco", {}, {}, false, true}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.start.name);
        check_accepted(c);
    }
}

}  // namespace
}  // namespace kelva::e2e
