// Changes survive a kill -9: the editor killed at several moments of a
// session, the journal it left recovered by a second editor, and the text
// saved compared with what the first one showed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
// The journals in the state directory: all but what else the editor keeps
// there (places, undo histories, what language detection read).
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir, ignored)) {
        std::string name = e.path().filename().string();
        if (name != "places" && name != "undo" && name != "languages") names.push_back(name);
    }
    return names;
}

bool no_journal_in(const fs::path& dir) { return names_in(dir).empty(); }

// Kills the editor with SIGKILL, then starts another on the same journals
// with --recover FILE and waits until it says what it recovered.
testing::AssertionResult kill_and_recover(Session& first, Session& second, const fs::path& file) {
    first.kill(SIGKILL);
    if (testing::AssertionResult ended = first.wait_exit(); !ended) return ended;
    share_state(first, second);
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

// Text that comes in whole lines (a file inserted, a filter's output) is
// journalled like any other change: killed at a point after it, the editor
// leaves a journal that recovers to the text a save would have written.
TEST(Journal, InsertedLinesAreRecoveredAfterKillNine) {
    struct Row {
        const char* name;
        const char* script;
        const char* expected;  // the file saved after recovery; empty: as a live session saves it
    };
    const Row rows[] = {
        {"insert-file, then typing on a line below it", "A^A^X^Iins.txt^M^[<^N^NX",
         "ins1\nins2\nXins3\nAorig1\norig2\norig3\norig4\norig5\n"},
        {"insert-file at the end of the buffer", "^[>^X^Iins.txt^MY^[<^NZ", ""},
        {"insert-file into the middle of a line", "^N^F^F^X^Iins.txt^M^U3^D^P^PQ", ""},
        {"a filter, then typing", "^X#sort -r^M^[<^N^NX", ""},
    };
    const std::string original = "orig1\norig2\norig3\norig4\norig5\n";
    auto prepare = [&original](const Session& s) {
        std::ofstream(s.cwd() / "f.txt", std::ios::binary) << original;
        std::ofstream(s.cwd() / "ins.txt", std::ios::binary) << "ins1\nins2\nins3\n";
        return s.cwd() / "f.txt";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string expected = row.expected;
        if (expected.empty()) {
            Session live;
            fs::path file = prepare(live);
            ASSERT_TRUE(live.start(with_args({file.string()})));
            ASSERT_TRUE(live.wait_idle());
            live.send(keys(std::string(row.script) + "^X^S^X^C"));
            ASSERT_TRUE(live.wait_exit());
            expected = contents_of(file);
            ASSERT_NE(expected, original);
        }
        Session first;
        fs::path file = prepare(first);
        ASSERT_TRUE(first.start(with_args({file.string()})));
        ASSERT_TRUE(first.wait_idle());
        first.send(keys(row.script));
        ASSERT_TRUE(first.wait_idle());
        Session second;
        ASSERT_TRUE(kill_and_recover(first, second, file));
        second.send(keys("^X^S^X^C"));
        ASSERT_TRUE(second.wait_exit());
        EXPECT_EQ(contents_of(file), expected);
    }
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
    share_state(first, listing);
    ASSERT_TRUE(listing.start(with_args({"--recover"})));
    ASSERT_TRUE(listing.wait_exit());
    EXPECT_EQ(listing.exit_status(), ExitStatus::exited(0));
    EXPECT_NE(listing.plain_output().find(file.string()), std::string::npos)
        << listing.plain_output();
    EXPECT_NE(listing.plain_output().find("1 change"), std::string::npos) << listing.plain_output();

    Session asked;
    share_state(first, asked);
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

// Faults of recovery and of the journal's reach, one row each: the editor is
// killed after typing on a file, the file or the journals the next editor
// finds are injured, and that editor starts with the row's arguments ("FILE"
// stands for the file's path).
struct FaultRow {
    const char* fault;
    std::string name;  // of the file
    std::string text;
    std::string typed;
    std::function<void(const fs::path& file, const fs::path& journals)> injure;
    std::vector<std::string> args;
    bool lists;  // the next editor lists the journals and ends
    std::function<testing::AssertionResult(Session& first, Session& next, const fs::path& journals,
                                           const std::vector<std::string>& left)>
        check;
};

// The names of the files in a directory.
bool any_file_holds(const fs::path& dir, const std::string& text) {
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir, ignored))
        if (e.is_regular_file() && contents_of(e.path()).find(text) != std::string::npos)
            return true;
    return false;
}

// Where the first record after the header starts.
std::size_t first_record(const std::string& journal) {
    std::size_t at = 8;  // the magic
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(journal[at + i]);
    return at + 8 + length;
}

// A text of the given size in bytes, in numbered lines.
std::string numbered_lines(std::size_t size) {
    std::string text;
    for (int n = 1; text.size() < size; ++n) text += "line " + std::to_string(n) + "\n";
    text.resize(size - 1);
    return text + "\n";
}

testing::AssertionResult on_screen(const Session& s, const std::string& text) {
    if (s.screen().find(text) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not on the screen: " << text << "\n" << s.screen();
}

// Runs a row; a failure says what went wrong.
testing::AssertionResult run_fault_row(const FaultRow& row) {
    Session first;
    fs::path file = first.cwd() / row.name;
    std::ofstream(file, std::ios::binary) << row.text;
    if (auto started = first.start(with_args({file.string()})); !started) return started;
    if (auto idle = first.wait_idle(); !idle) return idle;
    first.send(keys(row.typed));
    if (auto idle = first.wait_idle(); !idle) return idle;
    first.kill(SIGKILL);
    if (auto ended = first.wait_exit(); !ended) return ended;
    Session next;
    share_state(first, next);
    fs::path journals = next.home() / ".local/state/kelva";
    std::vector<std::string> left = names_in(journals);
    // The file stays the first one's, where the journals name it.
    if (row.injure) row.injure(file, journals);
    std::vector<std::string> args = row.args;
    for (std::string& arg : args)
        if (arg == "FILE") arg = file.string();
    Launch launch = with_args(args);
    launch.cols = 160;
    if (auto started = next.start(launch); !started) return started;
    if (row.lists) {
        if (auto ended = next.wait_exit(); !ended) return ended;
        if (next.exit_status() != ExitStatus::exited(0))
            return testing::AssertionFailure() << "the listing failed\n" << next.plain_output();
    } else if (auto idle = next.wait_idle(); !idle) {
        return idle;
    }
    return row.check(first, next, journals, left);
}

TEST(Journal, FaultsOfRecoveryAndOfTheJournalsReach) {
    const FaultRow rows[] = {
        {"CRYPT switched on mid-session",
         "p.txt",
         "public\n",
         "visible ^XMCRYPT^MSECRETMARK",
         nullptr,
         {"--recover"},
         true,
         [](Session& first, Session& next, const fs::path&, const std::vector<std::string>&) {
             for (const fs::path& dir : {first.home(), first.cwd()})
                 for (const char* text : {"visible", "SECRETMARK"})
                     if (any_file_holds(dir, text))
                         return testing::AssertionFailure() << text << " is on the disk";
             if (next.plain_output().find("No journals") == std::string::npos)
                 return testing::AssertionFailure() << next.plain_output();
             return testing::AssertionSuccess();
         }},
        // Past 1 MiB a journal holds no copy of the text its changes start from.
        {"a file over 1 MiB changed on disk",
         "f.txt",
         numbered_lines((1u << 20) + 1),
         "^[<^N^NX",
         [](const fs::path& file, const fs::path&) {
             std::string text = contents_of(file);
             std::ofstream(file, std::ios::binary | std::ios::trunc)
                 << text.substr(text.find("line 11\n"));
         },
         {"--recover", "FILE"},
         false,
         [](Session&, Session& next, const fs::path& journals,
            const std::vector<std::string>& left) {
             if (auto shown = on_screen(next, "line 3, column 1: insert \"X\""); !shown)
                 return shown;
             if (auto shown = on_screen(next, "line 11"); !shown) return shown;
             for (const std::string& name : left)
                 if (!fs::exists(journals / name)) return testing::AssertionFailure() << "gone";
             return testing::AssertionSuccess();
         }},
        {"a damaged base record",
         "d.txt",
         "alpha\nbeta\n",
         "one ",
         [](const fs::path&, const fs::path& journals) {
             for (const std::string& name : names_in(journals)) {
                 std::string bytes = contents_of(journals / name);
                 bytes[first_record(bytes) + 12] ^= 0x20;
                 std::ofstream(journals / name, std::ios::binary | std::ios::trunc) << bytes;
             }
         },
         {"--recover", "FILE"},
         false,
         [](Session&, Session& next, const fs::path& journals,
            const std::vector<std::string>& left) {
             if (auto shown = on_screen(next, "[Recovered 0 changes;"); !shown) return shown;
             if (next.row(0).substr(0, 6) != "alpha ") return on_screen(next, "alpha");
             for (const std::string& name : left)
                 if (!fs::exists(journals / name)) return testing::AssertionFailure() << "gone";
             return testing::AssertionSuccess();
         }},
        {"a FIFO in the journal directory",
         "q.txt",
         "alpha\n",
         "new ",
         [](const fs::path&, const fs::path& journals) {
             ::mkfifo((journals / "trap.kj").c_str(), 0600);
         },
         {"FILE"},
         false,
         [](Session&, Session& next, const fs::path&, const std::vector<std::string>&) {
             return on_screen(next, "Recover unsaved changes to q.txt");
         }},
        {"a sparse journal of 30 GB",
         "s.txt",
         "alpha\n",
         "new ",
         [](const fs::path&, const fs::path& journals) {
             for (const std::string& name : names_in(journals))
                 fs::resize_file(journals / name, 30ull << 30);
         },
         {"--recover"},
         true,
         [](Session&, Session& next, const fs::path&, const std::vector<std::string>&) {
             if (next.plain_output().find("s.txt  s.txt") == std::string::npos)
                 return testing::AssertionFailure() << next.plain_output();
             return testing::AssertionSuccess();
         }},
        {"control sequences in a file name",
         "e\x1b]52;c;aGk=\x07\x1b[6n.txt",
         "alpha\n",
         "new ",
         nullptr,
         {"--recover"},
         true,
         [](Session&, Session& next, const fs::path&, const std::vector<std::string>&) {
             if (next.output().find_first_of("\x1b\x07") != std::string::npos ||
                 next.output().find("1 change") == std::string::npos)
                 return testing::AssertionFailure() << next.plain_output();
             return testing::AssertionSuccess();
         }},
        {"the listing's count and the recovery's",
         "c.txt",
         "alpha\n",
         "abc^Adef",
         nullptr,
         {"--recover"},
         true,
         [](Session& first, Session& next, const fs::path&, const std::vector<std::string>&) {
             std::string listed = next.plain_output();
             std::size_t at = listed.find(" change");
             if (at == std::string::npos) return testing::AssertionFailure() << listed;
             std::size_t from = listed.rfind(' ', at - 1) + 1;
             std::string count = listed.substr(from, at - from);
             Session opened;
             share_state(first, opened);
             if (auto started =
                     opened.start(with_args({"--recover", (first.cwd() / "c.txt").string()}));
                 !started)
                 return started;
             if (auto idle = opened.wait_idle(); !idle) return idle;
             return on_screen(opened, "[Recovered " + count + " change");
         }},
    };
    for (const FaultRow& row : rows) EXPECT_TRUE(run_fault_row(row)) << row.fault;
}

}  // namespace
}  // namespace kelva::e2e
