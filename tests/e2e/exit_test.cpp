// Leaving the editor: the exit status, and the terminal given back as it was
// found on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"

namespace kelva::e2e {
namespace {

void check_exit(const char* typed, int status) {
    Session s;
    ASSERT_TRUE(s.start({}));
    ASSERT_TRUE(s.wait_idle());
    ASSERT_TRUE(s.modes_raw());
    EXPECT_EQ(s.key_bytes(VTERM_KEY_UP), "\x1bOA");  // keypad transmit is on
    s.send(keys(typed));
    ASSERT_TRUE(s.wait_exit());
    EXPECT_EQ(s.exit_status(), ExitStatus::exited(status));
    EXPECT_TRUE(s.modes_restored());
    EXPECT_EQ(s.key_bytes(VTERM_KEY_UP), "\x1b[A");  // and off again
    // The message line is erased and holds the cursor.
    EXPECT_EQ(s.row(23), std::string(80, ' ')) << s.screen();
    EXPECT_EQ(s.cursor(), (CursorPos{23, 0}));
    // Nothing was saved, so nothing was written.
    EXPECT_TRUE(s.files().empty());
    EXPECT_TRUE(s.files(s.home()).empty());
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

// Cut off by a hangup or a termination signal, the editor copies every
// changed buffer beside its file (or, without one, under the buffer's name),
// never over an existing file or through a link, gives the terminal back and
// ends with status 1.
TEST(Exit, SignalsLeaveCopiesOfChangedBuffers) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        Session s;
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
        s.kill(sig);
        ASSERT_TRUE(s.wait_exit());
        EXPECT_EQ(s.exit_status(), ExitStatus::exited(1));
        EXPECT_TRUE(s.modes_restored());
        EXPECT_EQ(s.read_file(s.cwd() / "notes.txt.save"), "older copy\n");
        EXPECT_EQ(s.read_file(s.cwd() / "elsewhere"), "");
        EXPECT_EQ(s.read_file(s.cwd() / "notes.txt.save.2"), "new first\n");
        EXPECT_EQ(s.read_file(s.cwd() / "scratch.save"), "scratch text\n");
        EXPECT_EQ(s.read_file(s.cwd() / "notes.txt"), "first\n");
    }
}

}  // namespace
}  // namespace kelva::e2e
