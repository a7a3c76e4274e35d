#include "files/locks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "display/message.h"
#include "files/file_commands.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/records.h"

namespace kelva {
namespace {

std::string host_name() {
    // The zeroed array has one byte more than the call may fill, so the name ends in a null even
    // when gethostname cuts it short.
    char host[257] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// The pid of a process that has ended and been reaped.
pid_t dead_pid() {
    // The child leaves by _exit, which skips the exit handlers and stream buffers copied from the
    // test process. Once waitpid has reaped it, the pid names no process until the system reuses
    // it.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        // Without a final newline end is npos, and substr cuts the oversized count to what is
        // left. "a\nb" gives "a", then "b"; "a\n" gives only "a", and empty text gives no lines.
        std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

class Locks : public testing::Test {
protected:
    TestEditor ed;
    TempDir dir;

    std::string lock_file(const std::string& name) { return dir.file("_xlk/" + name); }
    // Writes the file behind the lock code's back, so lock_count() does not change. An existing
    // directory is no error, which lets loops plant repeatedly.
    void plant_lock(const std::string& name, const std::string& text) {
        std::filesystem::create_directory(dir.file("_xlk"));
        dir.write("_xlk/" + name, text);
    }
    // Finds the file through the command, answering questions with answers.
    void find(const std::string& name, const std::string& answers = "") {
        ed.keys("^X^F " + dir.file(name) + " RET" + (answers.empty() ? "" : " " + answers));
    }
};

TEST_F(Locks, FindingAFileLocksItUntilTheExit) {
    dir.write("notes.txt", "text\n");
    dir.write("other", "text\n");
    find("notes.txt");
    std::vector<std::string> lines = lines_of(dir.read("_xlk/notes.txt"));
    // An assertion, not an expectation: a shorter file must end the test before the lines are
    // indexed.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::to_string(::getpid()));
    EXPECT_FALSE(lines[1].empty());
    const char* host = std::getenv("HOST");
    // The HOST variable, when set, goes before the system's host name in the lock.
    EXPECT_EQ(lines[2], host != nullptr ? std::string(host) : host_name());
    EXPECT_FALSE(lines[3].empty());
    EXPECT_EQ(std::filesystem::status(lock_file("notes.txt")).permissions(),
              std::filesystem::perms(0644));
    EXPECT_FALSE(current_buffer->has_mode(MODE_VIEW));

    // Once held, the same name asks nothing again.
    EXPECT_EQ(lock_check(dir.file("notes.txt")), TRUE);
    EXPECT_EQ(lock_count(), 1);
    find("other");
    EXPECT_EQ(lock_count(), 2);

    // The exit command only sets a flag, so the test goes on and can see both locks released and
    // the emptied directory removed.
    ed.keys("^X^C");
    EXPECT_TRUE(exit_requested);
    EXPECT_EQ(lock_count(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("_xlk")));
}

TEST_F(Locks, ANameWithoutADirectoryIsLockedInTheCurrentOne) {
    std::string here = std::filesystem::current_path();
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
    dir.write("plain", "text\n");
    EXPECT_EQ(lock_check("plain"), TRUE);
    // Noted now because the release deletes the file; it is checked only after the working
    // directory, which the whole process shares, has been put back.
    bool locked = std::filesystem::exists(lock_file("plain"));
    // Another lock in the directory keeps it until that one goes too.
    plant_lock("someone-else", "1\nann\nbox\nnow\n");
    EXPECT_EQ(release_locks(), TRUE);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    EXPECT_TRUE(locked);
    EXPECT_FALSE(std::filesystem::exists(lock_file("plain")));
    EXPECT_TRUE(std::filesystem::exists(lock_file("someone-else")));
}

TEST_F(Locks, AStaleLockOfThisHostIsTakenOver) {
    dir.write("f", "text\n");
    // Both conditions for a takeover are met: the owner is dead and the host is this one. No
    // answer is typed, as no question is expected.
    plant_lock("f", std::to_string(dead_pid()) + "\nann\n" + host_name() + "\nlong ago\n");
    find("f");
    EXPECT_EQ(lines_of(dir.read("_xlk/f"))[0], std::to_string(::getpid()));
    EXPECT_FALSE(current_buffer->has_mode(MODE_VIEW));
    EXPECT_EQ(lock_count(), 1);
}

// A lock held by a live process, of this host or another (never stale there):
// the question names the owner; no views the file, yes edits it and leaves
// the other's lock alone.
TEST_F(Locks, ALiveLockIsAskedAbout) {
    struct Case {
        std::string host;
        const char* answer;
        bool view;
    } cases[] = {{host_name(), "n", true}, {host_name(), "y", false}, {"elsewhere", "n", true}};
    for (const Case& c : cases) {
        dir.write("f", "text\n");
        // Process 1 always lives; a dead one of another host is alive for all we know.
        std::string pid = c.host == "elsewhere" ? std::to_string(dead_pid()) : "1";
        std::string held = pid + "\nann\n" + c.host + "\nMon Jan  1 00:00:00 2024\n";
        plant_lock("f", held);
        // View mode set by a refused case would otherwise still be on in the next one, where "y"
        // must leave it off.
        ed.set_text("");
        current_buffer->modes = 0;
        // The answer is queued before the call, since lock_check reads it before returning.
        ed.terminal().type(c.answer);
        EXPECT_EQ(lock_check(dir.file("f")), c.view ? ABORT : TRUE);
        std::string question =
            "File in use by ann@" + c.host + " at Mon Jan  1 00:00:00 2024, overide? [y/n]? ";
        // Only the first 60 characters are compared, so the end of a long question does not
        // matter. With "elsewhere" the text up to the date takes 32 and the date 24, so the
        // comparison ends at ", ov".
        EXPECT_NE(ed.terminal().row_text(23).find(question.substr(0, 60)), std::string::npos)
            << ed.terminal().row_text(23);
        // The first answer is used up, and the lock is still not ours, so reading the file asks
        // again. The read succeeds either way; a refusal shows only as view mode.
        ed.terminal().type(c.answer);
        EXPECT_EQ(read_in(dir.file("f"), true), TRUE);
        EXPECT_EQ(current_buffer->has_mode(MODE_VIEW), c.view) << c.host << c.answer;
        EXPECT_EQ(dir.read("_xlk/f"), held);
        EXPECT_EQ(lock_count(), 0);
    }
}

// Names in any script stay whole in the lock file and in the question; only
// control characters and bytes that are not text become '?', and a field cut
// to its length never ends inside a character.
TEST_F(Locks, OwnerNamesKeepTheirCharacters) {
    struct Env {
        const char* name;
        std::optional<std::string> old;
    } saved[] = {{"USER", std::nullopt}, {"HOST", std::nullopt}};
    for (Env& e : saved)
        if (const char* v = std::getenv(e.name)) e.old = v;
    const std::string long_name = std::string(126, 'a') + "\xc5\x81";
    struct Case {
        std::string given, kept;
    } cases[] = {
        // Ł (C5 81), ó, ź and ю: bytes of 0x80 to 0x9F inside characters.
        {"\xc5\x81\xc3\xb3"
         "d\xc5\xba-\xd1\x8e",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba-\xd1\x8e"},
        {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\x88", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\x88"},
        {"a\x1b]52;c;x\x07"
         "b\xc2\x9b"
         "6n\xff"
         "z",
         "a?]52;c;x?b?6n?z"},
        {long_name, std::string(126, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        setenv("USER", c.given.c_str(), 1);
        setenv("HOST", ("h-" + c.given).c_str(), 1);
        dir.write("f", "text\n");
        std::filesystem::remove_all(dir.file("_xlk"));
        ASSERT_EQ(take_lock(dir.file("f")), "");
        std::vector<std::string> lines = lines_of(dir.read("_xlk/f"));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], c.kept);
        EXPECT_EQ(lines[2],
                  ("h-" + c.given).size() > 127 ? "h-" + std::string(125, 'a') : "h-" + c.kept);
        // Held by a live process of another host, the lock names its owner.
        dir.write("_xlk/f", "1\n" + c.given + "\nelsewhere\nMon Jan  1 00:00:00 2024\n");
        EXPECT_EQ(take_lock(dir.file("f")),
                  (c.kept + "@elsewhere at Mon Jan  1 00:00:00 2024").substr(0, 127));
    }
    for (Env& e : saved) {
        if (e.old)
            setenv(e.name, e.old->c_str(), 1);
        else
            unsetenv(e.name);
    }
}

// Only a file of text is locked: a pipe or a device gets no lock directory
// beside it, and is read as if locked.
TEST_F(Locks, OnlyRegularFilesAreLocked) {
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("sub"));
    // A pipe stands for /dev/null and its like, which only root could lock.
    for (const std::string& name : {dir.file("pipe"), dir.file("sub")}) {
        EXPECT_EQ(lock_check(name), TRUE) << name;
        EXPECT_EQ(lock_count(), 0) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("_xlk")));
    // A file not made yet is locked as any other.
    EXPECT_EQ(lock_check(dir.file("new")), TRUE);
    EXPECT_EQ(lock_count(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("_xlk/new")));
}

// Whatever is found where the lock belongs, the editor neither crashes nor
// follows it: a planted link, a lock directory that is a file, a lock file
// of junk or of a gigabyte, a lock without its fields.
TEST_F(Locks, WhatIsFoundInTheLocksPlaceIsNeverTrusted) {
    struct Case {
        const char* what;
        // Lambdas that capture nothing convert to plain function pointers, so the directory has to
        // come in as an argument.
        void (*plant)(const TempDir& dir);
        const char* message;  // the start of the message; empty when a question is asked
    } cases[] = {
        {"a link as the lock file",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("_xlk"));
             // The link's target does not exist. Creating the lock through the link would make it
             // appear, which is checked after the call.
             std::filesystem::create_symlink(d.file("victim"), d.file("_xlk/f"));
         },
         "LOCK ERROR -- Can not read lock file - "},
        {"a link as the lock directory",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("elsewhere"));
             std::filesystem::create_directory_symlink(d.file("elsewhere"), d.file("_xlk"));
         },
         "LOCK ERROR -- Can not open lock file - "},
        {"a file as the lock directory", [](const TempDir& d) { d.write("_xlk", "x"); },
         "LOCK ERROR -- Can not open lock file - Not a directory"},
        {"junk",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("_xlk"));
             std::string junk;
             // As 37 is odd, each run of 256 bytes holds every byte value once, so nulls and
             // newlines turn up throughout, starting with a null.
             for (int i = 0; i < 5000; ++i) junk += static_cast<char>(i * 37);
             d.write("_xlk/f", junk);
         },
         ""},
        {"a gigabyte",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("_xlk"));
             d.write("_xlk/f", "");
             // Growing the file adds zero bytes, which most file systems store as a hole, so the
             // case costs little disk space.
             std::filesystem::resize_file(d.file("_xlk/f"), 1ull << 30);
         },
         ""},
        {"no fields",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("_xlk"));
             d.write("_xlk/f", "");
         },
         ""},
    };
    for (const Case& c : cases) {
        // The last case may have left a directory, a file or a link here. remove_all handles each,
        // removes a link without touching its target, and accepts a missing path.
        std::filesystem::remove_all(dir.file("_xlk"));
        std::filesystem::remove_all(dir.file("elsewhere"));
        dir.write("f", "text\n");
        c.plant(dir);
        ed.set_text("");
        current_buffer->modes = 0;
        ed.terminal().type("n");
        EXPECT_EQ(lock_check(dir.file("f")), ABORT) << c.what;
        if (*c.message != '\0') {
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix and leaves the system's error text open.
            EXPECT_EQ(ed.message().rfind(c.message, 0), 0u) << c.what << ": " << ed.message();
        } else {
            EXPECT_NE(ed.terminal().row_text(23).find("File in use by "), std::string::npos)
                << c.what << ": " << ed.terminal().row_text(23);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("victim"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/f"))) << c.what;
        EXPECT_EQ(lock_count(), 0);
        ed.terminal().type("");
    }
    // A lock of unknown owner says so.
    std::filesystem::remove_all(dir.file("_xlk"));
    plant_lock("f", "not a number\n");
    // take_lock returns the owner's description instead of asking; an empty string means the lock
    // was obtained.
    EXPECT_EQ(take_lock(dir.file("f")), "an unknown owner");
}

TEST_F(Locks, WhereNoLockCanBeMadeTheFileIsViewed) {
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {dir.file("no/such/f"), "LOCK ERROR -- Path not found - No such file or directory"},
        {dir.write("plain", "x") + "/f", "LOCK ERROR -- Illegal Path - Not a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lock_check(c.name), ABORT) << c.name;
        EXPECT_EQ(ed.message(), c.message);
    }
}

// As a user who may not write the directory (root may write anything).
TEST_F(Locks, AReadOnlyDirectoryGivesViewMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    std::filesystem::create_directory(dir.file("ro"));
    dir.write("ro/f", "text\n");
    ::chmod(dir.file("ro").c_str(), 0555);
    ::chmod(dir.path.c_str(), 0755);
    static std::string name;
    name = dir.file("ro/f");
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Status
        // 99 tells this failure from a wrong result, which gives 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        bool refused = lock_check(name) == ABORT;
        // A failed expectation in the child would not reach the parent, so the findings are folded
        // into the exit status.
        bool said = last_message == "LOCK ERROR -- Permission Denied - Permission denied";
        ::_exit(refused && said ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ro/_xlk")));
}

TEST_F(Locks, TheTableHoldsAtMost256Locks) {
    // The files themselves are never created: a lock needs only the directory.
    for (int i = 0; i < MAX_LOCKS; ++i)
        ASSERT_EQ(lock_check(dir.file("f" + std::to_string(i))), TRUE) << i;
    EXPECT_EQ(lock_check(dir.file("one more")), ABORT);
    EXPECT_EQ(ed.message(), "LOCK ERROR: Lock table full");
    EXPECT_FALSE(std::filesystem::exists(lock_file("one more")));
    EXPECT_EQ(release_locks(), TRUE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("_xlk")));
}

// Two editors starting at the same moment: exactly one gets the lock, with or
// without a stale lock to take over first.
TEST_F(Locks, OfTwoRacingProcessesExactlyOneGetsTheLock) {
    // Who wins depends on scheduling, so each variant runs 20 times from a clean directory.
    for (bool stale : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            std::filesystem::remove_all(dir.file("_xlk"));
            if (stale)
                plant_lock("f", std::to_string(dead_pid()) + "\nx\n" + host_name() + "\nt\n");
            // go starts both at once; each reports on result and then stays
            // alive, as an editor would, until hold closes.
            int go[2], result[2], hold[2];
            ASSERT_EQ(::pipe(go), 0);
            ASSERT_EQ(::pipe(result), 0);
            ASSERT_EQ(::pipe(hold), 0);
            pid_t pids[2];
            for (pid_t& pid : pids) {
                pid = ::fork();
                if (pid == 0) {
                    char c;
                    ::close(go[1]);
                    ::close(hold[1]);
                    // Nothing is ever written to go. The read returns 0 once every write end is
                    // closed, which is why each child first closes its own copies.
                    if (::read(go[0], &c, 1) != 0) ::_exit(3);
                    c = take_lock(dir.file("f")).empty() ? 'w' : 'l';
                    if (::write(result[1], &c, 1) != 1) ::_exit(3);
                    // A winner that ended early would leave a dead pid in the lock, and the slower
                    // child could rightly take it over, giving two winners.
                    while (::read(hold[0], &c, 1) > 0) {
                    }
                    ::_exit(0);
                }
            }
            ::close(go[0]);
            ::close(hold[0]);
            ::close(result[1]);
            ::close(go[1]);  // both start now
            int winners = 0;
            char c;
            for (int i = 0; i < 2; ++i) {
                // The parent has closed its write end, so if the children die without reporting,
                // this read returns 0 and fails instead of hanging.
                ASSERT_EQ(::read(result[0], &c, 1), 1);
                winners += c == 'w';
            }
            ::close(result[0]);
            ::close(hold[1]);
            // Waiting works only after hold is closed, as the children block on it until then.
            for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
            EXPECT_EQ(winners, 1) << (stale ? "stale " : "") << round;
            // The children end without releasing, so the file still names the winner; in the stale
            // rounds this also shows that the dead pid was replaced.
            std::string holder = lines_of(dir.read("_xlk/f"))[0];
            EXPECT_TRUE(holder == std::to_string(pids[0]) || holder == std::to_string(pids[1]));
        }
    }
}

}  // namespace
}  // namespace kelva
