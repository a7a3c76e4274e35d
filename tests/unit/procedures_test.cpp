#include "macro/procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bindings.h"
#include "core/command_loop.h"
#include "harness/editor.h"
#include "harness/macro_value.h"
#include "harness/temp_dir.h"
#include "macro/command_lines.h"
#include "macro/variables.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each directory of tests/cases/macro holds a command file, script.cmd, run
// on an empty buffer; out is the buffer's text afterwards and message, when
// present, the message line.
class CommandFileCase : public testing::TestWithParam<std::string> {};

TEST_P(CommandFileCase, RunsAsExpected) {
    const std::filesystem::path dir = std::filesystem::path(KELVA_CASES_DIR) / "macro" / GetParam();
    TestEditor ed;
    run_file((dir / "script.cmd").string());
    EXPECT_EQ(ed.text(), TestEditor::canonical(slurp(dir / "out")));
    if (std::filesystem::exists(dir / "message")) {
        // A text file normally ends in a newline and the message line does not, so trailing
        // newlines are dropped before comparing. A file of newlines alone therefore expects an
        // empty message.
        std::string expected = slurp(dir / "message");
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        EXPECT_EQ(ed.message(), expected);
    }
    // Whatever blocks the script opened, both globals have to be back at rest, or lines run later
    // would be stored or skipped.
    EXPECT_FALSE(storing_procedure);
    EXPECT_EQ(skip_level, 0);
}

// Called while the tests are being registered, so a missing directory throws before the first test
// runs. Whatever entry is found becomes a case, a stray file included. directory_iterator promises
// no order; sorting gives the cases a stable one.
std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KELVA_CASES_DIR) / "macro"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The directory name becomes the test's name, so it may hold only letters, digits and underscores,
// which is what googletest accepts there.
INSTANTIATE_TEST_SUITE_P(Macro, CommandFileCase, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST(Procedures, FileBufferStaysAfterAFailureWithItsPointOnTheLine) {
    TestEditor ed;
    TempDir dir;
    std::string path = dir.write("bad.cmd", "insert-string a\nno-such-command\n");
    EXPECT_EQ(run_file(path), FALSE);
    Buffer* b = find_buffer("bad.cmd", false, 0);
    ASSERT_NE(b, nullptr);
    // The second line, no-such-command, is the one that failed, hence first_line()->next.
    EXPECT_EQ(b->point_line, b->first_line()->next);
    EXPECT_TRUE(macro_error_pause);
    // A file that runs to its end leaves no buffer behind.
    std::string good = dir.write("good.cmd", "set %ok 1\n");
    EXPECT_EQ(run_file(good), TRUE);
    EXPECT_EQ(find_buffer("good.cmd", false, 0), nullptr);
    EXPECT_EQ(value_of("%ok"), "1");
}

TEST(Procedures, AnErrorInABodyEndsTheStoring) {
    TestEditor ed("|");
    TempDir dir;
    std::string path =
        dir.write("body.cmd", "store-procedure p\ninsert-string one\n!bogus\n!endm\n");
    EXPECT_EQ(run_file(path), FALSE);
    EXPECT_FALSE(storing_procedure);
    // The next line runs rather than joining the body.
    EXPECT_EQ(run_command_line("insert-string two"), TRUE);
    // "one" is absent because the body was being stored, not run, when !bogus failed.
    EXPECT_EQ(ed.text(), TestEditor::canonical("two|"));
}

// A buffer the user sees that is named like the procedure, a file's or one
// with changes, is left as it is: the storing fails and nothing of the body runs.
TEST(Procedures, StoringNeverTakesAUsersBuffer) {
    struct Case {
        const char* what;
        const char* file_name;
        bool changed;
    };
    const Case cases[] = {{"a file's buffer", "[p1]", false}, {"a buffer with changes", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEditor ed;
        TempDir dir;
        Buffer* user = find_buffer("[p1]", true, 0);
        ASSERT_NE(user, nullptr);
        append_line(user, "precious");
        user->file_name = c.file_name;
        if (c.changed) user->flags |= BUF_CHANGED;
        std::string path =
            dir.write("store.cmd", "store-procedure p1\ninsert-string body\n!endm\n");
        EXPECT_EQ(run_file(path), FALSE);
        EXPECT_EQ(ed.message(), "%Macro Failed in < store.cmd> at line 1");
        EXPECT_EQ(user->flags & BUF_INVISIBLE, 0);
        EXPECT_EQ(user->flags & BUF_CHANGED, c.changed ? BUF_CHANGED : 0);
        ASSERT_NE(user->first_line(), user->header);
        EXPECT_EQ(std::string(user->first_line()->text(),
                              static_cast<std::size_t>(user->first_line()->used)),
                  "precious");
        EXPECT_EQ(user->first_line()->next, user->header);
        EXPECT_EQ(ed.text(), TestEditor::canonical("|"));
        EXPECT_FALSE(storing_procedure);
    }
}

TEST(Procedures, SelfCallingProcedureEndsWithAMessage) {
    TestEditor ed;
    TempDir dir;
    // The last line makes the first call, and from then on the body calls itself until the nesting
    // limit stops it with an ordinary failure.
    std::string path = dir.write("deep.cmd", "store-procedure forever\nforever\n!endm\nforever\n");
    EXPECT_EQ(run_file(path), FALSE);
    EXPECT_EQ(ed.message(), "%Procedures nested too deeply");
    EXPECT_EQ(value_of("&call forever"), "");
}

TEST(Procedures, TheAbortKeyStopsALoop) {
    TestEditor ed;
    Buffer* b = find_buffer("[spin]", true, BUF_INVISIBLE);
    append_line(b, "!while TRUE");
    append_line(b, "!endwhile");
    // The key is queued before the loop starts. The condition never turns false and the body is
    // empty, so this key is the only way out.
    ed.terminal().type("^G");
    EXPECT_EQ(run_command_line("spin"), ABORT);
    EXPECT_EQ(ed.message(), "[Aborted]");
}

// A line is run as the buffer holds it when it is reached, though an earlier
// round of a loop, or an outer run of the same buffer, ran it as it read then.
// Here the line inserts at its own start: a blank first, which leaves it the
// same command, then a ";", which makes it a comment.
TEST(Procedures, ALineEditedWhileItsBufferRunsRunsAsItNowReads) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"a loop",
         "set %c \" \"\nset %n 0\n!while &less %n 3\nset %n &add %n 1\n|insert-string %c\n"
         "set %c ;\n!endwhile\n",
         "set %c \" \"\nset %n 0\n!while &less %n 3\nset %n &add %n 1\n ;|insert-string %c\n"
         "set %c ;\n!endwhile\n"},
        {"a buffer running itself",
         "set %d &add %d 1\n!if &less %d 3\nexecute-buffer main\n!endif\n|insert-string ;\n",
         "set %d &add %d 1\n!if &less %d 3\nexecute-buffer main\n!endif\n;|insert-string ;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEditor ed(c.before);
        EXPECT_EQ(run_command_line("execute-buffer " + std::string(current_buffer->name.view())),
                  TRUE);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after));
    }
}

// Procedures by the hundred, each run again and again, half of them deleted
// and stored anew between rounds: every call runs the body it has then.
TEST(Procedures, ManyProceduresRunTheirOwnBodies) {
    TestEditor ed;
    TempDir dir;
    std::string text =
        "store-procedure all\nset %i 0\n!while &less %i 150\n"
        "    execute-procedure &cat p %i\n    set %i &add %i 1\n!endwhile\n!endm\n";
    for (int i = 0; i < 150; ++i)
        text += "store-procedure p" + std::to_string(i) + "\nset %r &add %r 1\n!endm\n";
    text += "set %r 0\nall\nall\n";
    for (int i = 0; i < 150; i += 2) {
        const std::string name = "p" + std::to_string(i);
        text += "delete-buffer [" + name + "]\nstore-procedure " + name +
                "\nset %r &add %r 10\n!endm\n";
    }
    text += "all\nall\n";
    EXPECT_EQ(run_file(dir.write("many.cmd", text)), TRUE) << ed.message();
    EXPECT_EQ(value_of("%r"), std::to_string(2 * 150 + 2 * (75 * 10 + 75)));
}

TEST(Procedures, ParametersAreAskedForFromTheKeyboard) {
    TestEditor ed("|");
    run_command_line("store-procedure q %a");
    // No !endm is run here, so storing is ended by hand; left on, later command lines would join
    // the body.
    storing_procedure = false;
    Buffer* q = find_buffer("[q]", false, 0);
    ASSERT_NE(q, nullptr);
    append_line(q, "insert-string %a");
    // Started from the keyboard, the procedure has no argument to take for %a, so "typed RET"
    // answers a prompt for it.
    ed.keys("M-^E q RET typed RET");
    EXPECT_EQ(ed.text(), TestEditor::canonical("typed|"));
}

TEST(Procedures, BoundToKeysAndHooks) {
    TestEditor ed("|");
    Buffer* b = find_buffer("[stamp]", true, BUF_INVISIBLE);
    // The buffer was made by hand rather than by store-procedure, so it is told explicitly that it
    // takes no parameters.
    b->param_count = 0;
    append_line(b, "insert-string +");
    ed.keys("M-^X macro-to-key SPC stamp SPC ^C RET ^C ^C");
    // The last two ^C press the newly bound key, one "+" for each.
    EXPECT_EQ(ed.text(), TestEditor::canonical("++|"));
    EXPECT_EQ(run_command_line("set $cmdhook stamp"), TRUE);
    // The hook runs before each pass of the loop reads its key.
    ed.keys("a");
    // From "++", the hook adds a third "+" before "a" is read, then a fifth character, "+", on the
    // next pass, which finds no key left.
    EXPECT_EQ(ed.text(), TestEditor::canonical("+++a+|"));
    EXPECT_EQ(value_of("$cmdhook"), "[stamp]");
}

TEST(Procedures, ExecuteCommands) {
    TestEditor ed("|");
    TempDir dir;
    std::string path = dir.write("ins.cmd", "insert-string f\n");
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    Buffer* b = find_buffer("macros", true, 0);
    append_line(b, "insert-string m");
    EXPECT_EQ(run_command_line("2 execute-file " + path), TRUE);
    EXPECT_EQ(run_command_line("execute-buffer macros"), TRUE);
    EXPECT_EQ(run_command_line("execute-procedure nosuch"), FALSE);
    EXPECT_EQ(ed.message(), "No such procedure");
    EXPECT_EQ(run_command_line("execute-file " + dir.file("none")), FALSE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ffm|"));
    // Without a "." the name is tried with ".cmd" too.
    EXPECT_EQ(run_command_line("execute-file " + dir.file("ins")), TRUE);
    // A command file others may write to is not run.
    std::filesystem::permissions(path, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(run_command_line("execute-file " + path), FALSE);
    EXPECT_EQ(ed.message(), "[Not running " + path + ": others may write to it]");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ffmf|"));
    // The refusal waits on the message line for a key, which then runs as usual.
    ed.keys("");
    EXPECT_EQ(ed.message(), "[Not running " + path + ": others may write to it]");
    ed.keys("M-^S " + dir.file("nothere") + " RET");
    EXPECT_EQ(ed.message(), "%No such file as " + dir.file("nothere"));
}

}  // namespace
}  // namespace kelva
