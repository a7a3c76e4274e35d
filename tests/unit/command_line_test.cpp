#include "program/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/search.h"
#include "core/command_loop.h"
#include "files/cipher.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "harness/editor.h"
#include "macro/variables.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

class CommandLine : public testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/kelva-command-line-XXXXXX";
        dir = ::mkdtemp(name);
        std::string ten;
        for (int i = 1; i <= 12; ++i) ten += "line " + std::to_string(i) + "\n";
        std::ofstream(dir / "ten.txt") << ten;
        std::ofstream(dir / "b.c") << "int b;\n";
        // Start-up files are looked for in HOME and on PATH: only the test's own.
        for (auto& [name, old] : saved_env) {
            // The value is copied because setenv may invalidate the pointer from getenv. No value
            // means the variable was not set, which differs from set but empty.
            const char* v = std::getenv(name);
            old = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
        }
        setenv("HOME", (dir / "home").c_str(), 1);
        std::filesystem::create_directory(dir / "home");
        // The bin directory does not exist yet; a test that wants a start-up file on PATH creates
        // it.
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, old] : saved_env) {
            if (old)
                setenv(name, old->c_str(), 1);
            else
                unsetenv(name);
        }
        std::filesystem::remove_all(dir);
    }
    // SetUp and TearDown both walk this list, so a further variable a test changes needs only an
    // entry here to be saved and restored.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_env = {
        {"HOME", std::nullopt}, {"PATH", std::nullopt}};
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Runs the command line on a fresh editor's state.
    void run(TestEditor&, std::vector<std::string> args) {
        // The program's name takes index 0, so the arguments under test start at index 1.
        std::vector<const char*> argv{"kelva"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        process_command_line(static_cast<int>(argv.size()), argv.data());
    }
};

// Gives the names in the order of buffer_list, which the tests compare too: b.c comes before
// ten.txt even when ten.txt was named first.
std::vector<std::string> visible_buffers() {
    std::vector<std::string> out;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if ((b->flags & BUF_INVISIBLE) == 0) out.push_back(b->name.str());
    return out;
}

TEST_F(CommandLine, NoArgumentsLeaveTheEmptyMainBuffer) {
    TestEditor ed;
    // A leftover value, to show that a run without arguments still clears it.
    lterm = "x";
    run(ed, {});
    EXPECT_EQ(visible_buffers(), std::vector<std::string>{"main"});
    EXPECT_EQ(ed.text(), "|");
    EXPECT_TRUE(lterm.empty());
}

TEST_F(CommandLine, TheFirstFileIsReadAndTheOthersWhenShown) {
    TestEditor ed;
    run(ed, {file("ten.txt"), file("b.c")});
    EXPECT_EQ(visible_buffers(), (std::vector<std::string>{"b.c", "ten.txt"}));
    EXPECT_EQ(current_buffer->name.view(), "ten.txt");
    EXPECT_EQ(ed.message(), "[Read 12 lines]");
    Buffer* b = find_buffer("b.c", false, 0);
    // The second file has a buffer and a file name, but its text is not read until the buffer is
    // shown.
    EXPECT_EQ(b->active, 0);
    EXPECT_EQ(b->file_name.view(), file("b.c"));
    ed.keys("^XX");
    EXPECT_EQ(ed.text(), "|int b;\n");
    EXPECT_EQ(b->active, 1);
}

TEST_F(CommandLine, SameNamesAreMadeUnique) {
    std::filesystem::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "b.c") << "other\n";
    std::ofstream(dir / "main") << "named main\n";
    TestEditor ed;
    run(ed, {file("main"), file("b.c"), file("sub/b.c")});
    // The file named main meets the buffer main that is already there and becomes main0; the
    // second b.c becomes b.c0. The original empty main is gone once the first file is read.
    EXPECT_EQ(visible_buffers(), (std::vector<std::string>{"b.c", "b.c0", "main0"}));
    EXPECT_EQ(find_buffer("b.c0", false, 0)->file_name.view(), file("sub/b.c"));
    EXPECT_EQ(ed.text(), "|named main\n");
}

TEST_F(CommandLine, AFileNamedTwiceIsOneBuffer) {
    std::filesystem::create_symlink("ten.txt", dir / "link.txt");
    TestEditor ed;
    run(ed, {file("ten.txt"), file("./ten.txt"), file("link.txt"), file("new"), file("./new"),
             file("../") + dir.filename().string() + "/new", file("b.c")});
    EXPECT_EQ(visible_buffers(), (std::vector<std::string>{"b.c", "new", "ten.txt"}));
    EXPECT_EQ(ed.text(),
              "|line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline "
              "9\nline 10\nline 11\nline 12\n");
}

TEST_F(CommandLine, ViewModeForTheFilesThatFollow) {
    TestEditor ed;
    // Each option holds until the next one: -v covers ten.txt, -C ends it for b.c, and -V starts
    // it again for c, which does not even exist.
    run(ed, {"-v", file("ten.txt"), "-C", file("b.c"), "-V", file("c")});
    EXPECT_TRUE(find_buffer("ten.txt", false, 0)->has_mode(MODE_VIEW));
    EXPECT_FALSE(find_buffer("b.c", false, 0)->has_mode(MODE_VIEW));
    EXPECT_TRUE(find_buffer("c", false, 0)->has_mode(MODE_VIEW));
}

TEST_F(CommandLine, StartingLineAndPosition) {
    struct Case {
        std::vector<std::string> args;
        std::string line;  // the point's line
        int offset;
        std::string message;
    } cases[] = {
        {{"+10", "FILE"}, "line 10", 0, "[Read 12 lines]"},
        {{"-g10", "FILE"}, "line 10", 0, "[Read 12 lines]"},
        {{"-G3", "-p5", "FILE"}, "line 3", 4, "[Read 12 lines]"},
        {{"-p5", "FILE"}, "line 1", 4, "[Read 12 lines]"},
        {{"-p8", "FILE"}, "line 2", 0, "[Read 12 lines]"},
        {{"-g0", "FILE"}, "line 1", 0, "[Bogus goto argument]"},
        {{"-gx", "FILE"}, "line 1", 0, "[Bogus goto argument]"},
        {{"-p0", "FILE"}, "line 1", 0, "[Bogus goto argument]"},
        {{"-p-2147483648", "FILE"}, "line 1", 0, "[Bogus goto argument]"},
    };
    for (const Case& c : cases) {
        TestEditor ed;
        std::vector<std::string> args = c.args;
        // The path goes into a copy, so c.args still prints FILE in a failure message.
        for (std::string& a : args)
            if (a == "FILE") a = file("ten.txt");
        run(ed, args);
        std::string at(current_window->point_line->text(),
                       static_cast<std::size_t>(current_window->point_line->used));
        EXPECT_EQ(at, c.line) << testing::PrintToString(c.args);
        EXPECT_EQ(current_window->point_offset, c.offset) << testing::PrintToString(c.args);
        EXPECT_EQ(ed.message(), c.message) << testing::PrintToString(c.args);
    }
}

TEST_F(CommandLine, RestrictedModeAndOtherOptions) {
    TestEditor ed;
    // Neither -x, the lone - nor -e becomes a file name: b.c is the only buffer left.
    run(ed, {"-r", "-x", "-", "-e", file("b.c")});
    EXPECT_TRUE(restricted_mode);
    EXPECT_EQ(visible_buffers(), std::vector<std::string>{"b.c"});
    ed.keys("^X^F");
    EXPECT_EQ(ed.message(), "[That command is RESTRICTED]");
}

TEST_F(CommandLine, VariablesSetBeforeTheFilesAreRead) {
    TestEditor ed;
    // The name is joined to the option and the value is the next argument. A $ name sets an editor
    // variable and a % name a user variable, read back below without its %.
    run(ed, {"-i$fillcol", "60", "-I%x", "a b", "-i$nosuch", file("b.c")});
    EXPECT_EQ(fillcol, 60);
    EXPECT_EQ(user_value("x"), "a b");
    // An unknown variable leaves its value to be a file name.
    EXPECT_EQ(visible_buffers(), std::vector<std::string>{"b.c"});
}

TEST_F(CommandLine, StartUpFiles) {
    std::ofstream(dir / "home" / ".kelvarc") << "set %from home\n";
    std::ofstream(dir / "mine.cmd") << "set %from mine\n";
    std::filesystem::create_directory(dir / "bin");
    std::ofstream(dir / "bin" / "error.cmd") << "set %from error\n";
    // Group and other permissions are removed whatever the umask, because a start-up file that
    // others can write to is not run.
    for (const auto& f : {dir / "home" / ".kelvarc", dir / "mine.cmd", dir / "bin" / "error.cmd"})
        std::filesystem::permissions(
            f, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Case {
        std::vector<std::string> args;
        const char* from;
    };
    // A name without an extension finds mine.cmd. When the file named after @ is missing, the one
    // in HOME does not run instead, and the unset variable reads as ERROR. With -e or -E the value
    // from error.cmd is the one that remains, even when an @ file is given.
    const Case cases[] = {
        {{}, "home"},
        {{"@" + file("mine.cmd")}, "mine"},
        {{"@" + file("mine")}, "mine"},
        {{"@" + file("none")}, "ERROR"},
        {{"-e"}, "error"},
        {{"-E", "@" + file("mine")}, "error"},
    };
    for (const Case& c : cases) {
        TestEditor ed;
        run(ed, c.args);
        EXPECT_EQ(user_value("from"), c.from) << testing::PrintToString(c.args);
    }
}

TEST_F(CommandLine, StartUpFilesThatOthersCanWriteDoNotRun) {
    std::filesystem::path rc = dir / "home" / ".kelvarc";
    std::ofstream(rc) << "set %ran yes\n";
    std::filesystem::permissions(
        rc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Only this added bit sets the file apart from one that would run.
    std::filesystem::permissions(rc, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    TestEditor ed;
    run(ed, {});
    EXPECT_EQ(user_value("ran"), "ERROR");
    // The start and the reason are compared separately, as the text between them is not fixed
    // here.
    EXPECT_EQ(ed.message().substr(0, 13), "[Not running ");
    EXPECT_NE(ed.message().find("others may write to it]"), std::string::npos);
}

TEST_F(CommandLine, AStartUpThatKeepsTheFirstFileUnreadStaysOnMain) {
    TestEditor ed;
    // Set by hand here, before the run, in place of a start-up file that would do it. The main
    // buffer must then stay current and still take on the global modes.
    gflags &= ~GFLAG_READ_FIRST;
    global_modes = MODE_WRAP;
    run(ed, {file("ten.txt")});
    EXPECT_EQ(current_buffer->name.view(), "main");
    EXPECT_TRUE(current_buffer->has_mode(MODE_WRAP));
    EXPECT_EQ(find_buffer("ten.txt", false, 0)->active, 0);
}

// -k gives every file named after it CRYPT mode and the key; the first is
// read with it at once.
TEST_F(CommandLine, AKeyForTheFilesThatFollow) {
    {
        TestEditor ed;
        cipher_fast_derivation = true;
        ed.set_text("enciphered text|");
        current_buffer->modes |= MODE_CRYPT;
        set_buffer_key(current_buffer, make_cipher_key("the key"));
        ASSERT_EQ(write_out(file("secret"), "w"), TRUE);
        // The mode comes off again, so that any CRYPT mode found below was set by -k.
        current_buffer->modes &= ~MODE_CRYPT;

        // All that follows the letter k is the key, space included. b.c comes before the option
        // and stays plain; other gets mode and key although no such file exists.
        run(ed, {file("b.c"), "-kthe key", file("secret"), file("other")});
        EXPECT_FALSE(find_buffer("b.c", false, 0)->has_mode(MODE_CRYPT));
        for (const char* name : {"secret", "other"}) {
            Buffer* b = find_buffer(name, false, 0);
            EXPECT_TRUE(b->has_mode(MODE_CRYPT)) << name;
            EXPECT_NE(b->crypt_key, nullptr) << name;
        }
        // Not being the first file, secret is read only now; its text appears without a prompt
        // because the key was kept with the buffer.
        ed.keys("^XB secret RET");
        EXPECT_EQ(ed.text(), "|enciphered text\n");
    }
    // Without a key, it is asked for when the file is read.
    TestEditor ed;
    cipher_fast_derivation = true;
    // Queued before the run, since the prompt appears while the first file is being read. SPC
    // gives the space in the key used above.
    ed.terminal().type("the SPC key RET");
    run(ed, {"-k", file("secret")});
    EXPECT_TRUE(current_buffer->has_mode(MODE_CRYPT));
    EXPECT_EQ(ed.text(), "|enciphered text\n") << ed.message();
}

TEST_F(CommandLine, AwkwardFileNames) {
    std::ofstream(dir / "with space") << "s\n";
    std::ofstream(dir / "\xc3\xa9") << "e\n";
    TestEditor ed;
    run(ed, {file("with space"), file("\xc3\xa9"), file("missing"), std::string(300, 'x')});
    // The name starting with byte 0xc3 comes after "with space", so names are ordered as unsigned
    // bytes. A missing file still gets a buffer.
    EXPECT_EQ(visible_buffers(), (std::vector<std::string>{"missing", "with space", "\xc3\xa9"}));
    EXPECT_EQ(ed.text(), "|s\n");
    // The name too long is refused, and said so.
    EXPECT_EQ(ed.message(), "%File name too long");
}

// The refusal of a name too long outlives the messages of the goto or the
// search that start-up does after it, until a key is pressed.
TEST_F(CommandLine, ANameTooLongIsSeenAfterTheStartUpMessages) {
    for (const char* option : {"-sxyz", "+999x"}) {
        SCOPED_TRACE(option);
        TestEditor ed;
        run(ed, {option, file("ten.txt"), std::string(300, 'x')});
        ed.keys("^F");
        EXPECT_EQ(ed.terminal().row_text(23), "%File name too long");
        ed.keys("^F");
        EXPECT_EQ(ed.terminal().row_text(23), "");
    }
}

TEST_F(CommandLine, SearchAtStartUp) {
    struct Case {
        std::vector<std::string> options;
        int line;  // 1-based
        int offset;
        const char* message;
    } cases[] = {
        {{"-s3"}, 3, 6, "[Read 12 lines]"},
        {{"-SLINE 1"}, 1, 6, "[Read 12 lines]"},
        {{"-sxyz"}, 1, 0, "Not found "},
        {{"-s3", "-g2"}, 1, 0, "[Can not search and goto at the same time!]"},
    };
    for (const Case& c : cases) {
        TestEditor ed;
        std::vector<std::string> args = c.options;
        args.push_back(file("ten.txt"));
        run(ed, args);
        EXPECT_EQ(line_number(current_buffer, current_window->point_line), c.line) << c.options[0];
        EXPECT_EQ(current_window->point_offset, c.offset) << c.options[0];
        EXPECT_EQ(ed.message(), c.message) << c.options[0];
    }
    TestEditor ed;
    run(ed, {"-s" + std::string(200, 'q')});
    // A longer search text is cut to its first 127 characters, not refused.
    EXPECT_EQ(search_text(), std::string(127, 'q'));
}

// Options are checked before the editor takes the terminal: one it does not
// know ends the program with status 2, its name escaped on standard error
// beside the usage, and nothing on standard output.
TEST(Options, UnknownOptionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;  // the first line on standard error
    } cases[] = {
        {{"-x", "f"}, 2, "kelva: unknown option -x"},
        {{"f", "-Q7"}, 2, "kelva: unknown option -Q7"},
        {{"-"}, 2, "kelva: unknown option -"},
        {{"-\x1b[6n"}, 2, "kelva: unknown option -^[[6n"},
        {{"--frob\x1b]52;c;QQ\x07"}, 2, "kelva: unknown option --frob^[]52;c;QQ^G"},
        // Every known letter in either case, and -i's value, which may look like an option.
        {{"-v", "-C", "-e", "-g10", "-P2", "-r", "-sx", "-kkey", "-i%n", "-x", "+3", "@s", "f"},
         -1,
         ""},
        {{"--", "-x"}, -1, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"kelva"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        SCOPED_TRACE(c.args.front());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = process_long_options(static_cast<int>(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, "");
        if (c.error.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, c.error + "\n" + usage_lines() + "Try kelva --help for more.\n");
        }
    }
}

}  // namespace
}  // namespace kelva
