// Changes survive a kill -9: the editor killed at several moments of a
// session, the journal it left recovered by a second editor, and the text
// saved compared with what the first one showed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

namespace fs = std::filesystem;

Launch with_args(std::vector<std::string> args) {
    Launch l;
    l.args = std::move(args);
    return l;
}

// The text the editor shows in its window (the rows above the mode line),
// trailing blanks trimmed, as lines.
std::string shown_text(const Session& s, int rows) {
    std::string text;
    for (int r = 0; r < rows; ++r) {
        std::string row = s.row(r);
        row.erase(row.find_last_not_of(' ') + 1);
        text += row + "\n";
    }
    return text;
}

// No journal in the state directory, which also keeps where files were left.
bool no_journal_in(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "places") return false;
    return true;
}

// Gives the second session the first one's journals, as the same user's
// next editor would find them.
void share_journals(const Session& from, const Session& to) {
    fs::path source = from.home() / ".local/state/kelva";
    fs::path target = to.home() / ".local/state/kelva";
    fs::create_directories(target.parent_path());
    fs::copy(source, target, fs::copy_options::recursive);
    fs::permissions(target, fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(target))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write);
}

// Kills the editor with SIGKILL, then starts another on the same journals
// with --recover FILE and waits until it says what it recovered.
testing::AssertionResult kill_and_recover(Session& first, Session& second, const fs::path& file) {
    first.kill(SIGKILL);
    if (testing::AssertionResult ended = first.wait_exit(); !ended) return ended;
    share_journals(first, second);
    if (testing::AssertionResult started = second.start(with_args({"--recover", file.string()}));
        !started)
        return started;
    if (testing::AssertionResult idle = second.wait_idle(); !idle) return idle;
    if (second.screen().find("[Recovered") == std::string::npos)
        return testing::AssertionFailure() << "nothing recovered\n" << second.screen();
    return testing::AssertionSuccess();
}

TEST(Journal, EveryMomentOfASessionIsRecoveredAfterKillNine) {
    // Each script is typed, the editor waits for keys (and so writes its
    // journal), then it is killed.
    const std::vector<std::string> moments = {
        "^[> added line^M", "^N^N^K^K^Y^Y",         "^[<^[ ^[>^W^Y^Y",
        "^N typed^_ more",  "^[<word^Mword^M^U5^D",
    };
    for (std::size_t i = 0; i < moments.size(); ++i) {
        Session first;
        std::string original;
        for (int n = 1; n <= 12; ++n) original += "line " + std::to_string(n) + " of the file\n";
        std::ofstream(first.cwd() / "text.txt", std::ios::binary) << original;
        fs::path file = first.cwd() / "text.txt";
        ASSERT_TRUE(first.start(with_args({file.string()})));
        ASSERT_TRUE(first.wait_idle());
        first.send(keys(moments[i]));
        ASSERT_TRUE(first.wait_idle());
        first.send(keys("^[<"));
        ASSERT_TRUE(first.wait_idle());
        std::string before = shown_text(first, 22);
        ASSERT_TRUE(fs::exists(first.home() / ".local/state/kelva")) << first.screen();
        Session second;
        ASSERT_TRUE(kill_and_recover(first, second, file));
        EXPECT_EQ(shown_text(second, 22), before) << "moment " << i << "\n" << second.screen();
        second.send(keys("^X^S^X^C"));
        ASSERT_TRUE(second.wait_exit());
        EXPECT_EQ(second.exit_status(), ExitStatus::exited(0));
        EXPECT_TRUE(no_journal_in(second.home() / ".local/state/kelva"))
            << "a save leaves no journal";
    }
}

std::string contents_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Journal, ALargeYankIsRecoveredAfterKillNine) {
    // Large enough to be written from the lines, when the editor waits.
    std::string original;
    for (int n = 1; n <= 200; ++n)
        original += "line " + std::to_string(n) + " " + std::string(600, 'a' + n % 26) + "\n";
    const std::string script = "^[<^[ ^[>^W^Y^Y";
    // What the editor saves when it is not killed.
    Session live;
    std::ofstream(live.cwd() / "big.txt", std::ios::binary) << original;
    ASSERT_TRUE(live.start(with_args({(live.cwd() / "big.txt").string()})));
    ASSERT_TRUE(live.wait_idle());
    live.send(keys(script + "^X^S^X^C"));
    ASSERT_TRUE(live.wait_exit());
    std::string expected = contents_of(live.cwd() / "big.txt");
    EXPECT_GT(expected.size(), 2 * original.size() - 1);

    Session first;
    fs::path file = first.cwd() / "big.txt";
    std::ofstream(file, std::ios::binary) << original;
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    first.send(keys(script));
    ASSERT_TRUE(first.wait_idle());
    Session second;
    ASSERT_TRUE(kill_and_recover(first, second, file));
    second.send(keys("^X^S^X^C"));
    ASSERT_TRUE(second.wait_exit());
    std::string saved = contents_of(file);
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected);
}

// Starts the editor on a file holding "end" and has it run the macro, which
// never ends; true once the journal's bytes are enough while it still runs.
testing::AssertionResult journalled_while_running(
    Session& s, const fs::path& file, const std::string& macro,
    const std::function<bool(const std::string& journal)>& enough) {
    std::ofstream(file, std::ios::binary) << "end\n";
    std::ofstream(s.cwd() / "loop.cmd") << macro;
    if (testing::AssertionResult started = s.start(with_args({file.string()})); !started)
        return started;
    if (testing::AssertionResult idle = s.wait_idle(); !idle) return idle;
    s.send(keys("^[Xexecute-file^Mloop.cmd^M"));
    fs::path dir = s.home() / ".local/state/kelva";
    auto written = [&] {
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(dir, ignored))
            if (enough(contents_of(e.path()))) return true;
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!written() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!written()) return testing::AssertionFailure() << "not journalled\n" << s.screen();
    if (!s.running()) return testing::AssertionFailure() << "the macro ended";
    return testing::AssertionSuccess();
}

// A command that goes on without waiting for a key (here a macro that never
// ends) has its journal written as it goes: changes it keeps making, and a
// change it made before it went on computing.
TEST(Journal, ChangesOfARunningMacroAreWrittenAsItRuns) {
    struct Case {
        const char* macro;
        std::function<bool(const std::string&)> enough;
        const char* shown;
    };
    const Case cases[] = {
        {"!while &equ 1 1\ninsert-string x\n!endwhile\n",
         [](const std::string& j) { return j.size() >= 10000; }, "xxxxxxxxxx"},
        {"insert-string once\n!while &equ 1 1\nset %n 1\n!endwhile\n",
         [](const std::string& j) { return j.find("once") != std::string::npos; }, "onceend"},
    };
    for (const Case& c : cases) {
        Session first;
        fs::path file = first.cwd() / "loop.txt";
        ASSERT_TRUE(journalled_while_running(first, file, c.macro, c.enough)) << c.macro;
        Session second;
        ASSERT_TRUE(kill_and_recover(first, second, file));
        EXPECT_EQ(second.row(0).substr(0, std::strlen(c.shown)), c.shown) << second.screen();
    }
}

// Typing still pending (typed ahead, so never waited on) is written before
// the terminal goes to a child that may run for long.
TEST(Journal, ChangesArePutInTheJournalBeforeAChildRuns) {
    Session first;
    fs::path file = first.cwd() / "child.txt";
    std::ofstream(file, std::ios::binary) << "end\n";
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    first.send("typed" + keys("^X!") + "touch running; read answer\r");
    ASSERT_TRUE(first.wait_for_file("running"));
    Session second;
    ASSERT_TRUE(kill_and_recover(first, second, file));
    EXPECT_EQ(second.row(0).substr(0, 8), "typedend") << second.screen();
}

TEST(Journal, TheQuestionOnAPlainOpenAndTheListing) {
    Session first;
    std::ofstream(first.cwd() / "a.txt") << "alpha\n";
    fs::path file = first.cwd() / "a.txt";
    ASSERT_TRUE(first.start(with_args({file.string()})));
    ASSERT_TRUE(first.wait_idle());
    first.send(keys("new "));
    ASSERT_TRUE(first.wait_idle());
    first.kill(SIGKILL);
    ASSERT_TRUE(first.wait_exit());

    Session listing;
    share_journals(first, listing);
    ASSERT_TRUE(listing.start(with_args({"--recover"})));
    ASSERT_TRUE(listing.wait_exit());
    EXPECT_EQ(listing.exit_status(), ExitStatus::exited(0));
    EXPECT_NE(listing.plain_output().find(file.string()), std::string::npos)
        << listing.plain_output();
    EXPECT_NE(listing.plain_output().find("1 change"), std::string::npos) << listing.plain_output();

    Session asked;
    share_journals(first, asked);
    ASSERT_TRUE(asked.start(with_args({file.string()})));
    ASSERT_TRUE(asked.wait_idle());
    EXPECT_NE(asked.row(23).find("Recover unsaved changes to a.txt from"), std::string::npos)
        << asked.screen();
    asked.send("y");
    ASSERT_TRUE(asked.wait_idle());
    EXPECT_EQ(asked.row(0).substr(0, 10), "new alpha ") << asked.screen();
}

TEST(Journal, ANormalExitLeavesNoJournal) {
    Session s;
    std::ofstream(s.cwd() / "b.txt") << "beta\n";
    ASSERT_TRUE(s.start(with_args({"b.txt"})));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("changed "));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_FALSE(fs::is_empty(s.home() / ".local/state/kelva"));
    s.send(keys("^X^Cy"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_TRUE(no_journal_in(s.home() / ".local/state/kelva"));
}

}  // namespace
}  // namespace kelva::e2e
