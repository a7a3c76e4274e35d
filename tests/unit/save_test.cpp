#include "files/save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/message.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "files/locks.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/records.h"

#include "quiet_regex.h"

namespace kelva {
namespace {

struct stat stat_of(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
    return st;
}

// The text to save: a buffer marked changed, as after editing.
void edit(TestEditor& ed, const std::string& file, const std::string& text) {
    ed.set_text(text);
    current_buffer->file_name = file;
    current_buffer->disk = FileStamp{};
    current_buffer->flags |= BUF_CHANGED;
}

// Runs fn as a user without privileges (in a child process when the tests run
// as root, who may write anything) and gives back what it returned.
int as_ordinary_user(const std::filesystem::path& dir, int (*fn)()) {
    if (::geteuid() != 0) return fn();
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SafeSave : public testing::Test {
protected:
    TestEditor ed;
    TempDir dir;
};

TEST_F(SafeSave, KeepsPermissionBitsAndOwner) {
    std::string name = dir.write("notes.txt", "old\n");
    ::chmod(name.c_str(), 0640);
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(name.c_str(), 4321, 4322), 0);
    }
    ino_t old_inode = stat_of(name).st_ino;

    edit(ed, name, "new|");
    ed.keys("^X^S");
    EXPECT_EQ(dir.read("notes.txt"), "new\n");
    struct stat st = stat_of(name);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    // A new file took the old one's place.
    EXPECT_NE(st.st_ino, old_inode);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(SafeSave, AReadOnlyFileIsNotReplaced) {
    static std::string name;
    name = dir.write("ro.txt", "old\n");
    ::chmod(name.c_str(), 0444);
    edit(ed, name, "new|");
    // Refused with the name and the reason.
    EXPECT_EQ(as_ordinary_user(dir.path,
                               []() -> int {
                                   return write_out(name, "w") == FALSE &&
                                          last_message == "%Cannot open " + name +
                                                              " for writing: Permission denied";
                               }),
              1);
    EXPECT_EQ(dir.read("ro.txt"), "old\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"ro.txt"});
}

// Root may write any file, and is asked before one that says it is read-only.
TEST_F(SafeSave, RootIsAskedBeforeWritingAReadOnlyFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may write a read-only file";
    struct Case {
        std::string answer;
        std::string text_after;
        std::string message;
    } cases[] = {
        {"n", "old\n", "[Not written]"},
        {"y", "new\n", "[Wrote 1 line]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string name = dir.write("ro.txt", "old\n");
        ::chmod(name.c_str(), 0444);
        edit(ed, name, "new|");
        ed.keys("^X^S " + c.answer);
        EXPECT_EQ(dir.read("ro.txt"), c.text_after);
        EXPECT_EQ(ed.message(), c.message);
        EXPECT_EQ(stat_of(name).st_mode & 07777, 0444u);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"ro.txt"});
    }
}

TEST_F(SafeSave, WritesThroughASymbolicLink) {
    std::filesystem::create_directory(dir.file("real"));
    std::string target = dir.write("real/t.txt", "old\n");
    std::filesystem::create_symlink(target, dir.file("link"));
    edit(ed, dir.file("link"), "new|");
    ed.keys("^X^S");
    EXPECT_TRUE(S_ISLNK(stat_of(dir.file("link")).st_mode));
    EXPECT_EQ(dir.read("real/t.txt"), "new\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link", "real"}));
}

TEST_F(SafeSave, KeepsHardLinks) {
    std::string name = dir.write("a", "old\n");
    std::filesystem::create_hard_link(name, dir.file("b"));
    edit(ed, name, "new|");
    ed.keys("^X^S");
    EXPECT_EQ(dir.read("a"), "new\n");
    EXPECT_EQ(dir.read("b"), "new\n");
    EXPECT_EQ(stat_of(dir.file("a")).st_ino, stat_of(dir.file("b")).st_ino);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));
}

// Each step of a save failing in turn: the original keeps every byte, no
// temporary file stays behind, the buffer stays changed and the message says
// what failed.
TEST_F(SafeSave, AFailedStepLeavesTheOriginalAlone) {
    static FileStep failing;
    struct Case {
        FileStep step;
        std::string message;  // a regular expression
    } cases[] = {
        {STEP_CREATE,
         "%Cannot create a temporary file beside .*notes.txt: No space left on device"},
        {STEP_WRITE, "%Cannot write .*/notes.txt: No space left on device"},
        {STEP_SYNC, "%Cannot flush .*/notes.txt to disk: Input/output error"},
        {STEP_RENAME,
         "%Cannot rename .*/\\.notes\\.txt\\.kelva-save-[a-z0-9]{6} to .*notes.txt: "
         "Input/output error"},
    };
    std::string original(300'000, 'o');
    original += "\nlast\n";
    for (const Case& c : cases) {
        std::string name = dir.write("notes.txt", original);
        edit(ed, name, std::string(400'000, 'n') + "|");
        failing = c.step;
        file_fault = [](FileStep step) { return step == failing; };
        ed.keys("^X^S");
        file_fault = nullptr;
        EXPECT_TRUE(dir.read("notes.txt") == original) << c.message;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"notes.txt"}) << c.message;
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0) << c.message;
        EXPECT_TRUE(std::regex_match(ed.message(), std::regex(c.message))) << ed.message();
        EXPECT_EQ(write_out(name, "w"), TRUE);
    }
}

TEST_F(SafeSave, TheTemporaryFileIsBesideTheOriginal) {
    static std::vector<std::string> seen;
    static std::string directory;
    directory = dir.path.string();
    seen.clear();
    std::string name = dir.write("notes.txt", "old\n");
    // Just before the rename the directory holds the original and the new text.
    file_fault = [](FileStep step) {
        if (step == STEP_RENAME)
            for (const auto& e : std::filesystem::directory_iterator(directory))
                seen.push_back(e.path().filename().string());
        return false;
    };
    edit(ed, name, "new|");
    EXPECT_EQ(write_out(name, "w"), TRUE);
    file_fault = nullptr;
    ASSERT_EQ(seen.size(), 2u);
    std::sort(seen.begin(), seen.end());
    // Hidden, and saying what it is and whose.
    EXPECT_TRUE(std::regex_match(seen[0], std::regex("\\.notes\\.txt\\.kelva-save-[a-z0-9]{6}")))
        << seen[0];
    EXPECT_EQ(seen[1], "notes.txt");
}

// A rewrite in place that fails part way puts the old text back at once; when
// that fails too, the old text stays in its copy and opening the file later
// says where.
TEST_F(SafeSave, AFailedRewriteOfALinkedFileKeepsTheOldText) {
    static int writes;
    static bool every_later_write_fails;
    for (bool put_back_fails : {false, true}) {
        SCOPED_TRACE(put_back_fails);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        std::string name = dir.write("a", "old\n");
        std::filesystem::create_hard_link(name, dir.file("b"));
        edit(ed, name, std::string(FILE_BLOCK_SIZE * 2, 'n') + "|");
        writes = 0;
        every_later_write_fails = put_back_fails;
        // The copy of the old text is written, then the new text fails part way.
        file_fault = [](FileStep step) {
            if (step != STEP_WRITE) return false;
            ++writes;
            return every_later_write_fails ? writes > 2 : writes == 3;
        };
        EXPECT_EQ(write_out(name, "w"), FALSE);
        file_fault = nullptr;
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
        std::vector<std::string> names = dir.names();
        if (!put_back_fails) {
            EXPECT_EQ(dir.read("a"), "old\n");
            EXPECT_EQ(dir.read("b"), "old\n");
            EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(ed.message(),
                      "%Cannot write " + name + ": No space left on device; it keeps its old text");
            continue;
        }
        ASSERT_EQ(names.size(), 3u);
        std::string copy = names[0];
        EXPECT_TRUE(std::regex_match(copy, std::regex("\\.a\\.kelva-copy-[a-z0-9]{6}"))) << copy;
        EXPECT_EQ(dir.read(copy), "old\n");
        EXPECT_EQ(ed.message(), "%Cannot write " + name +
                                    ": No space left on device; its old text is in " +
                                    dir.file(copy));
        // Opening the file later says where its old text is.
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        EXPECT_EQ(read_in(name, false), TRUE);
        EXPECT_EQ(ed.message(),
                  "[A save that did not finish left the old text in " + dir.file(copy) + "]");
    }
}

// The look for a copy reads a directory once while it stays unchanged, and
// sees a copy made in it afterwards.
TEST_F(SafeSave, LeftoverCopiesAreSeenAfterTheDirectoryChanges) {
    std::string a = dir.write("a", "text\n");
    std::string b = dir.write("b", "text\n");
    // A directory last changed long ago: its listing is kept.
    const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path.c_str(), long_ago, 0), 0);
    EXPECT_EQ(leftover_copy(a), "");
    EXPECT_EQ(leftover_copy(b), "");
    std::string copy = dir.write(".b.kelva-copy-abc123", "old\n");
    EXPECT_EQ(leftover_copy(b), copy);
    EXPECT_EQ(leftover_copy(a), "");
    // Changed within the same second as it is read: never kept.
    std::filesystem::remove(copy);
    EXPECT_EQ(leftover_copy(b), "");
    copy = dir.write(".a.kelva-copy-xyz789", "old\n");
    EXPECT_EQ(leftover_copy(a), copy);
}

TEST_F(SafeSave, WritesWithoutATemporaryFileAreReportedToo) {
    static int writes;
    struct Case {
        bool exists;
        const char* mode;
        bool safe;
    } cases[] = {{false, "w", true}, {true, "a", true}, {true, "w", false}};
    for (const Case& c : cases) {
        std::filesystem::remove(dir.file("f"));
        if (c.exists) dir.write("f", "old\n");
        ssave = c.safe;
        edit(ed, dir.file("f"), std::string(FILE_BLOCK_SIZE * 2, 'n') + "|");
        writes = 0;
        file_fault = [](FileStep step) { return step == STEP_WRITE && ++writes > 1; };
        ed.keys(std::string(c.mode[0] == 'a' ? "^X^A " : "^X^W ") + dir.file("f") + " RET");
        file_fault = nullptr;
        EXPECT_EQ(ed.message(), "%Cannot write " + dir.file("f") + ": No space left on device")
            << c.exists << c.mode << c.safe;
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"f"});
    }
}

// Real failures of the system, not injected ones: the message names the file
// and says why.
TEST_F(SafeSave, AFailedWriteNamesTheFileAndTheReason) {
    static std::string target;
    struct Case {
        const char* what;
        std::string file;
        long size_limit;  // bytes a process may write to a file, or -1
        std::string reason;
    } cases[] = {
        {"a full device", "/dev/full", -1, "No space left on device"},
        {"a file too large", dir.file("big"), 4096, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (::access(c.file.c_str(), F_OK) != 0 && c.size_limit < 0) {
            std::cout << c.what << ": " << c.file << " is not on this machine\n";
            continue;
        }
        target = c.file;
        edit(ed, dir.file("text"), std::string(FILE_BLOCK_SIZE * 2, 'n') + "|");
        TempDir out;
        static std::string out_file;
        out_file = out.file("message");
        pid_t pid = ::fork();
        if (pid == 0) {
            if (c.size_limit >= 0) {
                rlimit limit{static_cast<rlim_t>(c.size_limit), static_cast<rlim_t>(c.size_limit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                ::signal(SIGXFSZ, SIG_IGN);
            }
            int status = write_out(target, "w");
            std::ofstream(out_file) << last_message;
            ::_exit(status);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), FALSE);
        EXPECT_EQ(out.read("message"), "%Cannot write " + c.file + ": " + c.reason);
    }
}

// A real full disk: a small file system of its own, when one can be mounted.
TEST_F(SafeSave, AFullDiskLeavesTheOriginalAlone) {
    std::string mount_point = dir.file("small");
    std::filesystem::create_directory(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    std::string name = mount_point + "/notes.txt";
    std::ofstream(name) << std::string(20'000, 'o');
    std::string before = dir.read("small/notes.txt");
    edit(ed, name, std::string(100'000, 'n') + "|");
    ed.keys("^X^S");
    std::string after = dir.read("small/notes.txt");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(mount_point))
        left.push_back(e.path().filename().string());
    ::umount(mount_point.c_str());
    EXPECT_EQ(after, before);
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ed.message(), "%Cannot write " + name + ": No space left on device");
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
}

// A file with several links on a nearly full disk: the rewrite in place
// reserves the new size first, so the disk being full changes nothing.
TEST_F(SafeSave, AFullDiskCannotTearALinkedFile) {
    std::string mount_point = dir.file("small");
    std::filesystem::create_directory(mount_point);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    std::string name = mount_point + "/linked";
    std::string old(20'000, 'o');
    std::ofstream(name) << old;
    std::filesystem::create_hard_link(name, mount_point + "/other");
    edit(ed, name, std::string(100'000, 'n') + "|");
    ed.keys("^X^S");
    std::string after = dir.read("small/linked");
    std::string other = dir.read("small/other");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(mount_point))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    ::umount(mount_point.c_str());
    EXPECT_TRUE(after == old);
    EXPECT_TRUE(other == old);
    EXPECT_EQ(left, (std::vector<std::string>{"linked", "other"}));
    EXPECT_EQ(ed.message(),
              "%Cannot save " + name + ": No space left on device; nothing was changed");
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
}

// A rewrite in place cut off half way (as by kill -9): the copy of the old
// text is still there, and opening the file says where.
TEST_F(SafeSave, ARewriteCutOffLeavesTheOldTextInItsCopy) {
    std::string name = dir.write("a", "old text\n");
    std::filesystem::create_hard_link(name, dir.file("b"));
    edit(ed, name, std::string(FILE_BLOCK_SIZE * 2, 'n') + "|");
    pid_t pid = ::fork();
    if (pid == 0) {
        static int writes = 0;
        // The copy takes one write; the rewrite dies in its second.
        file_fault = [](FileStep step) {
            if (step == STEP_WRITE && ++writes == 3) ::raise(SIGKILL);
            return false;
        };
        write_out(name, "w");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> names = dir.names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(dir.read(names[0]), "old text\n");
    current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    EXPECT_EQ(read_in(name, false), TRUE);
    EXPECT_EQ(ed.message(),
              "[A save that did not finish left the old text in " + dir.file(names[0]) + "]");
}

// A save killed at each point where it leaves something behind, then the
// file opened for editing: what keeps nothing is removed unasked, a file
// that may be torn is offered its old text back, and an unfinished new text
// is offered for removal. Whatever the answer, the file ends up whole (old
// or new text) or the old text is still beside it.
TEST_F(SafeSave, TheNextOpenSettlesASaveThatWasKilled) {
    static int kill_at;  // the count of the step at which the save dies
    static FileStep kill_step;
    struct Case {
        const char* what;
        bool linked;  // rewritten in place rather than replaced
        FileStep step;
        int at;
        std::string answer;   // empty: nothing is asked
        bool others_lock;     // another editor, alive, holds the lock (and is overridden)
        bool old_text_after;  // the file holds its old text (else it is torn)
        std::string left;     // the mark of the leftover that stays, or empty
        std::string message;  // a regular expression
    } cases[] = {
        {"while its old text was copied", true, STEP_WRITE, 2, "", false, true, "",
         "\\[Read 2 lines\\]"},
        {"while it rewrote the file: the old text put back", true, STEP_WRITE, 6, "y", false, true,
         "", "\\[The old text of .*/a is back\\]"},
        {"while it rewrote the file: left as it is", true, STEP_WRITE, 6, "n", false, false,
         ".kelva-copy-",
         "\\[A save that did not finish left the old text in .*/\\.a\\.kelva-copy-[a-z0-9]{6}\\]"},
        // That editor may be saving it now: nothing is touched or asked.
        {"while it rewrote the file, now another's", true, STEP_WRITE, 6, "", true, false,
         ".kelva-copy-",
         "\\[A save that did not finish left the old text in .*/\\.a\\.kelva-copy-[a-z0-9]{6}\\]"},
        {"before its new file had any text", false, STEP_WRITE, 1, "", false, true, "",
         "\\[Read 2 lines\\]"},
        {"while it wrote its new file: removed", false, STEP_WRITE, 2, "y", false, true, "",
         "\\[Removed .*/\\.a\\.kelva-save-[a-z0-9]{6}\\]"},
        {"while it wrote its new file: kept", false, STEP_WRITE, 2, "n", false, true,
         ".kelva-save-",
         "\\[A save that did not finish left a new text in .*/\\.a\\.kelva-save-[a-z0-9]{6}\\]"},
    };
    // Over one block of the copy, so that a copy can be cut off.
    std::string old = std::string(200'000, 'o') + "\nend\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        std::string name = dir.write("a", old);
        const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), long_ago, 0), 0);
        if (c.linked) std::filesystem::create_hard_link(name, dir.file("b"));
        edit(ed, name, std::string(FILE_BLOCK_SIZE * 2, 'n') + "|");
        kill_step = c.step;
        kill_at = c.at;
        pid_t pid = ::fork();
        if (pid == 0) {
            static int steps = 0;
            file_fault = [](FileStep step) {
                if (step == kill_step && ++steps == kill_at) ::raise(SIGKILL);
                return false;
            };
            write_out(name, "w");
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::string torn = dir.read("a");
        ASSERT_TRUE(c.linked || torn == old);

        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        if (c.others_lock) {
            // Process 1 always lives.
            char host[257] = {};
            ::gethostname(host, sizeof host - 1);
            dir.write("_xlk/a", "1\nann\n" + std::string(host) + "\nMon Jan  1 00:00:00 2024\n");
            ed.terminal().type("y");
        }
        ed.terminal().type(c.answer);
        EXPECT_EQ(read_in(name, true), TRUE);
        EXPECT_TRUE(std::regex_match(ed.message(), std::regex(c.message))) << ed.message();
        std::string now = dir.read("a");
        if (c.old_text_after) {
            EXPECT_TRUE(now == old);
            // With the time it had, so the file is the one its changes started from.
            EXPECT_EQ(stat_of(name).st_mtim.tv_sec, 1000000000);
        } else {
            EXPECT_TRUE(now == torn);
        }
        if (c.linked) {
            EXPECT_EQ(stat_of(name).st_ino, stat_of(dir.file("b")).st_ino);
        }
        std::vector<std::string> left;
        for (const std::string& n : dir.names())
            if (n != "a" && n != "b" && n != "_xlk") left.push_back(n);
        if (c.left.empty()) {
            EXPECT_TRUE(left.empty()) << left[0];
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_NE(left[0].find(c.left), std::string::npos) << left[0];
        }
        release_locks();
    }
}

// Saves as a user without privileges, of a file that belongs to someone else
// but that the user may write. The child reports the message and its status
// in files of its own home.
struct OrdinaryUserSave {
    std::string home;
    std::string message;
    int status = -1;
};

OrdinaryUserSave save_as_ordinary_user(const TempDir& dir, const std::string& name,
                                       bool (*fault)(FileStep) = nullptr) {
    OrdinaryUserSave out;
    out.home = dir.file("home");
    std::filesystem::create_directory(out.home);
    ::chown(out.home.c_str(), 65534, 65534);
    static std::string file;
    file = name;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        ::setenv("HOME", out.home.c_str(), 1);
        file_fault = fault;
        int status = write_out(file, "w");
        std::ofstream(out.home + "/message") << last_message;
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out.home + "/message");
    std::getline(in, out.message);
    return out;
}

// The extended attributes of a file, its ACL among them, by name.
std::map<std::string, std::string> attributes_of(const std::string& name) {
    std::map<std::string, std::string> out;
    char names[4096];
    ssize_t n = ::llistxattr(name.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t k = ::lgetxattr(name.c_str(), names + at, value, sizeof value);
        if (k >= 0) out[names + at] = std::string(value, static_cast<std::size_t>(k));
    }
    return out;
}

// An ACL as the system stores it: the owner rw, user 1234 rw, the group r,
// the mask rw, others r.
std::string acl_with_a_named_user() {
    auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string e(8, '\0');
        std::memcpy(e.data(), &tag, 2);
        std::memcpy(e.data() + 2, &perm, 2);
        std::memcpy(e.data() + 4, &id, 4);
        return e;
    };
    std::uint32_t version = 2;
    std::string acl(reinterpret_cast<const char*>(&version), 4);
    acl += entry(0x01, 6, ~0u) + entry(0x02, 6, 1234) + entry(0x04, 4, ~0u) + entry(0x10, 6, ~0u) +
           entry(0x20, 4, ~0u);
    return acl;
}

// Every way a save replaces a file keeps what the file carries besides its
// text: its user attributes, its ACL, and its set-user-ID and set-group-ID
// bits, for root and for the file's owner.
TEST_F(SafeSave, KeepsAttributesAclAndSetIdBits) {
    struct Case {
        const char* what;
        bool ordinary_user;  // saved by its owner, not by root
        bool linked;         // a second link: rewritten in place
        bool refused;        // the new file cannot be given the attributes
    } cases[] = {
        {"root, replaced", false, false, false},
        {"owner, replaced", true, false, false},
        {"owner, rewritten in place", true, true, false},
        {"attributes refused: rewritten in place", false, false, true},
    };
    bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("d"));
        std::filesystem::remove_all(dir.file("home"));
        std::filesystem::create_directory(dir.file("d"));
        std::string name = dir.write("d/f", "old\n");
        if (c.linked) std::filesystem::create_hard_link(name, dir.file("d/g"));
        uid_t owner = c.ordinary_user && root ? 65534 : ::geteuid();
        ::chown(dir.file("d").c_str(), owner, owner);
        ::chown(name.c_str(), owner, owner);
        ::chmod(dir.path.c_str(), 0755);
        ASSERT_EQ(::chmod(name.c_str(), 06755), 0);
        if (::setxattr(name.c_str(), "user.note", "keep", 4, 0) != 0)
            GTEST_SKIP() << "this file system has no user attributes: " << std::strerror(errno);
        std::string acl = acl_with_a_named_user();
        bool has_acl =
            ::setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        if (!has_acl) std::cout << "no ACLs on this file system: only user attributes checked\n";
        ASSERT_EQ(::chmod(name.c_str(), 06765), 0);  // the group bits are the ACL's mask
        std::map<std::string, std::string> before = attributes_of(name);
        ino_t inode = stat_of(name).st_ino;

        edit(ed, name, "new|");
        if (c.refused) file_fault = [](FileStep step) { return step == STEP_ATTRIBUTES; };
        int status = c.ordinary_user && root ? save_as_ordinary_user(dir, name).status
                                             : write_out(name, "w");
        file_fault = nullptr;
        EXPECT_EQ(status, TRUE);
        EXPECT_EQ(dir.read("d/f"), "new\n");
        struct stat st = stat_of(name);
        EXPECT_EQ(st.st_mode & 07777, 06765u);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(attributes_of(name), before);
        EXPECT_EQ(st.st_ino == inode, c.linked || c.refused);
    }
}

TEST_F(SafeSave, AnOrdinaryUserKeepsTheOwnerAndSavesWhereTheDirectoryRefuses) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ::chmod(dir.path.c_str(), 0755);
    struct Case {
        const char* what;
        mode_t directory_mode;
        uid_t directory_owner;
        bool copied_away;  // the copy goes to the private directory
    } cases[] = {
        // The user may write the directory, but cannot give a new file root's owner.
        {"own directory", 0755, 65534, false},
        {"read-only directory", 0755, 0, true},
        {"sticky directory", 01777, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("d"));
        std::filesystem::remove_all(dir.file("home"));
        std::filesystem::create_directory(dir.file("d"));
        std::string name = dir.write("d/f", "old\n");
        ::chmod(name.c_str(), 0666);
        ::chown(dir.file("d").c_str(), c.directory_owner, c.directory_owner);
        ::chmod(dir.file("d").c_str(), c.directory_mode);
        ino_t inode = stat_of(name).st_ino;
        edit(ed, name, "new|");

        OrdinaryUserSave saved = save_as_ordinary_user(dir, name);
        EXPECT_EQ(saved.status, TRUE) << saved.message;
        EXPECT_EQ(saved.message, "[Wrote 1 line]");
        EXPECT_EQ(dir.read("d/f"), "new\n");
        struct stat st = stat_of(name);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"d", "home"}));
        std::vector<std::string> in_d;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("d")))
            in_d.push_back(e.path().filename().string());
        EXPECT_EQ(in_d, std::vector<std::string>{"f"});

        // Cut off half way, the copy says where the old text is, and only
        // its owner may read it.
        static int writes;
        writes = 0;
        edit(ed, name, std::string(FILE_BLOCK_SIZE * 2, 'x') + "|");
        saved = save_as_ordinary_user(
            dir, name, [](FileStep step) { return step == STEP_WRITE && ++writes > 2; });
        EXPECT_EQ(saved.status, FALSE);
        std::string prefix =
            "%Cannot write " + name + ": No space left on device; its old text is in ";
        ASSERT_EQ(saved.message.rfind(prefix, 0), 0u) << saved.message;
        std::string copy = saved.message.substr(prefix.size());
        std::string private_dir = dir.file("home/.kelva-copies");
        EXPECT_EQ(copy.rfind(c.copied_away ? private_dir : dir.file("d"), 0), 0u) << copy;
        EXPECT_TRUE(
            std::regex_match(copy, std::regex(".*/\\.f\\.kelva-copy-[0-9a-f-]*[a-z0-9]{6}")))
            << copy;
        EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms(0600));
        if (c.copied_away) {
            EXPECT_EQ(std::filesystem::status(private_dir).permissions(),
                      std::filesystem::perms(0700));
            EXPECT_EQ(stat_of(private_dir).st_uid, 65534u);
        }
        std::ifstream in(copy);
        std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, "new\n");
        // Opening the file later finds it there too.
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        const char* home = std::getenv("HOME");
        std::optional<std::string> saved_home;
        if (home != nullptr) saved_home = home;
        ::setenv("HOME", dir.file("home").c_str(), 1);
        EXPECT_EQ(read_in(name, false), TRUE);
        EXPECT_EQ(ed.message(), "[A save that did not finish left the old text in " + copy + "]");
        if (saved_home)
            ::setenv("HOME", saved_home->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace kelva
