#include "files/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/kill_commands.h"
#include "core/arguments.h"
#include "core/command_loop.h"
#include "display/display.h"
#include "files/file_commands.h"
#include "files/file_io.h"
#include "files/save.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "macro/command_lines.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"

namespace kelva {
namespace {

using namespace std::string_literals;

// Runs a command that prompts for a file name, with the name typed in full,
// then the keys after.
void command_on(TestEditor& ed, const std::string& keys, const std::string& name,
                const std::string& after = "") {
    // Typing only queues the keys; the call of ed.keys at the end is what runs the editor over the
    // whole queue, so the prompt finds the name already waiting.
    ed.terminal().type(keys);
    // The name goes in as raw bytes, so that a space or a caret in it is not taken for key
    // notation. The cast keeps bytes above 127 from turning negative where char is signed.
    for (char c : name) ed.terminal().type_raw(static_cast<unsigned char>(c));
    ed.keys("RET" + (after.empty() ? "" : " " + after));
}

// Each test makes its own editor; only one may exist at a time.
class FileCommands : public testing::Test {
protected:
    // As a member of the fixture it outlives the editors made inside a test body, so the files are
    // still there while an editor is taken down.
    TempDir dir;
};

// Takes a round trip through read_in and write_out for texts with mixed, missing or odd line ends,
// null bytes and broken UTF-8. A buffer must therefore remember the ending of a single line, and
// whether the last line had one at all.
TEST_F(FileCommands, FilesComeBackByteForByte) {
    TestEditor ed;
    std::string binary;
    // As 7919 is odd, its multiples modulo 256 run through all 256 byte values before they repeat:
    // 0, 239, 222 and so on. The 4096 bytes hold each value 16 times, carriage returns, line feeds
    // and nulls among them, in a scattered order.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
    struct Case {
        std::string bytes;
        std::string lterm;
        std::string written;  // what a save writes back; the bytes when empty
    } cases[] = {
        {"a\nb\n", "", ""},
        {"a\r\nb\r\n\r\n", "", ""},
        {"one\rtwo\rthree\r", "", ""},
        {"crlf1\r\nlf2\nlf3\n", "", ""},
        {"lf1\ncrlf2\r\nlf3\n", "", ""},
        {"cr\rlf\ncrlf\r\n\r\r\n\n", "", ""},
        {"abc\r", "", ""},
        {"a\nno end", "", ""},
        {"no end at all", "", ""},
        {"nul\0in\0line\n\0\n"s, "", ""},
        {"bad \xff\xfe utf-8 \xc3\x28\n\xe2\x82", "", ""},
        {binary, "", ""},
        {std::string(100'000, 'x') + "\r\n" + std::string(40'000, 'y'), "", ""},
        {"", "", ""},
        // $lterm overrides every ending, the last line's too.
        {"a\nb\n", "\r\n", "a\r\nb\r\n"},
        {"a\r\nb\rc", "\r", "a\rb\rc\r"},
    };
    for (const Case& c : cases) {
        // An empty third field stands for "same as the input", which also gives the right answer
        // for the empty file, where both are empty.
        const std::string& expected = c.written.empty() ? c.bytes : c.written;
        std::string name = dir.write("in", c.bytes);
        // The previous case may have left the buffer changed, and read_in asks before it discards
        // changes. No answer is queued here, so the flag has to be off before the read.
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        ASSERT_EQ(read_in(name, true), TRUE);
        // An edit undone by hand: a character typed and deleted on the first line.
        if (!c.bytes.empty()) ed.keys("M-< ^E x ^H");
        // Set only after the read, so it bears on the writing alone: with "\r", the text
        // "a\r\nb\rc" is written as "a\rb\rc\r", and the last line gains an ending it never had.
        lterm = c.lterm;
        ASSERT_EQ(write_out(dir.file("out"), "w"), TRUE);
        EXPECT_EQ(dir.read("out"), expected) << testing::PrintToString(c.bytes);
        // Saving over the file it came from changes nothing else either.
        ASSERT_EQ(write_out(name, "w"), TRUE);
        EXPECT_EQ(dir.read("in"), expected) << testing::PrintToString(c.bytes);
        // lterm is global; left set, it would override the endings in the next case.
        lterm.clear();
    }
}

// An inserted file's lines keep their own endings, its last line without one
// included, which then ends as the buffer's lines do.
TEST_F(FileCommands, InsertedLinesKeepTheirEndings) {
    TestEditor ed;
    std::string name = dir.write("in", "a\r\nb\r\n");
    ASSERT_EQ(read_in(name, true), TRUE);
    // Point moves to the line "b", so the inserted lines land between two existing ones:
    // insert_file puts them above the line that holds point.
    ed.keys("^N");
    ASSERT_EQ(insert_file(dir.write("part", "cr\rlf\nlast")), TRUE);
    ASSERT_EQ(write_out(dir.file("out"), "w"), TRUE);
    EXPECT_EQ(dir.read("out"), "a\r\ncr\rlf\nlast\r\nb\r\n");
}

// A line made by splitting takes the ending of the line it came from; text
// typed into an empty buffer, or after a last line without an ending, takes
// the ending of the file's first line.
TEST_F(FileCommands, NewLinesTakeTheirEndingsFromTheirNeighbours) {
    TestEditor ed;
    struct Case {
        std::string bytes;
        std::string keys;
        std::string written;
    } cases[] = {
        {"ab\r\ncd\n", "^F RET", "a\r\nb\r\ncd\n"},
        {"ab\r\ncd\n", "^N ^F RET", "ab\r\nc\nd\n"},
        {"one\rtwo\r", "M-> x RET y", "one\rtwo\rx\ry\r"},
        {"a\r\nlast", "M-> ^P ^E RET z", "a\r\nlast\r\nz"},
        {"a\r\nlast", "M-> x", "a\r\nlast\r\nx\r\n"},
        {"a\rb\nc\r\n", "M-< ^K ^K ^N ^Y", "b\na\r\nc\r\n"},
        {"cr\rlf\n", "M-< ^E ^D", "crlf\n"},
        {"", "x RET y", "x\ny\n"},
    };
    // In the case with two ^K, the first kills the text "a" and the second its line end, which
    // leaves "b\n" and "c\r\n". The yank on the second line then splits it, so the returned "a"
    // takes "\r\n" from "c" and not its old "\r". When ^D joins "cr\r" and "lf\n", the joined line
    // keeps the ending of the second.
    for (const Case& c : cases) {
        std::string name = dir.write("in", c.bytes);
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        ASSERT_EQ(read_in(name, true), TRUE);
        ed.keys(c.keys);
        ASSERT_EQ(write_out(dir.file("out"), "w"), TRUE);
        EXPECT_EQ(dir.read("out"), c.written) << testing::PrintToString(c.bytes) << " " << c.keys;
    }
}

// Checks status, message, text and mode together, since a failed read must still leave a
// consistent buffer: empty, unchanged and carrying the name asked for. The message uses the
// singular for zero lines as well as for one.
TEST_F(FileCommands, ReadingReportsTheLines) {
    TestEditor ed;
    std::filesystem::create_directory(dir.file("sub"));
    struct Case {
        std::string name;
        int status;
        std::string message;
        std::string text;
        bool view;
    } cases[] = {
        {dir.write("empty", ""), TRUE, "[Read 0 line]", "|", false},
        {dir.write("one", "x\n"), TRUE, "[Read 1 line]", "|x\n", false},
        {dir.write("two", "x\ny"), TRUE, "[Read 2 lines]", "|x\ny\n", false},
        {dir.file("missing"), FALSE, "[New file]", "|", false},
        // Without its directory the file cannot be locked, and so is only viewed.
        {dir.file("no/such/dir"), FALSE, "[New file]", "|", true},
        // An existing file that cannot be read is not an empty file to save over.
        {dir.file("sub"), FALSE, "%Cannot read " + dir.file("sub") + ": it is a directory", "|",
         true},
    };
    for (const Case& c : cases) {
        // Old text is put back before the read, so that an empty buffer afterwards shows that even
        // a missing or unreadable file replaced it.
        ed.set_text("old|");
        current_buffer->flags |= BUF_CHANGED;
        // A case that ends in VIEW mode would otherwise hand that mode to the next one, and the
        // check below could not tell which read had set it.
        current_buffer->modes = 0;
        ed.terminal().type("y");  // discards the changes
        EXPECT_EQ(read_in(c.name, true), c.status) << c.name;
        EXPECT_EQ(ed.message(), c.message) << c.name;
        EXPECT_EQ(ed.text(), c.text) << c.name;
        // The name is taken over even when the status is FALSE, so a new file's buffer knows where
        // to save.
        EXPECT_EQ(current_buffer->file_name.view(), c.name);
        EXPECT_EQ(current_buffer->has_mode(MODE_VIEW), c.view) << c.name;
        EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);
    }
}

TEST_F(FileCommands, RefusingToDiscardChangesKeepsTheText) {
    TestEditor ed;
    ed.set_text("keep|");
    current_buffer->flags |= BUF_CHANGED;
    ed.terminal().type("n");
    EXPECT_EQ(read_in(dir.write("f", "other\n"), true), FALSE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("keep|"));
    // The refusal comes before the buffer is touched: it has not taken the name of the file
    // either, so a later save cannot write the old text over that file.
    EXPECT_TRUE(current_buffer->file_name.empty());
}

// Covers both halves of naming a buffer: make_buffer_name derives a name from a path, and
// make_unique_name changes it when a buffer has it already.
TEST_F(FileCommands, BufferNamesFromFileNames) {
    // The component is the offset in the path at which the name begins: "/usr/src/" has 9
    // characters, so "main.c" starts at 9. Trailing slashes are dropped first, so "/a/dir//" gives
    // "dir" at 3. A semicolon ends the name, and names are cut at 127 characters.
    struct Case {
        std::string file;
        std::string name;
        std::size_t component;
    } cases[] = {
        {"/usr/src/main.c", "main.c", 9},
        {"notes;3", "notes", 0},
        {"dir/", "dir", 0},
        {"/a/dir//", "dir", 3},
        {"/", "/", 0},
        {"a/" + std::string(200, 'n'), std::string(127, 'n'), 2},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a call that fails to set the offset is noticed.
        std::size_t component = 99;
        EXPECT_EQ(make_buffer_name(c.file, &component), c.name) << c.file;
        EXPECT_EQ(component, c.component) << c.file;
    }

    // A name without a final digit gets a 0 appended. A final digit is counted up to 9, after
    // which a further digit is appended, starting at 0: from "a8" the candidates are "a9", "a90",
    // "a91". The first one that no buffer has is taken.
    struct Unique {
        std::vector<std::string> existing;
        std::string name;
        std::string unique;
    } uniques[] = {
        {{"x.c"}, "x.c", "x.c0"},
        {{"x.c", "x.c0", "x.c1"}, "x.c", "x.c2"},
        {{"b9"}, "b9", "b90"},
        {{"b9", "b90", "b91"}, "b9", "b92"},
        {{"free"}, "other", "other"},
        // The first name not taken, gaps included, from a name that ends in a digit too.
        {{"a", "a1", "a2"}, "a", "a0"},
        {{"a5", "a6"}, "a5", "a7"},
        {{"a5", "a7"}, "a5", "a6"},
        {{"a8", "a9", "a90"}, "a8", "a91"},
        {{"a", "a0", "ab"}, "a", "a1"},
    };
    for (const Unique& u : uniques) {
        // A new editor for each case, as buffers left from the case before would count as taken
        // names.
        TestEditor fresh;
        for (const std::string& name : u.existing) find_buffer(name, true, 0);
        std::string name = u.name;
        EXPECT_TRUE(make_unique_name(name));
        EXPECT_EQ(name, u.unique);
    }
    TestEditor fresh;
    std::string full(127, 'z');
    find_buffer(full, true, 0);
    // At 127 characters the name has no room for another digit, so the call reports failure
    // instead of cutting the name.
    EXPECT_FALSE(make_unique_name(full));
    // One name after another from the same name; a name given up is offered again.
    std::vector<std::string> given;
    // The first round gets plain "n", which is still free; the next ten get "n0" to "n9", and the
    // twelfth gets "n90". The buffer must be made within the loop, because make_unique_name only
    // picks a name and does not reserve it.
    for (int i = 0; i < 12; ++i) {
        std::string name = "n";
        ASSERT_TRUE(make_unique_name(name));
        find_buffer(name, true, 0);
        given.push_back(name);
    }
    EXPECT_EQ(given.back(), "n90");
    // Renaming has to release the old name and register the new one. "n3" then becomes the first
    // gap in the series and comes before "n91".
    rename_buffer(find_buffer("n3", false, 0), "other");
    std::string name = "n";
    ASSERT_TRUE(make_unique_name(name));
    EXPECT_EQ(name, "n3");
    EXPECT_EQ(find_buffer("n3", false, 0), nullptr);
    EXPECT_NE(find_buffer("other", false, 0), nullptr);
}

TEST_F(FileCommands, FindingAFileMakesOrReusesItsBuffer) {
    TestEditor ed;
    std::string name = dir.write("x.c", "int x;\n");
    command_on(ed, "^X^F", name);
    EXPECT_EQ(current_buffer->name.view(), "x.c");
    EXPECT_EQ(ed.text(), "|int x;\n");
    EXPECT_EQ(ed.message(), "[Read 1 line]");

    // Already in a buffer: the buffer, changed text and all, not the disk,
    // which is said to have changed.
    ed.keys("^E !");
    // This edit exists only in the buffer, so the "!" in the text at the end proves that the file
    // was not read again.
    ed.keys("^XB main RET");
    command_on(ed, "^X^F", name);
    EXPECT_EQ(ed.message(), "[Old buffer]");
    dir.write("x.c", "changed on disk\n");
    ed.keys("^XB main RET");
    command_on(ed, "^X^F", name);
    EXPECT_EQ(ed.message(), "[Old buffer; its file changed on disk since it was read]");
    EXPECT_EQ(ed.text(), "int x;!|\n");
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
}

// Compares get_file with a plain walk of the buffer list after changes made by several routes:
// commands, a variable, renaming, deletion and a flag set directly. Whatever means get_file uses
// to find a buffer by its file must stay in step with all of these.
TEST_F(FileCommands, FindingAFileFollowsEveryChangeOfTheBuffersFiles) {
    // After each change, finding each file goes to the first buffer in the
    // list that holds it, as a walk of the list finds it, or reads it anew.
    TestEditor ed;
    // Unique buffer names are taken without asking.
    auto find = [](const std::string& file) {
        // The switch is on only around this call. The steps below type their answers at prompts,
        // and so need it off again.
        from_command_line = true;
        int status = get_file(file, true);
        from_command_line = false;
        return status;
    };
    std::vector<std::string> files;
    for (const char* f : {"a", "b"}) files.push_back(dir.write(f, std::string(f) + "\n"));
    // This is the reference answer: the first visible buffer in list order whose file name matches
    // exactly. Order matters, since some steps leave two buffers with the same file.
    auto holder = [](const std::string& file) -> Buffer* {
        for (Buffer* b = buffer_list; b != nullptr; b = b->next)
            if ((b->flags & BUF_INVISIBLE) == 0 && b->file_name.view() == file) return b;
        return nullptr;
    };
    auto find_each = [&](const std::string& step) {
        for (const std::string& file : files) {
            SCOPED_TRACE(step + ", finding " + file);
            // Looked up before the call, because a successful find creates a buffer and the walk
            // would then always succeed.
            Buffer* expected = holder(file);
            // A failed assertion leaves only this lambda, so the later steps still run.
            ASSERT_EQ(find(file), TRUE);
            if (expected != nullptr) {
                EXPECT_EQ(current_buffer, expected);
                // Searching backwards from position 0 is a test for a prefix. It accepts the
                // longer message about a file changed on disk as well.
                EXPECT_EQ(ed.message().rfind("[Old buffer", 0), 0u) << ed.message();
            } else {
                EXPECT_EQ(current_buffer->file_name.view(), file);
                EXPECT_EQ(ed.message(), "[Read 1 line]");
            }
        }
    };
    find_each("at first");
    // The first pass may read the files in; this one must find the buffers that pass made.
    find_each("again");
    // The steps build on each other. Each starts with the buffer of the last file current, because
    // find_each ends there, and the first step adds a third file that later passes also visit.
    // Moving or removing a step changes what the following ones work on.
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"saved under another name",
         [&] {
             // A file no buffer held before.
             files.push_back(dir.file("c"));
             find(files[0]);
             command_on(ed, "^X^W", files[2]);
         }},
        {"file name changed",
         [&] {
             find(files[1]);
             command_on(ed, "^XN", files[0]);
         }},
        {"file name set by a variable", [&] { run_command_line("set $cfname " + files[1]); }},
        {"buffer renamed", [&] { ed.keys("M-^N renamed RET"); }},
        {"buffer deleted",
         [&] {
             // The name is copied out first, since another buffer is made current before the kill
             // command needs it.
             std::string name = current_buffer->name.str();
             ed.keys("^XB main RET ^XK " + name + " RET");
         }},
        {"file name emptied", [&] { ed.keys("^XB a RET ^XN RET"); }},
        {"buffer made invisible", [&] { holder(files[2])->flags |= BUF_INVISIBLE; }},
    };
    // The change and the check alternate, so a mismatch is reported under the step that caused it.
    for (const auto& s : steps) {
        s.change();
        find_each(s.step);
    }
}

// Runs the test in a directory of its own and goes back after.
struct InDirectory {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(saved); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
};

TEST_F(FileCommands, AFileHasOneBufferHoweverItsNameIsSpelt) {
    dir.write("d/a.txt", "the text\n");
    dir.write("e/a.txt", "another file\n");
    std::filesystem::create_symlink("d/a.txt", dir.file("link.txt"));
    std::filesystem::create_directory_symlink("d", dir.file("dlink"));
    std::filesystem::create_hard_link(dir.file("d/a.txt"), dir.file("hard.txt"));
    InDirectory in(dir.file("d"));

    struct Case {
        std::string first;  // the name the file is found by first
        std::vector<std::string> spellings;
    } cases[] = {
        {"a.txt",
         {"./a.txt", dir.file("d/a.txt"), "../d/a.txt", ".//a.txt", "../d/../d/./a.txt",
          dir.file("link.txt"), "../dlink/a.txt", "../hard.txt"}},
        // A file not on disk yet is told by its place.
        {"new.txt", {"./new.txt", dir.file("d/new.txt"), "../dlink/new.txt", "../e/../d/new.txt"}},
    };
    for (const Case& c : cases) {
        for (const std::string& spelling : c.spellings) {
            SCOPED_TRACE(c.first + " as " + spelling);
            TestEditor ed;
            command_on(ed, "^X^F", c.first);
            Buffer* held = current_buffer;
            ed.keys("^E !");
            ed.keys("^XB main RET");
            command_on(ed, "^X^F", spelling);
            EXPECT_EQ(ed.message(), "[Old buffer]");
            EXPECT_EQ(current_buffer, held);
            EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
            // view-file of another spelling views that same buffer.
            ed.keys("^XB main RET");
            command_on(ed, "^X^V", spelling);
            EXPECT_EQ(current_buffer, held);
            EXPECT_TRUE(held->has_mode(MODE_VIEW));
            int visible = 0;
            for (Buffer* b = buffer_list; b != nullptr; b = b->next)
                visible += (b->flags & BUF_INVISIBLE) == 0 ? 1 : 0;
            EXPECT_EQ(visible, 2);  // main and the file's
        }
    }

    // Another file of the same name is another buffer.
    TestEditor ed;
    command_on(ed, "^X^F", "a.txt");
    command_on(ed, "^X^F", "../e/a.txt");
    EXPECT_EQ(ed.message(), "Buffer name[a.txt0]: ");
}

// A buffer never takes a file that another buffer holds, whatever the file's
// name is spelt like: the command is refused, naming that buffer, and
// nothing is written or renamed.
TEST_F(FileCommands, NoBufferTakesTheFileOfAnother) {
    dir.write("d/a.txt", "the text\n");
    std::filesystem::create_symlink("d/a.txt", dir.file("link.txt"));
    InDirectory in(dir.file("d"));
    struct Case {
        const char* keys;  // the command, given the name as typed
        const char* name;
    } cases[] = {
        {"^X^W", "a.txt"},
        {"^X^W", "./a.txt"},
        {"^X^W", "../link.txt"},
        {"^XN", "../d/a.txt"},
        {"M-^X set SPC $cfname SPC", "./a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + c.name);
        TestEditor ed;
        command_on(ed, "^X^F", "a.txt");
        ed.keys("^XB main RET");
        ed.keys("other");
        command_on(ed, c.keys, c.name);
        EXPECT_EQ(ed.message(), std::string("%") + c.name + " is already in buffer a.txt");
        EXPECT_EQ(current_buffer->name.view(), "main");
        EXPECT_TRUE(current_buffer->file_name.empty());
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(dir.read("d/a.txt"), "the text\n");
    }
}

TEST_F(FileCommands, ATakenBufferNameIsAskedFor) {
    std::filesystem::create_directories(dir.file("a/b"));
    std::string name = dir.write("a/b/x.c", "x\n");
    {
        // The prompt offers the name made unique.
        TestEditor ed;
        find_buffer("x.c", true, 0);
        // No key follows the file name, so the editor stops at the next prompt and leaves it on
        // the message line to be read.
        command_on(ed, "^X^F", name);
        EXPECT_EQ(ed.message(), "Buffer name[x.c0]: ");
    }

    struct Case {
        std::string answer;  // keys after the prompt
        std::string buffer;
    } cases[] = {{"RET", "x.c0"}, {"mine RET", "mine"}, {"x.c RET RET", "x.c0"}};
    // In the last case the typed "x.c" is itself taken, so the prompt comes back and the second
    // RET accepts the offered "x.c0".
    for (const Case& c : cases) {
        TestEditor ed;
        find_buffer("x.c", true, 0);
        command_on(ed, "^X^F", name, c.answer);
        EXPECT_EQ(current_buffer->name.view(), c.buffer) << c.answer;
        EXPECT_EQ(buffer_text(current_buffer), "x\n");
    }

    // From a macro the unique name is taken without asking.
    TestEditor ed;
    find_buffer("x.c", true, 0);
    from_command_line = true;
    EXPECT_EQ(get_file(name, true), TRUE);
    from_command_line = false;
    EXPECT_EQ(current_buffer->name.view(), "x.c0");
}

TEST_F(FileCommands, AbortingTheBufferNameLeavesTheCurrentBufferAlone) {
    TestEditor ed;
    find_buffer("x.c", true, 0);
    std::string name = dir.write("x.c", "x\n");
    // ^X^V puts the buffer it reaches into VIEW mode. Here ^G ends the command before any switch,
    // so "main" must not receive the mode in its place.
    command_on(ed, "^X^V", name, "^G");
    EXPECT_EQ(current_buffer->name.view(), "main");
    EXPECT_FALSE(current_buffer->has_mode(MODE_VIEW));
}

TEST_F(FileCommands, SavingWritesTheBufferAndClearsTheChange) {
    TestEditor ed;
    std::string name = dir.write("f", "one\n");
    command_on(ed, "^X^F", name, "x ^X^S");
    EXPECT_EQ(dir.read("f"), "xone\n");
    EXPECT_EQ(ed.message(), "[Wrote 1 line]");
    EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);

    // Unchanged: nothing is written and nothing said.
    dir.write("f", "behind our back\n");
    // With the change flag clear the save returns early, before it would look at the disk, so
    // there is no question about the altered file either. The old message staying in place shows
    // this.
    ed.keys("^X^S");
    EXPECT_EQ(dir.read("f"), "behind our back\n");
    EXPECT_EQ(ed.message(), "[Wrote 1 line]");
}

TEST_F(FileCommands, SaveAsksAboutTruncatedBuffers) {
    struct Case {
        std::string answers;
        std::string file;
        std::string message;
    } cases[] = {
        {"y", "t\n", "[Wrote 1 line]"},
        {"n", "old\n", "[Aborted]"},
    };
    for (const Case& c : cases) {
        TestEditor ed("t|");
        current_buffer->file_name = dir.write("f", "old\n");
        // Both flags are needed: without BUF_CHANGED the save would do nothing and never reach the
        // question about truncation.
        current_buffer->flags |= BUF_CHANGED | BUF_TRUNCATED;
        ed.keys("^X^S " + c.answers);
        EXPECT_EQ(dir.read("f"), c.file) << c.answers;
        EXPECT_EQ(ed.message(), c.message) << c.answers;
    }
}

// Narrowing is a view: save and write-file write the whole text, the hidden
// lines included, and ask nothing.
TEST_F(FileCommands, ANarrowedBufferIsSavedWhole) {
    for (const char* keys : {"^X^S", "^X^W"}) {
        TestEditor ed("one\n^two\nthree\n|four\n");
        current_buffer->file_name = dir.write("f", "old\n");
        // Narrows to the region and edits inside it, so the result must combine the changed
        // visible lines with the hidden ones around them.
        ed.keys("^X< ^A x");
        // Guards the test itself: if the edit had widened the buffer again, saving it whole would
        // prove nothing.
        ASSERT_NE(current_buffer->flags & BUF_NARROWED, 0);
        std::string typed = keys;
        // ^X^W asks for a name while ^X^S takes the buffer's own; the same path is given, so both
        // must produce the same file.
        if (typed == "^X^W") typed += " " + dir.file("f") + " RET";
        ed.keys(typed);
        EXPECT_EQ(dir.read("f"), "one\nxtwo\nthree\nfour\n") << keys;
        EXPECT_EQ(ed.message(), "[Wrote 4 lines]") << keys;
    }
}

TEST_F(FileCommands, WriteAppendAndRenameTheFile) {
    TestEditor ed;
    ed.set_text("text|");
    current_buffer->flags |= BUF_CHANGED;
    std::string target = dir.file("new");
    command_on(ed, "^X^W", target);
    EXPECT_EQ(dir.read("new"), "text\n");
    EXPECT_EQ(current_buffer->file_name.view(), target);
    EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);

    // The write above cleared the flag; it is set again to show that appending clears it too.
    current_buffer->flags |= BUF_CHANGED;
    command_on(ed, "^X^A", dir.file("log"));
    command_on(ed, "^X^A", dir.file("log"));
    EXPECT_EQ(dir.read("log"), "text\ntext\n");
    // Unlike ^X^W, appending does not move the buffer to the file it wrote, so the next ^X^S still
    // goes to "new".
    EXPECT_EQ(current_buffer->file_name.view(), target);
    EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);

    // An empty name leaves the buffer without a file.
    current_buffer->modes |= MODE_VIEW;
    ed.keys("^XN RET");
    EXPECT_TRUE(current_buffer->file_name.empty());
    // Dropping the file name also lifts VIEW mode, and without that the "x" typed next would be
    // refused.
    EXPECT_FALSE(current_buffer->has_mode(MODE_VIEW));
    ed.keys("x ^X^S");
    EXPECT_EQ(ed.message(), "No file name");
    ed.keys("^XN other RET");
    EXPECT_EQ(current_buffer->file_name.view(), "other");
}

// Writing over an existing file that is not the buffer's own asks first;
// the buffer's own file, under any name, does not.
TEST_F(FileCommands, WriteFileAsksBeforeReplacingAnotherFile) {
    struct Case {
        const char* what;
        std::string target;  // relative to the test's directory
        std::string answer;  // keys after the name; empty when nothing is asked
        std::string file_after;
        std::string message;
    } cases[] = {
        {"n keeps it", "important.txt", "n", "keep me\n", "[Not written]"},
        {"^G keeps it", "important.txt", "^G", "keep me\n", "[Not written]"},
        {"y replaces it", "important.txt", "y", "text\n", "[Wrote 1 line]"},
        {"a new file", "new.txt", "", "text\n", "[Wrote 1 line]"},
        {"its own file", "own.txt", "", "text\n", "[Wrote 1 line]"},
        {"its own file by a link", "link-to-own", "", "text\n", "[Wrote 1 line]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        dir.write("important.txt", "keep me\n");
        dir.write("own.txt", "old\n");
        std::filesystem::create_symlink(dir.file("own.txt"), dir.file("link-to-own"));
        TestEditor ed;
        ed.set_text("text|");
        current_buffer->file_name = dir.file("own.txt");
        current_buffer->flags |= BUF_CHANGED;
        ed.terminal().type("^X^W");
        for (char ch : dir.file(c.target)) ed.terminal().type_raw(static_cast<unsigned char>(ch));
        ed.keys(c.answer.empty() ? "RET" : "RET " + c.answer);
        EXPECT_EQ(ed.message(), c.message);
        std::string written = dir.read(c.target == "link-to-own" ? "own.txt" : c.target);
        EXPECT_EQ(written, c.file_after);
        bool wrote = c.file_after == "text\n";
        EXPECT_EQ(current_buffer->flags & BUF_CHANGED, wrote ? 0 : BUF_CHANGED);
        EXPECT_EQ(current_buffer->file_name.view(),
                  wrote ? dir.file(c.target) : dir.file("own.txt"));
    }
}

TEST_F(FileCommands, WritingAnEmptyBufferMakesAnEmptyFile) {
    TestEditor ed;
    EXPECT_EQ(write_out(dir.file("empty"), "w"), TRUE);
    EXPECT_EQ(ed.message(), "[Wrote 0 line]");
    EXPECT_EQ(dir.read("empty"), "");
}

TEST_F(FileCommands, ReadFileReplacesTheText) {
    TestEditor ed;
    ed.set_text("old|");
    command_on(ed, "^X^R", dir.write("f", "new\n"));
    EXPECT_EQ(ed.text(), "|new\n");
    EXPECT_EQ(current_buffer->name.view(), "main");

    // A file another buffer holds is not read a second time: that buffer is shown.
    command_on(ed, "^X^F", dir.write("g", "held\n"));
    Buffer* held = current_buffer;
    ed.keys("^XB main RET");
    command_on(ed, "^X^R", dir.file("./g"));
    EXPECT_EQ(current_buffer, held);
    EXPECT_EQ(ed.message(), "[Old buffer]");
    ed.keys("^XB main RET");
    EXPECT_EQ(ed.text(), "|new\n");
    // Its own file is read again.
    command_on(ed, "^X^R", dir.file("f"));
    EXPECT_EQ(current_buffer->name.view(), "main");
    EXPECT_EQ(ed.message(), "[Read 1 line]");
}

TEST_F(FileCommands, ViewFileSetsViewMode) {
    std::string name = dir.write("f", "v\n");
    {
        TestEditor ed;
        command_on(ed, "^X^V", name);
        EXPECT_TRUE(current_buffer->has_mode(MODE_VIEW));
        ed.keys("x");
        EXPECT_EQ(ed.text(), "|v\n");
    }
    // Already in a buffer: that buffer becomes VIEW.
    TestEditor ed;
    command_on(ed, "^X^F", name);
    EXPECT_FALSE(current_buffer->has_mode(MODE_VIEW));
    ed.keys("^XB main RET");
    command_on(ed, "^X^V", name);
    EXPECT_TRUE(current_buffer->has_mode(MODE_VIEW));
}

// The lines go in above the line holding point, whatever its column, so "b|c" is not split. Point
// then stands after them, at the start of the old line, or before them when yankflag is set. A
// mark at the start of that line stays in front of the insertion.
TEST_F(FileCommands, InsertingAFilePlacesPointAndMarks) {
    std::string name = dir.write("ins", "1\n2\n");
    struct Case {
        bool yank;
        std::string before;
        std::string after;
    } cases[] = {
        {false, "a\n^b|c\nd\n", "a\n^1\n2\n|bc\nd\n"},
        {true, "a\n^b|c\nd\n", "a\n^|1\n2\nbc\nd\n"},
        {false, "^a|\n", "^1\n2\n|a\n"},
        {false, "a\n|", "a\n1\n2\n|"},
        {false, "|", "1\n2\n|"},
    };
    for (const Case& c : cases) {
        TestEditor ed(c.before);
        yankflag = c.yank;
        command_on(ed, "^X^I", name);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before;
        EXPECT_EQ(ed.message(), "[Inserted 2 lines]");
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
    }
    TestEditor ed("a|");
    command_on(ed, "^X^I", dir.file("missing"));
    EXPECT_EQ(ed.message(), "[No such file]");
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|"));
}

TEST_F(FileCommands, UndoTakesAnInsertedFileBackExactly) {
    TestEditor ed;
    ed.set_text("a\nb\n|");
    ed.keys("x");
    command_on(ed, "^X^I", dir.write("ins", "1\n2\n"));
    // Point was behind "x" and is now in front of it, as an insertion leaves it at the start of
    // the line.
    EXPECT_EQ(ed.text(), TestEditor::canonical("a\nb\n1\n2\n|x"));
    // One undo removes both inserted lines as a single step and leaves the earlier typing for the
    // next undo. Point stays before "x" and does not return to where it was.
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("a\nb\n|x"));
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "a\nb\n");
    // At the end of the buffer too.
    TestEditor end;
    end.set_text("a\n|");
    // Here no text follows the insertion, and the file has an empty line in its middle, which undo
    // must remove with the rest.
    command_on(end, "^X^I", dir.write("ins2", "1\n\n3\n"));
    EXPECT_EQ(buffer_text(current_buffer), "a\n1\n\n3\n");
    end.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), "a\n");
}

// Two long texts alike, or where they first differ.
testing::AssertionResult same_text(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << ", first difference at " << at
           << ": " << testing::PrintToString(got.substr(at, 40)) << " for "
           << testing::PrintToString(want.substr(at, 40));
}

// Lines read from a large file are packed in blocks: they are edited,
// killed, joined and split, and undone back to the file's text, as any other
// line is, and their blocks go when the buffer is read anew.
TEST_F(FileCommands, LinesReadFromALargeFileEditAndUndoAsAnyOther) {
    TestEditor ed;
    std::string filler;
    for (int n = 5; filler.size() < 200'000; ++n)
        filler += n % 50 == 0 ? "\r\n" : "line " + std::to_string(n) + (n % 9 ? "\n" : "\r\n");
    const std::string head = "first\nsecond\n\nfourth\n";
    const std::string name = dir.write("big", head + filler);
    std::string shown_filler = filler;  // as buffer_text gives it, every line ending in "\n"
    std::erase(shown_filler, '\r');
    struct Case {
        const char* keys;
        const char* head;
        const char* tail;  // what the keys put after the filler
    } cases[] = {
        {"M-< ^E xyz", "firstxyz\nsecond\n\nfourth\n", ""},  // grows out of its block
        {"M-< ^N ^K ^K", "first\n\nfourth\n", ""},
        {"M-< ^E ^D", "firstsecond\n\nfourth\n", ""},
        {"M-< ^N ^E RET RET", "first\nsecond\n\n\n\nfourth\n", ""},
        {"M-< M-. ^N ^N ^W M-> ^Y", "\nfourth\n", "first\nsecond\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
        ASSERT_EQ(read_in(name, true), TRUE);
        if (!lines_from_malloc()) {
            EXPECT_EQ(current_buffer->first_line()->block, PACKED_LINE);
        }
        ed.keys(c.keys);
        ASSERT_TRUE(same_text(buffer_text(current_buffer), c.head + shown_filler + c.tail));
        for (int i = 0; i < 20 && current_buffer->undo_count > 0; ++i) ed.keys("^_");
        ASSERT_TRUE(same_text(buffer_text(current_buffer), head + shown_filler));
        ASSERT_EQ(write_out(dir.file("out"), "w"), TRUE);
        EXPECT_TRUE(same_text(dir.read("out"), head + filler));
    }
    current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    ASSERT_EQ(read_in(dir.write("small", "a\n"), true), TRUE);
    EXPECT_EQ(packed_block_count(), 0u);
}

TEST_F(FileCommands, RestrictedModeRefusesFileAccess) {
    TestEditor ed;
    restricted_mode = true;
    // Only the command keys are typed and no file name, so the refusal has to come before the
    // prompt.
    for (const char* keys : {"^X^R", "^X^I", "^X^F", "^X^V", "^X^W", "^X^A", "^XN"}) {
        ed.keys(keys);
        EXPECT_EQ(ed.message(), "[That command is RESTRICTED]") << keys;
    }
    EXPECT_EQ(current_buffer->name.view(), "main");
}

TEST_F(FileCommands, ViewModeRefusesInsertAndSave) {
    TestEditor ed;
    ed.set_text("v|");
    current_buffer->modes |= MODE_VIEW;
    // With a change pending and a file name set, VIEW mode is the only thing that stops the save.
    current_buffer->flags |= BUF_CHANGED;
    current_buffer->file_name = dir.file("f");
    for (const char* keys : {"^X^I", "^X^S"}) {
        ed.keys(keys);
        EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]") << keys;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("f")));
}

TEST_F(FileCommands, AwkwardFileNamesWork) {
    // Names that a shell or a parser might split or misread must reach the disk unaltered. The
    // semicolon is the sharpest case, since make_buffer_name cuts there while the path has to keep
    // it.
    for (std::string name : {"with space", "quote'\"s", "-leading", "\xc3\xa9t\xc3\xa9", "a;b"}) {
        TestEditor ed("t|");
        std::string path = dir.file(name);
        EXPECT_EQ(write_out(path, "w"), TRUE) << name;
        EXPECT_EQ(dir.read(name), "t\n") << name;
        EXPECT_EQ(read_in(path, true), TRUE) << name;
        EXPECT_EQ(ed.text(), "|t\n") << name;
    }
}

TEST_F(FileCommands, QuickExitSavesEveryChangedBuffer) {
    TestEditor ed;
    std::string a = dir.write("a", "a\n");
    std::string b = dir.write("b", "b\n");
    command_on(ed, "^X^F", a, "1");
    command_on(ed, "^X^F", b, "2");
    ed.keys("M-Z");
    EXPECT_TRUE(ed.exited());
    EXPECT_EQ(ed.exit_status(), 0);
    EXPECT_EQ(dir.read("a"), "1a\n");
    EXPECT_EQ(dir.read("b"), "2b\n");
    // Saving several buffers must not leave another one current than the window shows, or later
    // keys would edit text that is not on the screen.
    EXPECT_EQ(current_buffer, current_window->buffer);
}

TEST_F(FileCommands, QuickExitStopsAtAFailedSave) {
    TestEditor ed;
    ed.keys("x");  // "main" has no file name
    std::string a = dir.write("a", "a\n");
    command_on(ed, "^X^F", a, "1 M-Z");
    EXPECT_FALSE(ed.exited());
    EXPECT_EQ(ed.message(), "No file name");
    EXPECT_EQ(current_buffer, current_window->buffer);
    // The failure over "main" does not take back the save of the other buffer.
    EXPECT_EQ(dir.read("a"), "1a\n");
}

TEST_F(FileCommands, ShowFilesListsTheDirectory) {
    TestEditor ed;
    popwait = false;
    dir.write("one", "");
    dir.write("two", "");
    // show-files has no key: its reply is typed ahead.
    ed.terminal().type(dir.path.string() + "/ RET");
    EXPECT_EQ(show_files(FALSE, 1), TRUE);
    Buffer* list = find_buffer("File List", false, 0);
    ASSERT_NE(list, nullptr);
    // The list is kept as an invisible buffer, the kind that get_file passes over when it looks
    // for a file's buffer.
    EXPECT_NE(list->flags & BUF_INVISIBLE, 0);
    std::vector<std::string> lines = buffer_lines("File List");
    // A directory is read in no fixed order, so the lines are sorted before comparing. "../" comes
    // before "./" because a dot sorts before a slash.
    std::sort(lines.begin(), lines.end());
    std::string d = dir.path.string() + "/";
    EXPECT_EQ(lines, (std::vector<std::string>{d + "../", d + "./", d + "one", d + "two"}));
}

// What other programs do to a file after it was read is noticed before the
// save: no leaves the disk as they left it, yes saves.
TEST_F(FileCommands, ChangesOnDiskAreAskedAbout) {
    struct Case {
        const char* what;
        void (*act)(const TempDir& dir);
        const char* question;  // nullptr: saved without a question
    } cases[] = {
        {"appended to",
         [](const TempDir& d) { std::ofstream(d.file("f"), std::ios::app) << "theirs\n"; },
         "File changed on disk since it was read; save anyway [y/n]? "},
        {"replaced by a rename",
         [](const TempDir& d) {
             d.write("new", "theirs\n");
             std::filesystem::rename(d.file("new"), d.file("f"));
         },
         "File changed on disk since it was read; save anyway [y/n]? "},
        {"deleted and made again",
         [](const TempDir& d) {
             std::filesystem::remove(d.file("f"));
             d.write("f", "theirs, longer\n");
         },
         "File changed on disk since it was read; save anyway [y/n]? "},
        {"replaced by a link",
         [](const TempDir& d) {
             // The old file goes first, as a link cannot be made under a name that exists.
             std::filesystem::remove(d.file("f"));
             d.write("victim", "theirs\n");
             std::filesystem::create_symlink(d.file("victim"), d.file("f"));
         },
         "File name now leads to another file; save anyway [y/n]? "},
        {"deleted", [](const TempDir& d) { std::filesystem::remove(d.file("f")); }, nullptr},
    };
    for (const Case& c : cases) {
        // The answers get separate editors and files, because a "y" overwrites the state that the
        // "n" case has to find untouched.
        for (const char* answer : {"n", "y"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + answer);
            TestEditor ed;
            // After the link case "f" points to "victim". Removing "f" takes away the link itself;
            // otherwise the write below would go through it and leave a link where a plain file is
            // needed.
            std::filesystem::remove(dir.file("victim"));
            std::filesystem::remove(dir.file("f"));
            std::string name = dir.write("f", "mine\n");
            ASSERT_EQ(read_in(name, false), TRUE);
            ed.keys("x");
            c.act(dir);
            std::string before = dir.read("f");
            if (c.question == nullptr) {
                EXPECT_EQ(write_out(name, "w"), TRUE);
                EXPECT_EQ(dir.read("f"), "xmine\n");
                // Without a question there is nothing to answer, so the second round is left out.
                break;
            }
            // The question, left unanswered.
            EXPECT_THROW(write_out(name, "w"), KeysExhausted);
            // The prompt is on the last of the 24 rows, counted from 0. The row's text comes
            // without its trailing space, which is added back to match the question.
            EXPECT_EQ(ed.terminal().row_text(23) + " ", c.question);
            ed.terminal().type(answer);
            // The interrupted call wrote nothing and settled nothing, so this one asks again and
            // finds the queued answer.
            int status = write_out(name, "w");
            if (*answer == 'n') {
                EXPECT_EQ(status, FALSE);
                EXPECT_EQ(dir.read("f"), before);
                EXPECT_EQ(ed.message(), "[Not written]");
            } else {
                EXPECT_EQ(status, TRUE);
                EXPECT_EQ(dir.read("f"), "xmine\n");
                // Now the file is as this buffer left it: the next save asks nothing.
                ed.keys("y");
                // No answer is queued, so a question here would end in KeysExhausted. The save
                // must therefore have recorded the new state of the file.
                EXPECT_EQ(write_out(name, "w"), TRUE);
            }
        }
    }
}

// The buffer's own file written under another name is still its own: a
// change on disk since it was read is asked about first.
TEST_F(FileCommands, ItsOwnFileByAnotherNameIsAskedAboutToo) {
    std::string name = dir.write("f", "mine\n");
    std::filesystem::create_symlink(name, dir.file("link"));
    for (const std::string& spelling : {dir.file("./f"), dir.file("link")}) {
        SCOPED_TRACE(spelling);
        TestEditor ed;
        dir.write("f", "mine\n");
        ASSERT_EQ(read_in(name, false), TRUE);
        ed.keys("x");
        std::ofstream(dir.file("f"), std::ios::app) << "theirs\n";
        command_on(ed, "^X^W", spelling, "n");
        EXPECT_EQ(ed.message(), "[Not written]");
        EXPECT_EQ(dir.read("f"), "mine\ntheirs\n");
    }
}

TEST_F(FileCommands, SwitchingToABufferWhoseFileChangedSaysSo) {
    TestEditor ed;
    std::string name = dir.write("f", "text\n");
    command_on(ed, "^X^F", name);
    ed.keys("^XB main RET");
    dir.write("f", "other text\n");
    // The check is made on switching by name too, not only when a file is found again, so the user
    // learns of it before editing.
    ed.keys("^XB f RET");
    EXPECT_EQ(ed.message(), "[File changed on disk since it was read]");
}

// A link that another user put in a shared directory is not written through,
// whoever saves.
TEST_F(FileCommands, AnotherUsersLinkInASharedDirectoryIsRefused) {
    // Only root may give a link to another owner, so other users skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    TestEditor ed("text|");
    std::filesystem::create_directory(dir.file("tmp"));
    ::chmod(dir.file("tmp").c_str(), 01777);
    std::string victim = dir.write("victim", "root only\n");
    std::filesystem::create_symlink(victim, dir.file("tmp/f"));
    // lchown changes the owner of the link and not of the file it points to. The id only has to
    // differ from that of the running user.
    ASSERT_EQ(::lchown(dir.file("tmp/f").c_str(), 4321, 4321), 0);
    EXPECT_EQ(write_out(dir.file("tmp/f"), "w"), FALSE);
    EXPECT_EQ(ed.message(), "%Cannot write " + dir.file("tmp/f") +
                                ": it is another user's link in a shared directory");
    // An error message alone is not enough: the target must be unchanged, so the refusal has to
    // come before the file is opened for truncation.
    EXPECT_EQ(dir.read("victim"), "root only\n");
    // One's own link there is followed as ever.
    ASSERT_EQ(::lchown(dir.file("tmp/f").c_str(), 0, 0), 0);
    EXPECT_EQ(write_out(dir.file("tmp/f"), "w"), TRUE);
    EXPECT_EQ(dir.read("victim"), "text\n");
}

// A name longer than a file name may be is refused, never cut to one that
// may belong to another file; the longest one allowed works.
TEST_F(FileCommands, NamesTooLongAreRefused) {
    std::string stem = dir.file("");
    // The directory part is counted in, so the whole path is exactly MAX_FILE_NAME characters
    // long. It must be shorter than that limit, or the unsigned subtraction would wrap around.
    std::string longest = stem + std::string(MAX_FILE_NAME - stem.size(), 'n');
    std::string cut_to = longest;  // what a cut 300-character name would become
    struct Case {
        const char* keys;
        std::string name;
        bool refused;
    } cases[] = {
        {"^X^W", longest + std::string(45, 'n'), true},
        {"^X^W", longest + "n", true},
        {"^X^F", longest + "n", true},
        {"^X^W", longest, false},
    };
    // The refused names come first on purpose. The last case creates the file that the earlier
    // ones require to be absent, so it cannot be moved up.
    for (const Case& c : cases) {
        TestEditor ed("text|");
        current_buffer->flags |= BUF_CHANGED;
        command_on(ed, c.keys, c.name);
        if (c.refused) {
            EXPECT_EQ(ed.message(), "%File name too long") << c.keys << c.name.size();
            EXPECT_FALSE(std::filesystem::exists(cut_to)) << c.name.size();
            // For ^X^F this shows that no buffer was made or entered for the refused name.
            EXPECT_EQ(current_buffer->name.view(), "main");
        } else {
            EXPECT_EQ(ed.message(), "[Wrote 1 line]");
            EXPECT_TRUE(std::filesystem::exists(cut_to));
        }
    }
}

}  // namespace
}  // namespace kelva
