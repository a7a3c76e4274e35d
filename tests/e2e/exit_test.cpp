// Leaving the editor: the exit status, and the terminal given back as it was
// found on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace kelva::e2e {
namespace {

// What the shell showed before the editor started.
constexpr const char* kShellScreen = "$ kelva\r\n";

// The terminal is as the shell left it: its screen back, with the lines the
// editor wrote on standard error after leaving, and the editor's modes off.
void expect_terminal_given_back(Session& s, int lines_after = 0) {
    EXPECT_TRUE(s.modes_restored());
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(s.row(0).substr(0, 8), "$ kelva ") << s.screen();
    EXPECT_EQ(s.row(1 + lines_after), std::string(80, ' ')) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{1 + lines_after, 0}));
    EXPECT_EQ(s.key_bytes(VTERM_KEY_UP), "\x1b[A");  // keypad transmit off
    EXPECT_EQ(s.paste_bytes("p"), "p");              // no paste brackets
    EXPECT_FALSE(s.mouse_reporting());
}

void check_exit(const char* typed, int status) {
    Session s;
    s.preload(kShellScreen);
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(s.modes_raw());
    EXPECT_EQ(s.key_bytes(VTERM_KEY_UP), "\x1bOA");  // keypad transmit is on
    EXPECT_TRUE(s.alternate_screen());
    EXPECT_TRUE(s.mouse_reporting());
    EXPECT_EQ(s.paste_bytes("p"), "\x1b[200~p\x1b[201~");
    s.send(keys(typed));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(status));
    expect_terminal_given_back(s);
    // Nothing was saved, so nothing was written: a change made only the
    // journal's private directory, and the journal itself is gone.
    EXPECT_TRUE(s.files().empty());
    for (const std::string& f : s.files(s.home()))
        EXPECT_TRUE(f == ".local/" || f == ".local/state/" || f == ".local/state/kelva/") << f;
}

TEST(Exit, ExitCommandEndsWithItsArgument) {
    const struct {
        const char* keys;  // in the notation of keys()
        int status;
    } cases[] = {
        {"^X^C", 0},
        {"^U5^X^C", 5},
        // A changed buffer: asked first, answered yes.
        {"x^X^Cy", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        check_exit(c.keys, c.status);
    }
}

TEST(Exit, ChangedBufferAsksFirst) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("x^X^C"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("Modified buffers exist. Leave anyway", 0), 0u) << s.screen();
    s.send("n");
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.row(0).substr(0, 2), "x ") << s.screen();
    EXPECT_TRUE(s.modes_raw());
}

// Cut off by a signal that ends the process, the editor copies every changed
// buffer beside its file (or, without one, under the buffer's name), never
// over an existing file or through a link, gives the terminal back and ends
// by the signal itself, so that its status names it.
struct SignalCase {
    int sig;
    bool copies;
};

void check_signal(const SignalCase& c) {
    Session s;
    s.preload(kShellScreen);
    // An earlier copy and a planted link must both be left alone.
    std::ofstream(s.cwd() / "notes.txt.save") << "older copy\n";
    std::ofstream(s.cwd() / "elsewhere") << "";
    std::filesystem::create_symlink(s.cwd() / "elsewhere", s.cwd() / "notes.txt.save.1");
    std::ofstream(s.cwd() / "notes.txt") << "first\n";
    Launch l;
    l.args = {"notes.txt"};
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send("new ");
    // A second changed buffer, without a file.
    s.send(keys("^XB") + "scratch\r" + "scratch text");
    ASSERT_TRUE(s.wait_idle());
    s.kill(c.sig);
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::killed_by(c.sig));
    // The reason and a line for each copy follow the shell's screen.
    expect_terminal_given_back(s, c.copies ? 3 : 0);
    EXPECT_EQ(s.read_file(s.cwd() / "notes.txt.save"), "older copy\n");
    EXPECT_EQ(s.read_file(s.cwd() / "elsewhere"), "");
    EXPECT_EQ(s.read_file(s.cwd() / "notes.txt"), "first\n");
    if (c.copies) {
        EXPECT_EQ(s.read_file(s.cwd() / "notes.txt.save.2"), "new first\n");
        EXPECT_EQ(s.read_file(s.cwd() / "scratch.save"), "scratch text\n");
        EXPECT_NE(s.plain_output().find("Buffer scratch copied to scratch.save"),
                  std::string::npos);
    } else {
        EXPECT_FALSE(s.read_file(s.cwd() / "notes.txt.save.2"));
        EXPECT_FALSE(s.read_file(s.cwd() / "scratch.save"));
    }
}

TEST(Exit, SignalsLeaveCopiesOfChangedBuffers) {
    const SignalCase cases[] = {
        {SIGTERM, true},
        {SIGHUP, true},
        {SIGQUIT, true},
        {SIGUSR1, true},
        {SIGUSR2, true},
        {SIGPIPE, true},
        {SIGALRM, true},
        {SIGVTALRM, true},
        {SIGXCPU, true},
        {SIGPWR, true},
        {SIGPROF, true},
        {SIGSEGV, true},
        {SIGABRT, true},
        {SIGBUS, true},
        {SIGRTMIN, true},
        // An interrupt from outside ends the editor at once, without copies
        // (status 130 as the shell shows it).
        {SIGINT, false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        check_signal(c);
    }
}

// A write over the file-size limit fails with a message, and the editor
// goes on with its text; it is not killed in the middle of the save.
TEST(Exit, FileSizeLimitFailsTheWriteInstead) {
    Session s;
    std::ofstream(s.cwd() / "big.txt") << "old\n";
    Launch l;
    l.args = {"big.txt"};
    l.file_size_limit = 1000;
    ASSERT_TRUE(s.start(l));
    ASSERT_TRUE(s.wait_idle());
    s.send(std::string(1500, 'x'));
    ASSERT_TRUE(s.wait_idle());
    s.send(keys("^X^S"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_TRUE(s.running());
    // The save failed and said so; nothing half-written is left behind.
    EXPECT_NE(s.row(23), std::string(80, ' ')) << s.screen();
    EXPECT_EQ(s.row(22).substr(0, 2), "=*") << s.screen();
    EXPECT_EQ(s.read_file("big.txt"), "old\n");
    for (const std::string& name : s.files())
        EXPECT_TRUE(name == "big.txt" || name.starts_with("_xlk/")) << name;
    // Still changed: leaving asks first.
    s.send(keys("^X^C"));
    ASSERT_TRUE(s.wait_idle());
    EXPECT_EQ(s.row(23).rfind("Modified buffers exist", 0), 0u) << s.screen();
}

}  // namespace
}  // namespace kelva::e2e
