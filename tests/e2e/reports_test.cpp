// What the user must get to read reaches the screen and stays there: the
// reports of a failed macro above the pause that follows them, a hook that
// fails switched off instead of failing at every key, and the messages that
// explain a refusal kept until a key is pressed, start-up's included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

constexpr const char* kPause = "--- Press any key to Continue ---";

void write_private(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The screen's rows, from the first, that begin with the texts.
testing::AssertionResult rows_begin_with(const Session& s, int first,
                                         const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string row = s.row(first + static_cast<int>(i));
        if (row.rfind(texts[i], 0) != 0)
            return testing::AssertionFailure()
                   << "row " << first + i << " is \"" << row << "\", not \"" << texts[i] << "\"\n"
                   << s.screen();
    }
    return testing::AssertionSuccess();
}

// A start-up file that fails: its reports, innermost first, stand on the rows
// above the pause, nothing of a control character is shown, and a key gives
// the screen back with the editor working.
TEST(Reports, APauseShowsTheReportsAboveIt) {
    struct Case {
        const char* what;
        const char* startup;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"an unknown directive",
         "insert-string \"A\"\n!frobnicate\n",
         {"%Unknown Directive in < .kelvarc> at line 2"}},
        {"a procedure that fails inside another",
         "store-procedure inner\n!goto nowhere\n!endm\n"
         "store-procedure outer\ninsert-string \"B\"\ninner\n!endm\nouter\n",
         {"%No such label in < [inner]> at line 1", "%Macro Failed in < [outer]> at line 2",
          "%Macro Failed in < .kelvarc> at line 8"}},
        {"a command name misspelt",
         "bind-to-key save-fil ^T\n",
         {"[No such function]", "%Macro Failed in < .kelvarc> at line 1"}},
        {"an unknown variable",
         "set $nosuchvar 3\n",
         {"%No such variable as '$nosuchvar'", "%Macro Failed in < .kelvarc> at line 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        write_private(s.home() / ".kelvarc", c.startup);
        ASSERT_TRUE(s.start({}));
        ASSERT_TRUE(s.wait_idle());
        const int first = 23 - static_cast<int>(c.reports.size());
        EXPECT_TRUE(rows_begin_with(s, first, c.reports));
        EXPECT_EQ(s.row(23).rfind(kPause, 0), 0u) << s.screen();
        EXPECT_EQ(s.screen().find("^J"), std::string::npos) << s.screen();
        s.send("z");
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(23), std::string(80, ' ')) << s.screen();
        EXPECT_EQ(s.screen().find("in < "), std::string::npos) << s.screen();
        s.send("y");
        ASSERT_TRUE(s.wait_idle());
        EXPECT_NE(s.row(0).find('y'), std::string::npos) << s.screen();
    }
}

// The key that answers the pause is the user's, not the keyboard macro's: a
// macro that fails as it plays shows its report and waits for a key typed
// then, and one recorded across a pause does not hold the key that answered.
TEST(Reports, AKeyboardMacroThatFailsPausesForTheKeyboard) {
    Session s;
    write_private(s.cwd() / "fail.cmd", "insert-string \"A\"\n!frobnicate\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X(^[^Sfail.cmd^M"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(rows_begin_with(s, 22, {"%Unknown Directive in < fail.cmd> at line 2", kPause}));
    s.send("z");
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("B^X)"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_EQ(s.row(0).rfind("AB ", 0), 0u) << s.screen();

    // A file that fails is left in its buffer, so the second run has another.
    s.send(keys("^XE"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(rows_begin_with(s, 22, {"%Unknown Directive in < fail.cmd0> at line 2", kPause}));
    s.send("q");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).rfind("ABAB ", 0), 0u) << s.screen();
    EXPECT_EQ(s.row(23), std::string(80, ' ')) << s.screen();
}

// A failing command file run from the keyboard, and the abort key at a stop
// of the debugger, report above the pause too.
TEST(Reports, ReportsOfCommandsRunFromTheKeyboardStayAboveThePause) {
    Session s;
    write_private(s.cwd() / "fail.cmd", "insert-string \"A\"\n!frobnicate\n");
    write_private(s.cwd() / "step.cmd", "insert-string \"A\"\ninsert-string \"B\"\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[^Sfail.cmd^M"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(rows_begin_with(s, 22, {"%Unknown Directive in < fail.cmd> at line 2", kPause}));
    s.send("z");
    ASSERT_TRUE(s.wait_idle());

    // A stop before every line; the abort key at the second.
    s.send(keys("^[^Xset $debug TRUE^M"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_EQ(s.row(23).rfind("((($debug <- TRUE)))", 0), 0u) << s.screen();
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[^Sstep.cmd^M"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_NE(s.row(23).find("<<<step.cmd:insert-string \"A\">>>"), std::string::npos)
        << s.screen();
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^G"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(rows_begin_with(s, 22, {"[Macro aborted] in < step.cmd> at line 2", kPause}));
}

// A hook that fails is reported once and then left off: the keys after the
// pause are the user's again, ^G aborts and ^X^C leaves.
TEST(Reports, AFailingHookIsSwitchedOff) {
    struct Case {
        const char* hook;
        const char* keys;  // what makes the hook run
    };
    const Case cases[] = {
        {"$cmdhook", ""},
        {"$bufhook", "^XBother^M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        Session s;
        write_private(s.home() / ".kelvarc",
                      std::string("store-procedure bad\n!goto nowhere\n!endm\n") + "set " + c.hook +
                          " bad\n");
        ASSERT_TRUE(s.start({}));
        ASSERT_TRUE(s.wait_idle());
        s.send(keys(c.keys));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_TRUE(
            rows_begin_with(s, 21,
                            {"%No such label in < [bad]> at line 1",
                             std::string("[") + c.hook + " failed and is now off]", kPause}));
        s.send("z");
        ASSERT_TRUE(s.wait_idle());
        s.send(keys("^[^Xinsert-string &cat \"hook=\" " + std::string(c.hook) + "^M"));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0).rfind("hook= ", 0), 0u) << s.screen();
        s.send(keys("^G"));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(23).rfind("[Aborted]", 0), 0u) << s.screen();
        s.send(keys("^X^Cy"));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
    }
}

// A hook bound to a command that asks something is let go when the user
// aborts the question: otherwise it asks again before every key, and the
// second key of ^X^C always went to its prompt.
TEST(Reports, AHookCommandAbortedIsSwitchedOff) {
    Session s;
    write_private(s.home() / ".kelvarc", "set $cmdhook search-forward\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_EQ(s.row(23).rfind("Search", 0), 0u) << s.screen();
    s.send(keys("^G"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("[$cmdhook failed and is now off]", 0), 0u) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
}

// A refusal raised during start-up is on the message line once start-up is
// done, and stays until a key is pressed; that key is not lost.
TEST(Reports, RefusalsAreShownUntilAKeyIsPressed) {
    struct Case {
        const char* what;
        void (*plant)(const Session& s);
        const char* message;
        std::vector<std::string> args = {"f.txt"};
        CursorPos after = {0, 1};  // where the ^F that answers it leaves the cursor
    };
    const auto world_writable_startup = [](const Session& s) {
        std::ofstream(s.cwd() / ".kelvarc") << "insert-string planted\n";
        ::chmod((s.cwd() / ".kelvarc").c_str(), 0666);
    };
    const Case cases[] = {
        {"a start-up file others may write", world_writable_startup,
         "[Not running .kelvarc: others may write to it]"},
        // The first redisplay, which clears the whole screen, comes after it.
        {"a start-up file others may write, no file named",
         world_writable_startup,
         "[Not running .kelvarc: others may write to it]",
         {},
         {0, 0}},
        {"a lock that cannot be made",
         [](const Session& s) { std::ofstream(s.cwd() / "_xlk") << "not a directory\n"; },
         "LOCK ERROR -- Can not open lock file - Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        std::ofstream(s.cwd() / "f.txt") << "text\n";
        c.plant(s);
        ASSERT_TRUE(s.start(with_args(c.args)));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(23).rfind(c.message, 0), 0u) << s.screen();
        s.send(keys("^F"));
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(23), std::string(80, ' ')) << s.screen();
        EXPECT_EQ(s.cursor(), c.after) << s.screen();
    }
}

// The journal's refusal comes while keys are still waiting to be read (at
// the latest when the journal is written before a shell command runs); it
// stays on the screen after them and after the command.
TEST(Reports, TheJournalsRefusalOutlivesTheKeysTypedAhead) {
    Session s;
    std::ofstream(s.cwd() / "f.txt") << "text\n";
    Launch l = with_args({"f.txt"});
    l.file_size_limit = 3000;
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(std::string(6000, 'x') + keys("^X!true^M"));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_EQ(s.row(0).rfind("[End]", 0), 0u) << s.screen();
    s.send(" ");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("%Changes to f.txt are no longer journalled: File too large", 0), 0u)
        << s.screen();
}

// What the user has not yet read when the editor leaves goes to standard
// error once the terminal is the shell's again, where it stays: here the
// reports of a failing exit hook.
TEST(Reports, ReportsAtExitAreSaidAfterTheTerminalIsGivenBack) {
    Session s;
    s.preload("$ kelva\r\n");
    write_private(s.home() / ".kelvarc",
                  "store-procedure bye\n!goto nowhere\n!endm\nset $exithook bye\n");
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(rows_begin_with(
        s, 0,
        {"$ kelva", "%No such label in < [bye]> at line 1", "[$exithook failed and is now off]"}));
    EXPECT_EQ(s.row(3), std::string(80, ' ')) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{3, 0})) << s.screen();
}

// quick-exit names each buffer as it saves it on the message line alone:
// when a save fails, the screen is still the one the editor believes it
// shows, with the failure on the message line.
TEST(Reports, AFailedQuickExitLeavesTheScreenInPlace) {
    Session s;
    std::ofstream(s.cwd() / "f.txt") << std::string(4000, 'x') << "\n";
    Launch l = with_args({"f.txt"});
    l.file_size_limit = 3000;
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    // The journal's own refusal comes first and is answered.
    s.send(keys("first^Msecond^M"));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^F"));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[z"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.running());
    EXPECT_TRUE(rows_begin_with(s, 0, {"first", "second"}));
    EXPECT_EQ(s.row(22).rfind("=*== Kelvaprose", 0), 0u) << s.screen();
    EXPECT_NE(s.row(23).find("f.txt"), std::string::npos) << s.screen();
    EXPECT_NE(s.row(23).find("File too large"), std::string::npos) << s.screen();
}

}  // namespace
}  // namespace kelva::e2e
