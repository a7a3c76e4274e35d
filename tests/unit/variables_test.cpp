#include "macro/variables.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/bindings.h"
#include "core/command_loop.h"
#include "display/screens.h"
#include "harness/editor.h"
#include "harness/macro_value.h"
#include "macro/command_lines.h"
#include "macro/values.h"
#include "terminal/terminal.h"
#include "text/buffers.h"
#include "text/kill_ring.h"
#include "text/records.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace kelva {
namespace {

TEST(Variables, TableIsCompleteAndSorted) {
    EXPECT_EQ(env_variables.size(), 111u);
    EXPECT_STREQ(env_variables.front().name, "abbell");
    EXPECT_STREQ(env_variables.back().name, "ypos");
    for (const EnvVariable& v : env_variables) EXPECT_EQ(find_env_variable(v.name), &v) << v.name;
    EXPECT_EQ(find_env_variable("fillcolumn"), nullptr);
    EXPECT_EQ(find_env_variable(""), nullptr);
}

// One assignment tried in a fresh editor. The status defaults to TRUE, so rows spell it out just
// where the command must fail; `after` is compared in both cases.
struct VariableCase {
    const char* name;
    const char* start;     // the value in a fresh editor
    const char* assigned;  // the value given
    const char* after;     // what it then reads
    int status = TRUE;
};

TEST(Variables, ReadAndSetEverySetting) {
    const VariableCase cases[] = {
        {"$abbell", "FALSE", "T", "TRUE"},
        {"$abcap", "FALSE", "T", "TRUE"},
        {"$abquick", "FALSE", "7", "TRUE"},
        {"$acount", "256", "10", "10"},
        {"$asave", "256", "-3", "-3"},
        {"$cbflags", "0", "255", "3"},
        {"$cbufname", "main", "other", "other"},
        {"$cfname", "", "/tmp/x", "/tmp/x"},
        {"$cmode", "0", "1033", "1033"},
        {"$cmode", "0", "-1", "4095"},
        {"$curcol", "1", "2", "2"},
        {"$curline", "1", "2", "2"},
        {"$cwline", "1", "2", "2"},
        {"$deskcolor", "BLACK", "lred", "LRED"},
        {"$deskcolor", "BLACK", "purple", "BLACK"},
        {"$discmd", "TRUE", "FALSE", "FALSE"},
        {"$disinp", "TRUE", "0", "FALSE"},
        {"$disphigh", "FALSE", "TRUE", "TRUE"},
        {"$escwait", "50", "500", "500"},
        {"$escwait", "50", "-3", "0"},
        {"$escwait", "50", "99999", "10000"},
        {"$dispundo", "FALSE", "TRUE", "TRUE"},
        {"$fcol", "0", "-5", "0"},
        {"$fcol", "0", "7", "7"},
        {"$fillcol", "72", "60", "60"},
        {"$flicker", "TRUE", "FALSE", "FALSE"},
        {"$fmtlead", "", ".#", ".#"},
        {"$gflags", "1", "3", "3"},
        {"$gmode", "0", "8", "8"},
        {"$hardtab", "8", "4", "4"},
        {"$hardtab", "8", "-1", "8"},
        {"$hilight", "10", "17", "255"},
        {"$replace", "", "x~n", "x\r"},
        {"$search", "", "a~nb", "a\rb"},
        {"$searchpnt", "0", "1", "1"},
        {"$searchpnt", "0", "5", "0"},
        {"$match", "", "x", ""},
        {"$hilight", "10", "16", "16"},
        {"$hjump", "1", "0", "1"},
        {"$hjump", "1", "500", "79"},
        {"$hjump", "1", "5", "5"},
        {"$hscrlbar", "TRUE", "FALSE", "FALSE"},
        {"$hscroll", "TRUE", "FALSE", "FALSE"},
        {"$isterm", "^[", "^X", "^X"},
        {"$kill", "", "x", ""},
        {"$language", "english", "x", "english"},
        {"$lastkey", "0", "65", "65"},
        {"$lastmesg", "", "hi", "hi"},
        {"$lterm", "", "~r~l", "\r\n"},
        {"$lwidth", "3", "9", "3"},
        {"$match", "", "x", ""},
        {"$mmove", "1", "7", "2"},
        {"$mmove", "1", "-7", "0"},
        {"$modeflag", "TRUE", "FALSE", "FALSE"},
        {"$numwind", "1", "5", "1"},
        {"$os", "UNIX", "x", "UNIX"},
        {"$overlap", "2", "0", "0"},
        {"$paralead", " \t", "x", "x"},
        {"$pending", "FALSE", "TRUE", "FALSE"},
        {"$popflag", "TRUE", "FALSE", "FALSE"},
        {"$popwait", "TRUE", "FALSE", "FALSE"},
        {"$posflag", "FALSE", "TRUE", "TRUE"},
        {"$progname", "Kelvaprose", "x", "Kelvaprose"},
        {"$rval", "", "back", "back"},
        {"$scrname", "MAIN", "NOSUCH", "MAIN"},
        {"$seed", "1", "-77", "77"},
        {"$softtab", "0", "4", "4"},
        {"$ssave", "TRUE", "FALSE", "FALSE"},
        {"$sscroll", "FALSE", "TRUE", "TRUE"},
        // The assignment's own line stores its status.
        {"$status", "TRUE", "FALSE", "TRUE"},
        {"$sterm", "^[", "M-A", "M-A"},
        {"$target", "0", "12", "12"},
        {"$timeflag", "FALSE", "TRUE", "TRUE"},
        {"$tpause", "10", "3", "3"},
        {"$undoflag", "TRUE", "FALSE", "FALSE"},
        {"$utf8", "FALSE", "TRUE", "TRUE"},
        {"$version", "4.04", "x", "4.04"},
        {"$vscrlbar", "TRUE", "FALSE", "FALSE"},
        {"$wchars", "", "abc", "abc"},
        {"$xpos", "0", "5", "5"},
        {"$yankflag", "FALSE", "TRUE", "TRUE"},
        {"$ypos", "0", "6", "6"},
        {"$bufhook", "nop", "forward-character", "forward-character"},
        {"$cmdhook", "nop", "", ""},
        {"$exbhook", "nop", "nosuch", "nop", FALSE},
        {"$exithook", "nop", "exit-kelva", "exit-kelva"},
        {"$readhook", "nop", "nop", "nop"},
        {"$wraphook", "wrap-word", "nop", "nop"},
        {"$writehook", "nop", "nop", "nop"},
        {"$region", "ERROR", "x", "ERROR"},
        {"$diagflag", "FALSE", "TRUE", "TRUE"},
        {"$msflag", "TRUE", "FALSE", "FALSE"},
        {"$newscreen", "FALSE", "TRUE", "TRUE"},
        // Settings that go through their window and screen commands.
        {"$curwind", "1", "1", "1"},
        {"$curwind", "1", "2", "1", FALSE},
        {"$wline", "22", "30", "22", FALSE},
        {"$pagelen", "24", "20", "20"},
        {"$curwidth", "80", "60", "60"},
        {"$curwidth", "80", "500", "80", FALSE},
        {"$sres", "", "2", "", FALSE},
    };
    for (const VariableCase& c : cases) {
        TestEditor ed("a|bc\ndef\n");
        EXPECT_EQ(value_of(c.name), c.start) << c.name;
        std::string line = std::string("set ") + c.name + " \"" + c.assigned;
        EXPECT_EQ(run_command_line(line), c.status) << c.name;
        EXPECT_EQ(value_of(c.name), c.after) << c.name;
    }
    // The terminal keeps its mouse setting across editors.
    set_mouse_reporting(true);
}

// The current screen's place is read where it lives while the screen is current.
TEST(Variables, ScreenOriginIsTheCurrentScreens) {
    TestEditor ed("abc\n");
    // The screen is first made smaller than the 24 by 80 terminal: 20 rows leave room for row
    // origins up to 4, and 60 columns for column origins up to 20. That is why 3 is accepted below
    // and 5 is refused.
    EXPECT_EQ(run_command_line("set $pagelen 20"), TRUE);
    EXPECT_EQ(run_command_line("set $curwidth 60"), TRUE);
    EXPECT_EQ(run_command_line("set $orgrow 3"), TRUE);
    EXPECT_EQ(run_command_line("set $orgcol 15"), TRUE);
    EXPECT_EQ(value_of("$orgrow"), "3");
    EXPECT_EQ(value_of("$orgcol"), "15");
    EXPECT_EQ(run_command_line("set $orgrow 5"), FALSE);
    EXPECT_EQ(value_of("$orgrow"), "3");
}

// With UTF-8 on, a character's code is its code point, whatever its length
// in bytes; a byte that is not valid UTF-8 keeps its value.
TEST(Variables, CharacterCodesAreCodePointsInUtf8) {
    // The literal is split because a hex escape takes in as many hex digits as follow it; without
    // the split, the b would become part of \xA9.
    TestEditor ed(
        "a|\xC3\xA9"
        "b\n");
    set_utf8_mode(true);
    EXPECT_EQ(value_of("$curchar"), "233");
    // 8364 needs three bytes (E2 82 AC) where the old character had two, so the replacement must
    // also lengthen the line.
    EXPECT_EQ(run_command_line("set $curchar 8364"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|\xE2\x82\xAC"
                                               "b\n"));
    EXPECT_EQ(value_of("&ascii &chr 8364"), "8364");
    EXPECT_EQ(value_of("&chr 233"), "\xC3\xA9");
    EXPECT_EQ(value_of("&chr 65"), "A");
    ed.set_text(
        "a|\xFF"
        "b\n");
    EXPECT_EQ(value_of("$curchar"), "255");
    EXPECT_EQ(run_command_line("set $curchar 66"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|Bb\n"));
    set_utf8_mode(false);
    EXPECT_EQ(value_of("&chr 233"), "\xE9");
}

TEST(Variables, ValuesThatChangeWithTheEditor) {
    TestEditor ed("a|bc\n");
    EXPECT_EQ(value_of("$curchar"), "98");
    EXPECT_EQ(run_command_line("set $curchar 66"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|Bc\n"));
    ed.set_text("abc|\n");
    EXPECT_EQ(value_of("$curchar"), "13");
    ed.set_text("a|bc\n");
    EXPECT_EQ(run_command_line("set $curchar 13"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("a|\nc\n"));

    ed.set_text("one\nt|wo\n");
    EXPECT_EQ(value_of("$line"), "two");
    // Assigning $line replaces the whole text of the line, wherever the point is in it, and the
    // old text goes to the kill ring together with its line end, hence the \r below.
    EXPECT_EQ(run_command_line("set $line \"new text"), TRUE);
    EXPECT_EQ(ed.text(), TestEditor::canonical("one\n|new text\n"));
    EXPECT_EQ(kill_text(), "two\r");
    EXPECT_EQ(value_of("$kill"), "two\r");
    // 300 characters are more than the 127 that $kill shows. The four characters of "two\r" come
    // first, so 123 of the k's are seen.
    ed.set_text("|" + std::string(300, 'k') + "\n");
    EXPECT_EQ(run_command_line("kill-to-end-of-line"), TRUE);
    // Appended to the kill before it (the kills follow each other); only
    // the start is shown.
    EXPECT_EQ(value_of("$kill"), ("two\r" + std::string(300, 'k')).substr(0, 127));

    EXPECT_EQ(value_of("$cbflags"), "2");
    EXPECT_EQ(run_command_line("set $cbflags 0"), TRUE);
    EXPECT_FALSE(current_buffer->flags & BUF_CHANGED);

    ed.set_text("^ab|c\n");
    EXPECT_EQ(value_of("$region"), "ab");
    EXPECT_EQ(value_of("$lwidth"), "3");
}

TEST(Variables, ScreensAndWindows) {
    TestEditor ed("one\ntwo\n");
    ASSERT_NE(create_screen("OTHER", current_buffer), nullptr);
    EXPECT_EQ(run_command_line("set $scrname OTHER"), TRUE);
    EXPECT_EQ(value_of("$scrname"), "OTHER");
    EXPECT_EQ(run_command_line("set $scrname MAIN"), TRUE);
    EXPECT_EQ(value_of("$scrname"), "MAIN");
    EXPECT_EQ(run_command_line("split-current-window"), TRUE);
    EXPECT_EQ(value_of("$numwind"), "2");
    EXPECT_EQ(run_command_line("set $curwind 2"), TRUE);
    EXPECT_EQ(value_of("$curwind"), "2");
    EXPECT_EQ(run_command_line("set $wline 5"), TRUE);
    EXPECT_EQ(value_of("$wline"), "5");
}

TEST(Variables, TheLastMatch) {
    TestEditor ed("|one Two three\n");
    EXPECT_EQ(value_of("$match"), "");
    EXPECT_EQ(run_command_line("search-forward two"), TRUE);
    // The search ignored case, so $match gives the text as it stands in the buffer while $search,
    // below, gives the pattern as typed. A group that the pattern does not have reads as empty,
    // not as an error.
    EXPECT_EQ(value_of("$match"), "Two");
    EXPECT_EQ(value_of("&group 0"), "Two");
    EXPECT_EQ(value_of("&group 1"), "");
    EXPECT_EQ(value_of("$search"), "two");
}

TEST(Variables, BufferNamesStayUnique) {
    TestEditor ed;
    find_buffer("taken", true, 0);
    EXPECT_EQ(run_command_line("set $cbufname taken"), FALSE);
    EXPECT_EQ(current_buffer->name.view(), "main");
    EXPECT_EQ(run_command_line("set $cbufname main"), TRUE);
}

TEST(Variables, TargetKeepsTheGoalColumnForTheNextLineMove) {
    TestEditor ed("ab|cdef\nx\nabcdef\n");
    // Pretends that the previous command was a line move. The current command's flags are cleared
    // further down, so the flag checked at the end can only come from the assignment.
    last_command_flags = CMD_LINE_MOVE;
    EXPECT_EQ(value_of("$target"), "0");
    this_command_flags = 0;
    EXPECT_EQ(run_command_line("set $target 4"), TRUE);
    // With this flag the assignment passes for a line move itself, so a following one aims for
    // column 4 instead of taking a new goal from the point.
    EXPECT_EQ(this_command_flags, CMD_LINE_MOVE);
}

TEST(Variables, UndoFlagChangeDiscardsHistory) {
    TestEditor ed("|");
    ed.keys("abc");
    ASSERT_FALSE(ed.undo_stack().empty());
    // TRUE is already the value, and assigning it again must keep the history; switching to FALSE
    // is what empties the stack.
    EXPECT_EQ(run_command_line("set $undoflag TRUE"), TRUE);
    EXPECT_FALSE(ed.undo_stack().empty());
    EXPECT_EQ(run_command_line("set $undoflag FALSE"), TRUE);
    EXPECT_TRUE(ed.undo_stack().empty());
}

TEST(Variables, PaletteMapsKeysAndKeepsTheFirstWord) {
    TestEditor ed;
    // The keyword and its first argument read back and the rest of the value is dropped. A single
    // long word is cut at 48 characters, as the 60 p's show.
    EXPECT_EQ(run_command_line("set $palette \"KEYMAP FN1 ~e[zz"), TRUE);
    EXPECT_EQ(value_of("$palette"), "KEYMAP FN1");
    EXPECT_EQ(run_command_line("set $palette \"CLRMAP 16 x"), TRUE);
    EXPECT_EQ(value_of("$palette"), "CLRMAP 16");
    std::string long_value(60, 'p');
    EXPECT_EQ(run_command_line("set $palette " + long_value), TRUE);
    EXPECT_EQ(value_of("$palette"), std::string(48, 'p'));
}

TEST(Variables, NumbersReadAndWriteUnchanged) {
    TestEditor ed;
    for (const char* n : {"-32768", "-1", "0", "2147483647", "-2147483648"}) {
        run_command_line(std::string("set $fillcol ") + n);
        EXPECT_EQ(value_of("$fillcol"), n);
        run_command_line(std::string("set %n ") + n);
        EXPECT_EQ(value_of("%n"), n);
    }
    // A number too large for 32 bits stops at the highest one and does not wrap around.
    run_command_line("set $fillcol 99999999999");
    EXPECT_EQ(value_of("$fillcol"), "2147483647");
}

TEST(UserVariables, ScopesOfProcedures) {
    TestEditor ed;
    EXPECT_EQ(run_command_line("set %a 5"), TRUE);
    Buffer* proc = find_buffer("[p]", true, BUF_INVISIBLE);
    // Opens a scope with room for one variable. The global %a stays visible through it until a
    // local of the same name covers it.
    push_scope(proc, 1);
    EXPECT_EQ(value_of("%a"), "5");
    EXPECT_EQ(run_command_line("local %a"), TRUE);
    EXPECT_EQ(value_of("%a"), "");
    // The assignment goes to the innermost variable of that name, the local one, so the global
    // keeps its 5 and shows again after pop_scope.
    EXPECT_EQ(run_command_line("set %a 6"), TRUE);
    EXPECT_EQ(value_of("%a"), "6");
    // The scope is full: a second local has no room; a global still has.
    EXPECT_EQ(run_command_line("local %b"), FALSE);
    EXPECT_EQ(ed.message(), "%No such variable as '%b'");
    // A new name assigned without a declaration is made in the global scope here, so the full
    // local scope does not matter and %c outlives it.
    EXPECT_EQ(run_command_line("set %c 1"), TRUE);
    pop_scope();
    EXPECT_EQ(value_of("%a"), "5");
    EXPECT_EQ(value_of("%c"), "1");
}

TEST(UserVariables, DeclarationsAndAssignments) {
    TestEditor ed;
    run_command_line("set %a x");
    EXPECT_EQ(run_command_line("global %a"), TRUE);
    EXPECT_EQ(value_of("%a"), "");
    EXPECT_EQ(run_command_line("global %fresh"), TRUE);
    EXPECT_EQ(value_of("%fresh"), "");
    // The word ERROR is stored and reads back, yet the command reports failure, just as it does
    // for the directive below, which gives no usable value.
    EXPECT_EQ(run_command_line("set %e ERROR"), FALSE);
    EXPECT_EQ(value_of("%e"), "ERROR");
    EXPECT_EQ(run_command_line("set %d !directive"), FALSE);
    EXPECT_EQ(value_of("%d"), "ERROR");
    EXPECT_EQ(run_command_line("set %empty"), TRUE);
    EXPECT_EQ(value_of("%empty"), "");
    EXPECT_EQ(run_command_line("set %x &add 1 2"), TRUE);
    EXPECT_EQ(value_of("%x"), "3");
    EXPECT_EQ(run_command_line("3 set %y"), TRUE);
    EXPECT_EQ(value_of("%y"), "3");
}

TEST(UserVariables, IndirectNames) {
    TestEditor ed;
    run_command_line("set %n \"%count");
    EXPECT_EQ(run_command_line("set &indirect %n 3"), TRUE);
    EXPECT_EQ(value_of("%count"), "3");
    run_command_line("set %m \"%n");
    // Two steps: %m gives %n, and %n gives %count. &ind is accepted as a short form.
    EXPECT_EQ(run_command_line("set &ind &ind %m 4"), TRUE);
    EXPECT_EQ(value_of("%count"), "4");
    run_command_line("set %f \"$fillcol");
    EXPECT_EQ(run_command_line("set &indirect %f 50"), TRUE);
    EXPECT_EQ(value_of("$fillcol"), "50");
}

TEST(UserVariables, LongNamesAreCutAndNotFoundAgain) {
    TestEditor ed;
    EXPECT_EQ(run_command_line("set %abcdefghijklmnopqrs 1"), TRUE);
    // The name was stored with its first 15 characters after the %, but the lookup compares the
    // whole one and finds nothing; the cut name does find it.
    EXPECT_EQ(value_of("%abcdefghijklmnopqrs"), "ERROR");
    EXPECT_EQ(value_of("%abcdefghijklmno"), "1");
}

TEST(UserVariables, NamesThatAreNoVariables) {
    // Each row has the text before, the keys, the text after and the message. A function name or a
    // bare word cannot be assigned. In the last row the escape character inside a name must show
    // as ^[ instead of going out raw.
    const KeyCase cases[] = {
        {"|", "M-^X set SPC $nosuch SPC 1 RET", "|", "%No such variable as '$nosuch'"},
        {"|", "M-^X set SPC &add SPC 1 RET", "|", "%No such variable as '&add'"},
        {"|", "M-^X set SPC plain SPC 1 RET", "|", "%No such variable as 'plain'"},
        {"|", "M-^X display SPC %nosuch RET", "|", "%No such variable as '%nosuch'"},
        {"|", "M-^X set SPC %~e[2J SPC 1 RET M-^X display SPC $nosuch~e RET", "|",
         "%No such variable as '$nosuch^['"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(UserVariables, TheGlobalScopeHasRoomFor512) {
    TestEditor ed;
    // Fills %v0 to %v511 exactly, which works only if the new editor starts with no globals. The
    // 513th name is then refused without disturbing the last one stored.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(run_command_line("set %v" + std::to_string(i) + " 1"), TRUE) << i;
    EXPECT_EQ(run_command_line("set %one-more 1"), FALSE);
    EXPECT_EQ(value_of("%v511"), "1");
}

// Hundreds of names, read and set in turn, some shadowed by a procedure's
// locals while its scope lives: each reads its own entry every time.
TEST(UserVariables, EachOfManyNamesReadsItsOwnEntry) {
    TestEditor ed;
    constexpr int COUNT = 300;
    auto name = [](int i) { return "%v" + std::to_string(i); };
    for (int i = 0; i < COUNT; ++i)
        ASSERT_EQ(run_command_line("set " + name(i) + " " + std::to_string(i)), TRUE);
    Buffer* proc = find_buffer("[p]", true, BUF_INVISIBLE);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "globals only" : "every tenth shadowed");
        if (round == 1) {
            push_scope(proc, COUNT / 10);
            for (int i = 0; i < COUNT; i += 10)
                ASSERT_EQ(run_command_line("local " + name(i)), TRUE);
            for (int i = 0; i < COUNT; i += 10)
                ASSERT_EQ(run_command_line("set " + name(i) + " local"), TRUE);
        }
        for (int i = COUNT - 1; i >= 0; --i) {
            const std::string expected = round == 1 && i % 10 == 0 ? "local" : std::to_string(i);
            ASSERT_EQ(value_of(name(i)), expected) << name(i);
        }
    }
    pop_scope();
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(value_of(name(i)), std::to_string(i)) << name(i);
    EXPECT_EQ(value_of("%v300"), "ERROR");
}

TEST(VariableCommands, FromTheKeyboard) {
    // With an argument, ^XA takes the 7 as the value and does not ask for one. An empty answer
    // stores an empty string, so &cat gives just z.
    const KeyCase cases[] = {
        {"|", "^XA %a RET 12 RET M-^X insert-string SPC %a RET", "12|"},
        {"|", "^U 7 ^XA %a RET M-^X insert-string SPC %a RET", "7|"},
        {"|", "^XA $fillcol RET ^G", "|"},
        {"|", "^XA %a RET RET M-^X insert-string SPC &cat SPC %a SPC z RET", "z|"},
        {"|", "^XG $fillcol RET", "|", "$fillcol = 72"},
        {"|", "M-^X set SPC %t SPC ~e]0;x~l RET ^XG %t RET", "|", "%t = ^[]0;x^J"},
        {"|", "M-^X set SPC %h SPC &chr SPC 155 RET ^XG %h RET", "|", "%h = \\x9B"},
    };
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(VariableCommands, DebugTraceWaitsForAKey) {
    TestEditor ed;
    EXPECT_EQ(value_of("$debug"), "FALSE");
    // Switching it on traces that very assignment.
    ed.terminal().type("x x");
    // Two keys are waiting, one for this trace and one for the next, since a traced assignment
    // reads a key before it goes on.
    EXPECT_EQ(run_command_line("set $debug 1"), TRUE);
    EXPECT_EQ(ed.message(), "((($debug <- 1)))");
    EXPECT_EQ(run_command_line("set %a 1"), TRUE);
    EXPECT_EQ(ed.message(), "(((%a <- 1)))");
    ed.terminal().type("^G");
    EXPECT_EQ(run_command_line("global %b"), FALSE);
    EXPECT_EQ(ed.message(), "[Macro aborted]");
    // The tracking variable is never traced.
    EXPECT_EQ(run_command_line("set %track 1"), TRUE);
}

TEST(VariableCommands, DescribeVariablesListsEveryScope) {
    TestEditor ed;
    run_command_line("set %a hello");
    Buffer* proc = find_buffer("[p]", true, BUF_INVISIBLE);
    push_scope(proc, 2);
    run_command_line("local %l");
    ed.keys("M-X describe-variables RET");
    std::vector<std::string> lines = buffer_lines("Variable list");
    ASSERT_GE(lines.size(), NUM_ENV_VARIABLES + 6u);
    EXPECT_EQ(lines[0], "$abbell       FALSE");
    EXPECT_EQ(lines[28], "$escwait      50");
    EXPECT_EQ(lines[32], "$fillcol      72");
    EXPECT_EQ(lines[NUM_ENV_VARIABLES], "");
    EXPECT_EQ(lines[NUM_ENV_VARIABLES + 1], "----- Defined in [p] -----");
    EXPECT_EQ(lines[NUM_ENV_VARIABLES + 2], "%l            ");
    EXPECT_EQ(lines[NUM_ENV_VARIABLES + 3], "");
    EXPECT_EQ(lines[NUM_ENV_VARIABLES + 4], "----- Global User Variables -----");
    EXPECT_EQ(lines[NUM_ENV_VARIABLES + 5], "%a            hello");
}

}  // namespace
}  // namespace kelva
