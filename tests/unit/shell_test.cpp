#include "host/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "display/message.h"
#include "harness/editor.h"
#include "harness/temp_dir.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// Runs the command behind the keys with the reply typed as it stands (spaces
// and all), then the keys after.
void run_with_reply(TestEditor& ed, const std::string& keys, const std::string& reply,
                    const std::string& after = "") {
    ed.terminal().type(keys);
    // In key notation a space separates keys, so a reply such as "echo ran >out" goes in byte by
    // byte. The cast keeps bytes above 127 from turning negative.
    for (char c : reply) ed.terminal().type_raw(static_cast<unsigned char>(c));
    // The later keys go in together with the RET, so a command that pauses finds its answer
    // already waiting.
    ed.keys("RET" + (after.empty() ? "" : " " + after));
}

// Each test runs in a fresh directory of its own, so that any file a command
// left behind would show.
class Shell : public testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    // Leaves the temporary directory before the member that owns it is destroyed.
    void TearDown() override { std::filesystem::current_path(saved_); }

    TempDir dir;

private:
    std::filesystem::path saved_;
};

TEST_F(Shell, FilterReplacesTheTextAsOneChangeThatUndoTakesBack) {
    TestEditor ed("pear\napple\n|fig\n");
    // A name is set so that the test can see the filter keep it, although all the text is
    // replaced.
    current_buffer->file_name = "fruit.txt";
    run_with_reply(ed, "^X#", "sort");
    EXPECT_EQ(buffer_text(current_buffer), "apple\nfig\npear\n");
    EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
    EXPECT_EQ(current_buffer->file_name.view(), "fruit.txt");
    EXPECT_EQ(ed.message(), "[Filtered into 3 lines]");

    // A single undo must bring back both the text and the place of point, however many lines the
    // filter replaced.
    ed.keys("^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("pear\napple\n|fig\n"));
    // Nothing was written anywhere near the user's files.
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(Shell, FilterOutputBecomesLinesAsAFileWouldBeRead) {
    // The doubled backslashes leave the escapes for the shell's printf to interpret. CR LF counts
    // as one line end and a lone CR as another, so "dos\r\nmac\runix\n" becomes three lines.
    struct Case {
        const char* before;
        const char* command;
        const char* after;  // the buffer's text, one "\n" after each line
    } cases[] = {
        {"a\nb\n", "cat", "a\nb\n"},
        // A last line without its line end is a line all the same.
        {"a\n", "printf 'x\\ny'", "x\ny\n"},
        {"a\n", "printf 'dos\\r\\nmac\\runix\\n'", "dos\nmac\nunix\n"},
        {"", "echo new", "new\n"},
        {"a\n\n\nb\n", "cat", "a\n\n\nb\n"},
        // A filter that writes nothing empties the buffer; undo brings it back.
        {"a\nb\n", "true", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TestEditor ed(c.before);
        run_with_reply(ed, "^X#", c.command);
        EXPECT_EQ(buffer_text(current_buffer), c.after);
        // One undo is enough in each case, also where the buffer began or ended up empty.
        ed.keys("^_");
        EXPECT_EQ(buffer_text(current_buffer), c.before);
    }
}

TEST_F(Shell, NarrowedBufferFiltersOnlyWhatIsShown) {
    TestEditor ed("z\n^b\na\n|y\n");
    // Narrows to the region between mark and point, the lines "b" and "a", so "z" and "y" are
    // hidden from the filter.
    ed.keys("^X<");
    run_with_reply(ed, "^X#", "sort");
    EXPECT_EQ(buffer_text(current_buffer), "a\nb\n");
    // Undone while still narrowed, then widened: the old order is back and the hidden lines are in
    // their places.
    ed.keys("^_ ^X>");
    EXPECT_EQ(buffer_text(current_buffer), "z\nb\na\ny\n");

    ed.set_text("z\n^b\na\n|y\n");
    ed.keys("^X<");
    run_with_reply(ed, "^X#", "sort");
    // This time the change is kept, and widening shows the sorted lines between the untouched "z"
    // and "y".
    ed.keys("^X>");
    EXPECT_EQ(buffer_text(current_buffer), "z\na\nb\ny\n");
}

TEST_F(Shell, LongTextGoesThroughAFilterWhole) {
    // More than a pipe holds at once in both directions, and long lines.
    std::string text;
    // Lines carry from 0 to 299 extra characters, about 3 MB in all. cat writes before it has read
    // everything, so sending the whole text before reading any output would leave both sides
    // waiting on full pipes.
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x') + "\n";
    TestEditor ed;
    for (std::size_t start = 0; start < text.size();) {
        // The text ends with a line end, so find succeeds on each pass; append_line gets the line
        // without it.
        std::size_t end = text.find('\n', start);
        append_line(current_buffer, std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    run_with_reply(ed, "^X#", "cat");
    EXPECT_EQ(buffer_text(current_buffer), text);
    ed.keys("^_");
    EXPECT_EQ(buffer_text(current_buffer), text);
}

TEST_F(Shell, FailingFilterKeepsTheTextAndSaysWhy) {
    // The reason comes from the error output if there is some, else from the exit status or the
    // signal. In the first case "partial" is thrown away, though it was written before the
    // failure. A null message marks a case whose wording depends on the shell.
    struct Case {
        const char* command;
        const char* message;
    } cases[] = {
        {"echo partial; echo 'it went wrong' >&2; exit 3", "[Execution failed: it went wrong]"},
        {"exit 4", "[Execution failed: exit status 4]"},
        {"kill -9 $$", "[Execution failed: killed by signal 9]"},
        {"no-such-command-here", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TestEditor ed("keep\n|this\n");
        run_with_reply(ed, "^X#", c.command);
        EXPECT_EQ(ed.text(), TestEditor::canonical("keep\n|this\n"));
        // The flag stays clear, so a failed filter does not make the buffer look edited.
        EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);
        if (c.message != nullptr) {
            EXPECT_EQ(ed.message(), c.message);
        } else {
            // rfind with position 0 tests for a prefix without searching the rest of the string.
            EXPECT_EQ(ed.message().rfind("[Execution failed: ", 0), 0u) << ed.message();
            EXPECT_NE(ed.message().find("not found"), std::string::npos) << ed.message();
        }
    }
}

TEST_F(Shell, RegionFilterReplacesTheRegionAsOneChange) {
    struct Case {
        const char* before;  // "^" the mark, "|" the point
        const char* command;
        const char* after;  // the output is the region: "^" at its start, "|" at its end
        const char* message;
    } cases[] = {
        {"z\n^pear\napple\nfig\n|y\n", "sort", "z\n^apple\nfig\npear\n|y\n",
         "[Filtered into 3 lines]"},
        // The point before the mark is the same region.
        {"z\n|b\na\n^y\n", "sort", "z\n^a\nb\n|y\n", "[Filtered into 2 lines]"},
        // Inside a line: the line end the filter adds is not inserted.
        {"say ^hello| there\n", "tr a-z A-Z", "say ^HELLO| there\n", "[Filtered into 1 line]"},
        {"^a b|\nc\n", "tr ' ' '\\n'", "^a\nb|\nc\n", "[Filtered into 2 lines]"},
        // Output without a final line end, and with other line ends.
        {"^a\n|b\n", "printf x", "^x|b\n", "[Filtered into 1 line]"},
        {"^a\n|b\n", "printf 'dos\\r\\nmac\\r'", "^dos\nmac\n|b\n", "[Filtered into 2 lines]"},
        // Nothing written: the region goes.
        {"x^abc|y\n", "true", "x^|y\n", "[The filter wrote nothing: undo brings the text back]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " | " + c.command);
        TestEditor ed(c.before);
        current_buffer->file_name = "f.txt";
        run_with_reply(ed, "^X|", c.command);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after));
        EXPECT_EQ(ed.message(), c.message);
        EXPECT_NE(current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(current_buffer->file_name.view(), "f.txt");
        // One undo takes the whole of it back.
        ed.keys("^_");
        std::string before;
        for (const std::string& line : parse_marked_text(c.before).lines) before += line + "\n";
        EXPECT_EQ(buffer_text(current_buffer), before);
    }
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(Shell, RegionFilterThatFailsOrHasNoRegionKeepsTheText) {
    struct Case {
        const char* before;
        const char* reply;
        const char* message;
    } cases[] = {
        {"^keep\nthis|\n", "echo partial; echo 'it went wrong' >&2; exit 3",
         "[Execution failed: it went wrong]"},
        {"^keep\nthis|\n", "exit 4", "[Execution failed: exit status 4]"},
        // Without a mark nothing is asked.
        {"keep\nthis|\n", nullptr, "No mark set in this window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TestEditor ed(c.before);
        if (c.reply != nullptr)
            run_with_reply(ed, "^X|", c.reply);
        else
            ed.keys("^X|");
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.before));
        EXPECT_EQ(current_buffer->flags & BUF_CHANGED, 0);
        EXPECT_EQ(ed.message(), c.message);
    }
    TestEditor ed("^a|\n");
    current_buffer->modes |= MODE_VIEW;
    ed.keys("^X| x");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(buffer_text(current_buffer), "a\n");
}

int window_count() {
    int count = 0;
    for (Window* w = window_list; w != nullptr; w = w->next) ++count;
    return count;
}

TEST_F(Shell, PipeCommandShowsTheOutputInAViewBufferAndReplacesItNextTime) {
    TestEditor ed("text\n");
    run_with_reply(ed, "^X@", "printf 'one\\ntwo\\n'");
    EXPECT_EQ(window_count(), 2);
    // The output's window has become the current one, which is what lets the second run start from
    // it.
    Buffer* b = current_window->buffer;
    EXPECT_EQ(b->name.view(), "command");
    EXPECT_EQ(buffer_lines("command"), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(b->has_mode(MODE_VIEW));
    EXPECT_TRUE(b->file_name.empty());
    EXPECT_EQ(b->flags & BUF_CHANGED, 0);

    // Again, from the output's own window.
    run_with_reply(ed, "^X@", "echo three");
    // The window and the buffer name are used again: no third window opens, and "three" replaces
    // the old lines and is not added to them.
    EXPECT_EQ(window_count(), 2);
    EXPECT_EQ(current_window->buffer->name.view(), "command");
    EXPECT_EQ(buffer_lines("command"), (std::vector<std::string>{"three"}));
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(Shell, PipeCommandThatFails) {
    TestEditor ed("text\n");
    // Its output is shown all the same: it is usually the reason.
    run_with_reply(ed, "^X@", "echo why; exit 3");
    // Unlike a filter, a failed piped command keeps what it wrote to its standard output.
    EXPECT_EQ(buffer_lines("command"), (std::vector<std::string>{"why"}));
    EXPECT_EQ(ed.message(), "[Execution failed: exit status 3]");
    // Nothing to show: only the message, and the old output is gone.
    run_with_reply(ed, "^X@", "echo 'no such thing' >&2; exit 1");
    // With no standard output the buffer from the first run is deleted and its window closed, so
    // old lines cannot pass for the new result.
    EXPECT_EQ(find_buffer("command", false, 0), nullptr);
    EXPECT_EQ(ed.message(), "[Execution failed: no such thing]");
    EXPECT_EQ(window_count(), 1);
}

TEST_F(Shell, ControlsAChildWritesAreShownNotSentToTheTerminal) {
    TestEditor ed("a\n");
    // The child writes an escape sequence that would clear the display if it reached the terminal.
    // The message must show its printable part, "[2Jred", without the escape character.
    run_with_reply(ed, "^X#", "printf '\\033[2Jred\\n' >&2; exit 1");
    std::string shown = ed.terminal().row_text(23);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("[2Jred]"), std::string::npos) << shown;
}

TEST_F(Shell, FilterRefusesAViewBufferBeforeAsking) {
    TestEditor ed("a\n");
    current_buffer->modes |= MODE_VIEW;
    ed.keys("^X# x");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
    // The x was not taken as a reply: it went to the buffer, which refused it.
    EXPECT_EQ(buffer_text(current_buffer), "a\n");
}

TEST_F(Shell, RestrictedModeRefusesEveryShellCommand) {
    for (const char* keys : {"^X!", "^X$", "^X@", "^X#", "^X|", "^XC"}) {
        SCOPED_TRACE(keys);
        TestEditor ed("a\n");
        restricted_mode = true;
        ed.keys(keys);
        EXPECT_EQ(ed.message(), "[That command is RESTRICTED]");
        restricted_mode = false;
    }
}

TEST_F(Shell, EmptyOrAbortedReplyRunsNothing) {
    // RET gives an empty reply and ^G aborts the prompt. Either way the text stays and no output
    // buffer appears.
    for (const char* keys : {"^X! RET", "^X! ^G", "^X# RET", "^X@ ^G"}) {
        SCOPED_TRACE(keys);
        TestEditor ed("a\n");
        ed.keys(keys);
        EXPECT_EQ(buffer_text(current_buffer), "a\n");
        EXPECT_EQ(find_buffer("command", false, 0), nullptr);
    }
}

TEST_F(Shell, ShellCommandPausesForOneKeyThatIsNotTyped) {
    TestEditor ed("a|\n");
    run_with_reply(ed, "^X!", "echo ran >out", "x y");
    // The redirected file shows that the command really ran, and in the test's own directory.
    EXPECT_EQ(dir.read("out"), "ran\n");
    // x answered the pause; y was typed as usual.
    EXPECT_EQ(ed.text(), TestEditor::canonical("ay|\n"));
    EXPECT_EQ(last_message, "[End]");
}

TEST_F(Shell, InteractiveShellIsTheUsersShell) {
    // The script writes the path it was started by, which proves that the program named in SHELL
    // ran and not a default shell.
    std::string script = dir.write("myshell", "#!/bin/sh\necho \"$0\" >ran\nexit 3\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* old = getenv("SHELL");
    // Copied before setenv, which may invalidate the pointer. After that old is only compared with
    // null, to tell an unset variable from an empty one.
    std::string saved = old != nullptr ? old : "";
    setenv("SHELL", script.c_str(), 1);
    {
        TestEditor ed("a|\n");
        ed.keys("^XC");
        EXPECT_EQ(dir.read("ran"), script + "\n");
        // No pause after an interactive shell, and its status is the command's.
        EXPECT_EQ(ed.text(), TestEditor::canonical("a|\n"));
    }
    if (old != nullptr)
        setenv("SHELL", saved.c_str(), 1);
    else
        unsetenv("SHELL");
}

TEST_F(Shell, FromACommandLineTheTextIsAnArgumentAndThereIsNoPause) {
    TestEditor ed("a|\n");
    // The x typed afterwards is the test for a pause: one would swallow it, but here it lands in
    // the buffer and makes "ax".
    run_with_reply(ed, "M-^X", "shell-command \"echo ran >out\"", "x");
    EXPECT_EQ(dir.read("out"), "ran\n");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ax|\n"));
    // The filter works on the "ax" left by the step before, and tr turns its a into b.
    run_with_reply(ed, "M-^X", "filter-buffer \"tr a b\"");
    EXPECT_EQ(buffer_text(current_buffer), "bx\n");
}

TEST_F(Shell, CryptBufferTextNeverReachesAFile) {
    TempDir tmp;
    const char* old = getenv("TMPDIR");
    std::string saved = old != nullptr ? old : "";
    // Temporary files are commonly made in TMPDIR, so pointing it at an empty directory lets one
    // that was left behind be seen.
    setenv("TMPDIR", tmp.path.c_str(), 1);
    {
        TestEditor ed("secret b\nsecret a\n");
        current_buffer->modes |= MODE_CRYPT;
        run_with_reply(ed, "^X#", "sort");
        EXPECT_EQ(buffer_text(current_buffer), "secret a\nsecret b\n");
    }
    if (old != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // Looked at after the editor is gone and the variable restored; both this directory and the
    // working one must still be empty.
    EXPECT_TRUE(tmp.names().empty());
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(Shell, ShellCommandStatusIsTheCommandsStatus) {
    TestEditor ed;
    // Called directly, with no prompt or keys: exit status 0 becomes TRUE and status 1 becomes
    // FALSE.
    EXPECT_EQ(run_shell_command("exit 0"), TRUE);
    EXPECT_EQ(run_shell_command("exit 1"), FALSE);
}

}  // namespace
}  // namespace kelva
