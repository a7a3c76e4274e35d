#include "files/emergency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/buffer_commands.h"
#include "commands/regions.h"
#include "files/cipher.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "program/init.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

extern "C" void on_signal(int sig) { emergency_signal(sig); }

struct Outcome {
    int status = -1;  // the exit status, or -1 when it did not exit
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string errors;
};

// What the editor is doing when the signal comes.
enum class Work {
    WAITING_FOR_KEY,
    COMMANDS,         // one after another, with the command loop's check between them
    ENDLESS_COMMAND,  // one that never ends and never looks whether a signal came
    COMMAND_THEN_KEY  // one that goes on for a while, then waits for a key (a question)
};

// Forks the editor as it stands, waits until the child is at that work,
// sends the signal and collects how the child ended and what it wrote on
// standard error.
Outcome stop_with(int sig, const TempDir& dir, Work work) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    std::string errors = dir.file("stderr");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(98);
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGHUP, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        // The limit on how long a signal is put off comes as an alarm, as
        // the program's handlers take it; the processor-time limit ends the
        // child if nothing else does.
        ::sigaction(SIGALRM, &action, nullptr);
        rlimit cpu{10, 11};
        ::setrlimit(RLIMIT_CPU, &cpu);
        waiting_for_key = work == Work::WAITING_FOR_KEY ? 1 : 0;
        char c = 'r';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &c, 1);
        volatile unsigned long spins = 0;
        switch (work) {
            case Work::WAITING_FOR_KEY:
            case Work::COMMANDS:
                for (;;) {
                    ::usleep(1000);
                    emergency_exit_if_requested();
                }
            case Work::ENDLESS_COMMAND:
                for (;;) spins = spins + 1;
            case Work::COMMAND_THEN_KEY:
                for (int i = 0; i < 30; ++i) ::usleep(1000);
                waiting_for_key = 1;
                for (;;) ::pause();
        }
    }
    ::close(ready[1]);
    char c;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome out;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    out.errors = dir.read("stderr");
    std::filesystem::remove(errors);
    return out;
}

class EmergencyCopies : public testing::Test {
protected:
    TestEditor ed;
    TempDir dir;

    // Two changed buffers: one of a file, one without a file name.
    void two_changed_buffers() {
        ed.set_text("file text\nsecond line|");
        current_buffer->file_name = dir.file("a.txt");
        current_buffer->flags |= BUF_CHANGED;
        Buffer* scratch = find_buffer("scratch", true, 0);
        append_line(scratch, std::string_view("scratch\0text", 12));
        append_line(scratch, "");
        scratch->flags |= BUF_CHANGED;
        // Unchanged and invisible buffers are left alone.
        find_buffer("quiet", true, 0);
    }
};

TEST_F(EmergencyCopies, HangupCopiesEveryChangedBuffer) {
    two_changed_buffers();
    // An existing copy stays, and a planted link is not followed.
    dir.write("a.txt.save", "older copy\n");
    std::filesystem::create_symlink(dir.file("victim"), dir.file("scratch.save"));

    Outcome out = stop_with(SIGHUP, dir, Work::WAITING_FOR_KEY);
    // Ended by the signal itself, so that the exit status names it.
    EXPECT_EQ(out.signal, SIGHUP);
    EXPECT_EQ(dir.read("a.txt.save"), "older copy\n");
    EXPECT_EQ(dir.read("a.txt.save.1"), "file text\nsecond line\n");
    EXPECT_EQ(dir.read("scratch.save.1"), std::string("scratch\0text\n\n", 14));
    EXPECT_FALSE(std::filesystem::exists(dir.file("victim")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("quiet.save")));
    EXPECT_EQ(std::filesystem::status(dir.file("a.txt.save.1")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(out.errors, "Hangup\nBuffer main copied to " + dir.file("a.txt.save.1") +
                              "\nBuffer scratch copied to scratch.save.1\n");
}

TEST_F(EmergencyCopies, TerminationDuringACommandWaitsForItsEnd) {
    two_changed_buffers();
    Outcome out = stop_with(SIGTERM, dir, Work::COMMANDS);
    EXPECT_EQ(out.signal, SIGTERM);
    EXPECT_EQ(dir.read("a.txt.save"), "file text\nsecond line\n");
    EXPECT_EQ(dir.read("scratch.save"), std::string("scratch\0text\n\n", 14));
    EXPECT_EQ(out.errors.substr(0, 11), "Terminated\n");
}

// A command that never reaches a point where it could stop is cut off where
// it stands, a moment after the signal, and one that goes on to wait for a
// key is ended there; either way the copies are written and the signal named.
TEST_F(EmergencyCopies, TerminationDuringACommandIsPutOffBriefly) {
    two_changed_buffers();
    for (Work work : {Work::ENDLESS_COMMAND, Work::COMMAND_THEN_KEY}) {
        SCOPED_TRACE(static_cast<int>(work));
        Outcome out = stop_with(SIGTERM, dir, work);
        EXPECT_EQ(out.signal, SIGTERM);
        EXPECT_EQ(dir.read("a.txt.save"), "file text\nsecond line\n");
        EXPECT_EQ(dir.read("scratch.save"), std::string("scratch\0text\n\n", 14));
        EXPECT_EQ(out.errors.substr(0, 11), "Terminated\n");
        std::filesystem::remove(dir.file("a.txt.save"));
        std::filesystem::remove(dir.file("scratch.save"));
    }
}

TEST_F(EmergencyCopies, CopiesHoldTheWholeTextInItsLineEnds) {
    // A narrowed buffer's copy has the lines outside the region too, and
    // lines end as a save would end them.
    ed.set_text("one\n^two\nthree\n|four\n");
    current_buffer->file_name = dir.file("n.txt");
    current_buffer->flags |= BUF_CHANGED;
    ASSERT_EQ(narrow_to_region(FALSE, 1), TRUE);
    ASSERT_NE(current_buffer->flags & BUF_NARROWED, 0);
    lterm = "\r\n";
    Outcome out = stop_with(SIGHUP, dir, Work::WAITING_FOR_KEY);
    EXPECT_EQ(out.signal, SIGHUP);
    EXPECT_EQ(dir.read("n.txt.save"), "one\r\ntwo\r\nthree\r\nfour\r\n");
}

// A CRYPT buffer's copy is enciphered with its key, and one without a key is
// not written at all.
TEST_F(EmergencyCopies, CryptBuffersAreCopiedOnlyEnciphered) {
    cipher_fast_derivation = true;
    Buffer* secret = find_buffer("secret", true, 0);
    append_line(secret, "hidden line of the secret buffer");
    append_line(secret, "and another");
    secret->flags |= BUF_CHANGED;
    secret->modes |= MODE_CRYPT;
    set_buffer_key(secret, make_cipher_key("key"));
    Buffer* keyless = find_buffer("keyless", true, 0);
    append_line(keyless, "no key here");
    keyless->flags |= BUF_CHANGED;
    keyless->modes |= MODE_CRYPT;

    Outcome out = stop_with(SIGHUP, dir, Work::WAITING_FOR_KEY);
    EXPECT_EQ(out.signal, SIGHUP);
    std::string copy = dir.read("secret.save");
    EXPECT_EQ(copy.find("hidden"), std::string::npos);
    EXPECT_EQ(copy.find("another"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("keyless.save")));
    EXPECT_NE(out.errors.find("Buffer keyless is in CRYPT mode without a key and was not copied\n"),
              std::string::npos)
        << out.errors;

    // The copy reads back with the key.
    current_buffer->modes |= MODE_CRYPT;
    set_buffer_key(current_buffer, make_cipher_key("key"));
    ASSERT_EQ(read_in(dir.file("secret.save"), false), TRUE) << ed.message();
    EXPECT_EQ(ed.text(), "|hidden line of the secret buffer\nand another\n");
}

TEST_F(EmergencyCopies, ACopyThatCannotBeWrittenWholeIsRemoved) {
    two_changed_buffers();
    // Too long for the file-size limit; the scratch buffer's copy fits.
    ed.set_text(std::string(4000, 'x') + "|");
    current_buffer->file_name = dir.file("a.txt");
    current_buffer->flags |= BUF_CHANGED;
    std::string errors = dir.file("stderr");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(98);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        write_emergency_copies();
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        report_emergency_copies(fd);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.txt.save")));
    EXPECT_EQ(dir.read("scratch.save"), std::string("scratch\0text\n\n", 14));
    EXPECT_EQ(dir.read("stderr"),
              "Buffer main could not be copied: file too large\n"
              "Buffer scratch copied to scratch.save\n");
}

}  // namespace
}  // namespace kelva
