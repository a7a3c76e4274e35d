#include "macro/debugger.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/editor.h"
#include "macro/command_lines.h"
#include "macro/variables.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// The name is given with brackets, as procedures are stored that way, while a command line calls
// them without.
Buffer* procedure(const char* name, std::initializer_list<const char*> lines) {
    Buffer* b = find_buffer(name, true, BUF_INVISIBLE);
    for (const char* line : lines) append_line(b, line);
    return b;
}

TEST(Debugger, StopsBeforeEachLine) {
    TestEditor ed("|");
    procedure("[p]", {"insert-string a", "insert-string b"});
    debug = true;
    ed.terminal().type("SPC");
    // The second stop finds no key: the first line has run by then.
    EXPECT_THROW(run_command_line("p"), KeysExhausted);
    EXPECT_EQ(ed.message(), "<<<[p]:insert-string b>>>");
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|"));
}

TEST(Debugger, Answers) {
    struct Case {
        const char* keys;
        const char* text;
        int status;
        const char* message;
    };
    // SPC runs one line, ESC runs all the rest, and ^G aborts before the shown line has run. Help,
    // an unknown key, e and c all return to the same stop, so two more SPC are needed after them.
    // The command given to c runs at once, which puts its x before the a.
    const Case cases[] = {
        {"SPC SPC", "ab|", TRUE, nullptr},
        {"ESC", "ab|", TRUE, nullptr},
        {"^G", "|", FALSE, "[Macro aborted] in < [p]> at line 1"},
        {"? SPC SPC", "ab|", TRUE, nullptr},
        {"z SPC SPC", "ab|", TRUE, nullptr},
        {"e &add SPC 1 SPC 2 RET q SPC SPC", "ab|", TRUE, nullptr},
        {"c insert-string SPC x RET SPC SPC", "xab|", TRUE, nullptr},
        {"s SPC", "ab|", TRUE, nullptr},
    };
    for (const Case& c : cases) {
        TestEditor ed("|");
        procedure("[p]", {"insert-string a", "insert-string b"});
        debug = true;
        ed.terminal().type(c.keys);
        EXPECT_EQ(run_command_line("p"), c.status) << c.keys;
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.text)) << c.keys;
        if (c.message != nullptr) {
            EXPECT_EQ(ed.message(), c.message) << c.keys;
        }
    }
}

// A command run at a stop that fails keeps its message on the line until a
// key is pressed; the stop comes back after it.
TEST(Debugger, ACommandThatFailsAtAStopIsReadBeforeTheStopReturns) {
    for (std::string keys : {"c set SPC $nosuch SPC 1 RET", "x set RET $nosuch RET"}) {
        {
            TestEditor ed("|");
            procedure("[p]", {"insert-string a"});
            debug = true;
            ed.terminal().type(keys);
            EXPECT_THROW(run_command_line("p"), KeysExhausted) << keys;
            EXPECT_EQ(ed.message(), "%No such variable as '$nosuch'") << keys;
        }
        TestEditor ed("|");
        procedure("[p]", {"insert-string a"});
        debug = true;
        ed.terminal().type(keys + " q SPC");
        EXPECT_EQ(run_command_line("p"), TRUE) << keys;
        EXPECT_EQ(ed.text(), TestEditor::canonical("a|")) << keys;
    }
}

TEST(Debugger, WatchFollowsTheMacro) {
    TestEditor ed("|");
    procedure("[p]", {"set %i 1", "set %i 2"});
    run_command_line("set %i 0");
    debug = true;
    ed.terminal().type("t %i RET");
    EXPECT_THROW(run_command_line("p"), KeysExhausted);
    // The watched value comes before the procedure name and is still 0, as the shown line has not
    // run yet.
    EXPECT_EQ(ed.message(), "<<<[=0][p]:set %i 1>>>");
    ed.terminal().type("SPC");
    EXPECT_THROW(run_command_line("p"), KeysExhausted);
}

TEST(Debugger, StepOverRunsCalledProceduresWithoutStops) {
    TestEditor ed("|");
    procedure("[inner]", {"insert-string i", "insert-string j"});
    procedure("[outer]", {"inner", "insert-string o"});
    debug = true;
    // One stop at "inner" (stepped over), one at the caller's next line.
    ed.terminal().type("s SPC");
    EXPECT_EQ(run_command_line("outer"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("ijo|"));
    // Stepping over inner must not leave the debugger switched off for what follows.
    EXPECT_TRUE(debug);
}

TEST(Debugger, EvaluationKeepsTheStatus) {
    TestEditor ed("|");
    procedure("[p]", {"insert-string a"});
    debug = true;
    command_status = FALSE;
    ed.terminal().type("e &add SPC 1 SPC 2 RET q");
    EXPECT_THROW(run_command_line("p"), KeysExhausted);
    EXPECT_EQ(ed.message(), "<<<[p]:insert-string a>>>");
    // The result of the evaluation is left in a user variable, where a later line could read it.
    EXPECT_EQ(user_value("track"), "3");
}

}  // namespace
}  // namespace kelva
