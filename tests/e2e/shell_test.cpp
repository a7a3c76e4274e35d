// Other programs on the editor's terminal: the terminal handed over to a
// child and taken back, filters, stops from outside, and the program as other
// programs use it (its long options, a file to edit, an installed copy).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

void write(const Session& s, const std::string& name, const std::string& text) {
    std::ofstream(s.cwd() / name, std::ios::binary) << text;
}

// Waits until a process runs with exactly these arguments (and is not
// stopped), so that a signal sent then finds it and not the shell that is
// about to start it.
bool wait_for_process(const std::vector<std::string>& args) {
    std::string wanted;
    for (const std::string& a : args) wanted += a + '\0';
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            // A process may end between the listing and the reading.
            if (slurp(entry.path() / "cmdline").value_or("") != wanted) continue;
            std::string text = slurp(entry.path() / "stat").value_or("");
            std::size_t paren = text.rfind(')');
            if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'T')
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool cooked(const termios& t) {
    return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0 && (t.c_lflag & ISIG) != 0;
}

// The terminal as the editor keeps it: raw, keypad transmit on, and the
// window with its mode line drawn.
void expect_editor_has_terminal(const Session& s, const std::string& first_row) {
    EXPECT_TRUE(s.modes_raw());
    EXPECT_EQ(const_cast<Session&>(s).key_bytes(VTERM_KEY_UP), "\x1bOA");
    EXPECT_EQ(s.row(0).substr(0, first_row.size()), first_row) << s.screen();
    EXPECT_NE(s.row(22).find("Kelvaprose"), std::string::npos) << s.screen();
}

TEST(Shell, ChildGetsTheTerminalAsItWasAndTheEditorTakesItBack) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X!") + "echo from-the-child; touch running; read answer; stty -a >modes\r");
    ASSERT_TRUE(s.wait_for_file("running"));
    // While the child runs: keypad transmit off, the line cooked, and the
    // child's output on the screen.
    EXPECT_EQ(s.key_bytes(VTERM_KEY_UP), "\x1b[A");
    EXPECT_TRUE(cooked(s.modes()));
    EXPECT_NE(s.screen().find("from-the-child"), std::string::npos) << s.screen();
    // Paste and mouse reporting and the alternate screen were switched off
    // before the child wrote anything.
    std::size_t child = s.output().find("from-the-child\r\n");
    ASSERT_NE(child, std::string::npos);
    for (const char* off : {"\x1b[?2004l", "\x1b[?1006l", "\x1b[?1049l"})
        EXPECT_LT(s.output().rfind(off, child), child) << testing::PrintToString(off);

    s.send("typed\r");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.screen().find("[End]"), std::string::npos) << s.screen();
    EXPECT_NE(s.screen().find("typed"), std::string::npos) << s.screen();
    std::string modes = s.read_file("modes").value_or("");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;

    // The key that ends the pause is not typed into the buffer.
    s.send("x");
    ASSERT_TRUE(s.wait_idle());
    expect_editor_has_terminal(s, std::string(20, ' '));
    EXPECT_EQ(s.screen().find("from-the-child"), std::string::npos) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
}

TEST(Shell, SizeIsReadAnewAfterAChild) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send("abc");
    s.send(keys("^X!") + "stty rows 20 cols 60\r");
    ASSERT_TRUE(s.wait_idle());
    s.send("x");
    ASSERT_TRUE(s.wait_idle());
    // The mode line moved up to the new last window row and got narrower.
    EXPECT_NE(s.row(18).find("Kelvaprose"), std::string::npos) << s.screen();
    EXPECT_EQ(s.row(18).substr(60), std::string(20, ' ')) << s.screen();
    EXPECT_EQ(s.row(0).substr(0, 4), "abc ") << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{0, 3}));
}

TEST(Shell, InteractiveShellAndBack) {
    // Under a shell with job control the interactive shell takes the
    // terminal's foreground for itself; it must come back to the editor.
    for (bool job_control : {false, true}) {
        SCOPED_TRACE(job_control ? "as a job" : "alone");
        Session s;
        Launch l;
        l.job_control = job_control;
        ASSERT_TRUE(s.start(l));
        ASSERT_TRUE(s.wait_idle());
        s.send("abc");
        ASSERT_TRUE(s.wait_idle());
        std::size_t before = s.output().size();
        s.send(keys("^XC"));
        // Keys typed once the editor has let the terminal go are the shell's.
        ASSERT_TRUE(s.wait_for_output("\x1b[?1l", before));
        // The line is the shell's once it is a line again: keys that arrive
        // before the editor has put the terminal back would be read raw.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((s.modes().c_lflag & ICANON) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_NE(s.modes().c_lflag & ICANON, 0u) << "the terminal was not given back";
        s.send("touch in-shell; stty -a >modes\r");
        ASSERT_TRUE(s.wait_for_file("in-shell"));
        s.send("exit\r");
        ASSERT_TRUE(s.wait_idle());
        std::string modes = s.read_file("modes").value_or("");
        EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
        expect_editor_has_terminal(s, "abc ");
        s.send("d");
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0).substr(0, 5), "abcd ") << s.screen();
    }
}

TEST(Shell, FilterGoesThroughPipesAndUndoBringsTheTextBack) {
    Session s;
    write(s, "list.txt", "pear\napple\n");
    Launch l;
    l.args = {"list.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    // The filter looks around the directory while it runs.
    s.send(keys("^X#") + "ls -A >\"$HOME/seen\"; sort\r");
    ASSERT_TRUE(s.wait_idle());
    expect_editor_has_terminal(s, "apple ");
    EXPECT_EQ(s.row(1).substr(0, 5), "pear ") << s.screen();
    // The file and its lock, and nothing of the filter's.
    std::string seen = s.read_file(s.home() / "seen").value_or("");
    EXPECT_NE(seen.find("list.txt\n"), std::string::npos) << seen;
    for (const char* work : {"command", "fltinp", "fltout"})
        EXPECT_EQ(seen.find(work), std::string::npos) << seen;

    s.send(keys("^_"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(0).substr(0, 5), "pear ") << s.screen();
    s.send(keys("^X^S^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.read_file("list.txt"), "pear\napple\n");
    EXPECT_EQ(s.files(), (std::vector<std::string>{"list.txt"}));
}

TEST(Shell, RegionFilterReplacesTheRegionInOneUndo) {
    Session s;
    write(s, "list.txt", "title\npear\napple\nfig\nend\n");
    Launch l;
    l.args = {"list.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    // The three middle lines as the region, sorted in place.
    s.send(keys("^N\x1b.^N^N^N^X|") + "sort\r");
    ASSERT_TRUE(s.wait_idle());
    expect_editor_has_terminal(s, "title ");
    s.send(keys("^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.read_file("list.txt"), "title\napple\nfig\npear\nend\n") << s.screen();
    // One undo gives the region back as it was.
    s.send(keys("^_^X^S^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.read_file("list.txt"), "title\npear\napple\nfig\nend\n");
}

TEST(Shell, InterruptGoesToTheChildAndTheTextStays) {
    Session s;
    write(s, "keep.txt", "precious\n");
    Launch l;
    l.args = {"keep.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X#") + "sleep 6017; echo never\r");
    ASSERT_TRUE(wait_for_process({"sleep", "6017"}));
    s.send(keys("^C"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.running());
    expect_editor_has_terminal(s, "precious ");
    EXPECT_EQ(s.row(23).rfind("[Execution failed", 0), 0u) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
}

TEST(Shell, StopFromOutsideGivesTheTerminalBackAndContinueRedraws) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        Session s;
        ASSERT_TRUE(s.start({}));
        ASSERT_TRUE(s.wait_idle());
        s.send("abc");
        ASSERT_TRUE(s.wait_idle());
        std::size_t before = s.output().size();
        s.kill(stop);
        // A continue sent before the stop is taken would cancel it.
        if (stop == SIGTSTP) {
            ASSERT_TRUE(s.wait_for_output("\x1b[?1l", before));
        }
        s.kill(SIGCONT);
        // Keypad transmit on again is the last thing taking the terminal does.
        ASSERT_TRUE(s.wait_for_output("\x1b[?1h", before));
        ASSERT_TRUE(s.wait_idle());
        std::string after = s.output().substr(before);
        // A stop that could be caught gave the terminal back first.
        std::size_t off = after.find("\x1b[?1l");
        std::size_t on = after.rfind("\x1b[?1h");
        if (stop == SIGTSTP) {
            EXPECT_NE(off, std::string::npos) << testing::PrintToString(after);
        }
        ASSERT_NE(on, std::string::npos);
        if (off != std::string::npos) {
            EXPECT_LT(off, on);
        }
        expect_editor_has_terminal(s, "abc ");
        s.send("d");
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0).substr(0, 5), "abcd ") << s.screen();
    }
}

TEST(Shell, StoppedAsAJobAndBroughtBack) {
    // A stop from outside, and the editor's own suspend command.
    for (const char* how : {"kill -TSTP", "M-S"}) {
        SCOPED_TRACE(how);
        Session s;
        Launch l;
        l.job_control = true;
        ASSERT_TRUE(s.start(l));
        ASSERT_TRUE(s.wait_idle());
        s.send("abc");
        ASSERT_TRUE(s.wait_idle());
        std::size_t before = s.output().size();
        if (how[0] == 'k')
            s.kill(SIGTSTP);
        else
            s.send(keys("^[S"));
        ASSERT_TRUE(s.wait_stopped());
        // While it is stopped the terminal is the shell's as it was.
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.key_bytes(VTERM_KEY_UP), "\x1b[A");

        before = s.output().size();
        s.continue_job();
        ASSERT_TRUE(s.wait_for_output("\x1b[?1h", before));
        ASSERT_TRUE(s.wait_idle());
        expect_editor_has_terminal(s, "abc ");
        s.send("d");
        ASSERT_TRUE(s.wait_idle());
        EXPECT_EQ(s.row(0).substr(0, 5), "abcd ") << s.screen();
        s.send(keys("^X^C"));
        ASSERT_TRUE(s.wait_idle());
        s.send("y");
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
    }
}

TEST(Shell, StopTypedWhileAChildRunsStopsTheJobAndFgGoesOn) {
    Session s;
    Launch l;
    l.job_control = true;
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X!") + "sleep 6021\r");
    ASSERT_TRUE(wait_for_process({"sleep", "6021"}));
    s.send(keys("^Z"));
    ASSERT_TRUE(s.wait_stopped());
    EXPECT_TRUE(s.modes_restored());
    s.continue_job();
    // Running again, with the terminal back: its interrupt key reaches it.
    ASSERT_TRUE(wait_for_process({"sleep", "6021"}));
    s.send(keys("^C"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.screen().find("[End]"), std::string::npos) << s.screen();
    s.send("x");
    ASSERT_TRUE(s.wait_idle());
    expect_editor_has_terminal(s, std::string(20, ' '));
}

TEST(Shell, SuspendCommandTidiesAndComesBack) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send("abc");
    ASSERT_TRUE(s.wait_idle());
    std::size_t before = s.output().size();
    // Started without job control, the stop does not stop; the editor
    // carries on as when continued.
    s.send(keys("^[S"));
    ASSERT_TRUE(s.wait_idle());
    std::string after = s.output().substr(before);
    EXPECT_LT(after.find("\x1b[?1l"), after.rfind("\x1b[?1h"));
    expect_editor_has_terminal(s, "abc ");
}

TEST(Program, LongOptions) {
    struct Case {
        const char* option;
        int status;
        const char* shown;
    } cases[] = {
        {"--help", 0, "Usage: kelva [options]"},
        {"--version", 0, "Kelvaprose "},
        {"--frobnicate", 2, "kelva: unknown option --frobnicate\nUsage: kelva"},
        {"-x", 2, "kelva: unknown option -x\nUsage: kelva"},
        // Shown escaped: an option cannot write the terminal's clipboard.
        {"--\x1b]52;c;aGk=\x07x", 2, "kelva: unknown option --^[]52;c;aGk=^Gx\nUsage: kelva"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        Session s;
        Launch l;
        l.args = {"file.txt", c.option};
        ASSERT_TRUE(s.start(l));
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), ExitStatus::exited(c.status));
        EXPECT_EQ(s.plain_output().rfind(c.shown, 0), 0u) << s.plain_output();
        EXPECT_TRUE(s.modes_restored());
        EXPECT_TRUE(s.files().empty());
    }
}

TEST(Program, WorksAsTheEditorOfOtherPrograms) {
    Session s;
    Launch l;
    // A name with spaces, not there yet; and one that looks like an option.
    l.args = {"--", "my notes.txt", "-dash"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("[New file]", 0), 0u) << s.screen();
    s.send(keys("hello^X^S^XXdash^X^S^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
    EXPECT_EQ(s.read_file("my notes.txt"), "hello\n");
    EXPECT_EQ(s.read_file("-dash"), "dash\n");
}

TEST(Program, InstalledCopyFindsItsHelpFile) {
    Session s;
    const std::filesystem::path prefix = s.home() / "prefix";
    std::string install = std::string("'") + KELVA_CMAKE + "' --install '" + KELVA_BUILD_TREE +
                          "' --prefix '" + prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    for (const char* installed : {"bin/kelva", "share/kelva/kelva.hlp", "share/man/man1/kelva.1"})
        EXPECT_TRUE(std::filesystem::exists(prefix / installed)) << installed;
    // The installed manual page is the tree's, which reads right as it is.
    EXPECT_EQ(slurp(prefix / "share/man/man1/kelva.1"),
              slurp(std::filesystem::path(KELVA_CASES_DIR) / "../../kelva.1"));

    Launch l;
    l.program = (prefix / "bin/kelva").string();
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^[?"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_NE(s.screen().find("Kelvaprose help"), std::string::npos) << s.screen();
    EXPECT_NE(s.screen().find("kelva.hlp"), std::string::npos) << s.screen();
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(0));
}

}  // namespace
}  // namespace kelva::e2e
