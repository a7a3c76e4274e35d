#include "core/command_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/movement.h"
#include "core/bindings.h"
#include "core/input.h"
#include "display/message.h"
#include "harness/editor.h"
#include "text/records.h"
#include "text/seams.h"

namespace kelva {
namespace {

TEST(CommandLoop, GathersTheArgumentForTheNextKey) {
    // ^U stands for 4 and each further ^U multiplies by 4, but typed digits replace that value: ^U
    // 1 2 is 12. A minus counts as a sign just at the start, so ^U 3 - inserts three dashes. A
    // sign without digits after ^U means -1. In the last case the a typed while recording and two
    // replays make aaa.
    const KeyCase cases[] = {
        KeyCase{"|", "^U x", "xxxx|"}, KeyCase{"|", "^U ^U x", "xxxxxxxxxxxxxxxx|"},
        KeyCase{"|", "^U 1 2 x", "xxxxxxxxxxxx|"}, KeyCase{"abcd|", "^U - ^F", "abc|d"},
        KeyCase{"abcd|", "^U - 3 ^F", "a|bcd"}, KeyCase{"|", "^U 3 -", "---|"},
        KeyCase{"|", "^U 0 x", "|"}, KeyCase{"|", "M-1 2 x", "xxxxxxxxxxxx|"},
        KeyCase{"abcdefg|", "M-- 5 ^F", "ab|cdefg"},
        // M-- followed by a non-digit gives 0, which inserts nothing.
        KeyCase{"|", "M-- x", "|"},
        // An argument typed before a prefix key applies to the prefixed key.
        KeyCase{"|", "^X ( a ^X ) ^U 2 ^X e", "aaa|"}};
    for (const KeyCase& c : cases) EXPECT_TRUE(run_key_case(c));
}

TEST(CommandLoop, UniversalArgumentPowersAndOverflow) {
    // 4^16 overflows 32 bits, which starts the count again at 1.
    struct {
        const char* keys;
        std::size_t count;
    } cases[] = {{"^U ^U ^U x", 64}, {"^U ^U ^U ^U ^U ^U ^U ^U ^U ^U ^U ^U ^U ^U ^U ^U x", 1}};
    for (const auto& c : cases) {
        TestEditor ed;
        ed.keys(c.keys);
        // Typing into the empty buffer creates a line, hence the newline here, while an untouched
        // empty buffer reads as a bare bar.
        EXPECT_EQ(ed.text(), std::string(c.count, 'x') + "|\n") << c.keys;
    }
}

TEST(CommandLoop, ArgumentIsEchoed) {
    // Each script stops in the middle of an argument, so the echo is still the last message. After
    // M-- no number is shown until a digit comes, unlike ^U -, which shows -1 at once.
    struct {
        const char* keys;
        const char* echo;
    } cases[] = {{"^U", "Arg: 4"},         {"^U ^U", "Arg: 16"}, {"^U -", "Arg: -1"},
                 {"^U - 1 2", "Arg: -12"}, {"M--", "Arg:"},      {"M-1 2", "Arg: 12"}};
    for (const auto& c : cases) {
        TestEditor ed;
        ed.keys(c.keys);
        EXPECT_EQ(ed.message(), c.echo) << c.keys;
    }
}

TEST(CommandLoop, MetaDigitThatIsBoundRunsItsCommand) {
    TestEditor ed("ab|");
    // The binding is looked up before the digit is taken as an argument, so M-1 moves back one
    // character and x lands between a and b.
    bind_key(KEY_META | '1', BIND_COMMAND, backward_character, nullptr);
    ed.keys("M-1 x");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ax|b"));
}

TEST(CommandLoop, OnlyTheFirstMetaDigitCarriesMeta) {
    // A terminal that sends META keys as single codes: M-1 M-2 runs M-2 with 1.
    TestEditor ed;
    // A key with META is sent here as three raw codes: a zero, the flag's high byte and the
    // character.
    for (int digit : {'1', '2'})
        for (int raw : {0, KEY_META >> 8, digit}) ed.terminal().type_raw(raw);
    ed.keys("");
    // The first key starts the argument, but the second arrives as M-2 and not as a plain 2, so it
    // is looked up as a command and ends the argument.
    EXPECT_EQ(ed.message(), "[Key not bound]");
    EXPECT_EQ(ed.text(), "|");
}

TEST(CommandLoop, LetterAfterPrefixIsUpperCased) {
    TestEditor ed;
    ed.keys("^X ( a ^X ) ^X e");
    EXPECT_EQ(ed.text(), TestEditor::canonical("aa|"));
    // Not a letter: the key keeps its byte, and ^X% is unbound.
    ed.keys("^X %");
    EXPECT_EQ(ed.message(), "[Key not bound]");
}

TEST(CommandLoop, UnboundKeyWithFlagBeeps) {
    TestEditor ed;
    ed.keys("FN9");
    EXPECT_EQ(ed.message(), "[Key not bound]");
    EXPECT_EQ(ed.terminal().beeps(), 1);
}

TEST(CommandLoop, NegativeArgumentOnPrintableKeyFails) {
    TestEditor ed;
    // Calling execute_key directly gives exact control over the count: a negative one is refused,
    // while 0 succeeds and inserts nothing.
    EXPECT_EQ(execute_key('x', TRUE, -2), FALSE);
    EXPECT_EQ(execute_key('x', TRUE, 0), TRUE);
    EXPECT_EQ(ed.text(), "|");
}

TEST(CommandLoop, OverAndReplaceModes) {
    // With a before the tab, the tab fills columns 1 to 7. Six characters reach column 6 and leave
    // it in place; the seventh takes column 7, so the tab goes. MODE_REP removes it with the first
    // character. In the last case two of the four characters overwrite ab and the other two are
    // inserted.
    struct {
        std::uint32_t mode;
        const char* before;
        const char* keys;
        const char* after;
    } cases[] = {
        {MODE_OVER, "|a\tb", "x", "x|\tb"},
        // In OVER mode a tab stays until the typing reaches its last column.
        {MODE_OVER, "a|\tb", "x", "ax|\tb"},
        {MODE_OVER, "a|\tb", "xxxxxx", "axxxxxx|\tb"},
        {MODE_OVER, "a|\tb", "xxxxxxx", "axxxxxxx|b"},
        {MODE_REP, "a|\tb", "x", "ax|b"},
        // At the end of a line the characters are inserted.
        {MODE_REP, "ab|", "xy", "abxy|"},
        {MODE_OVER, "|abc", "^U 2 x", "xx|c"},
        {MODE_OVER, "|ab", "^U 4 x", "xxxx|"},
    };
    for (const auto& c : cases) {
        TestEditor ed(c.before);
        current_buffer->modes |= c.mode;
        ed.keys(c.keys);
        EXPECT_EQ(ed.text(), TestEditor::canonical(c.after)) << c.before << " + " << c.keys;
    }
}

TEST(CommandLoop, OverwriteUndoesToTheOriginal) {
    TestEditor ed("|abc");
    current_buffer->modes |= MODE_OVER;
    // Typed characters make one group with their overwriting.
    ed.keys("x y ^F ^_");
    EXPECT_EQ(ed.text(), TestEditor::canonical("|abc"));
}

TEST(CommandLoop, KeyboardMacroRecordsAndPlays) {
    TestEditor ed;
    // Keys take effect while they are recorded, so the text holds one ab from the recording and
    // three from the replays.
    ed.keys("^X ( a b ^X ) ^U 3 ^X E");
    EXPECT_EQ(ed.text(), TestEditor::canonical("abababab|"));
    EXPECT_EQ(keyboard_macro_mode, MACRO_IDLE);

    ed.keys("^X ( ^X (");
    EXPECT_EQ(ed.message(), "%Macro already active");
    // Aborting drops the recording as well, which is why the ^X ) that follows finds no macro
    // active.
    ed.keys("^G");
    EXPECT_EQ(ed.message(), "[Aborted]");
    EXPECT_EQ(keyboard_macro_mode, MACRO_IDLE);
    ed.keys("^X )");
    EXPECT_EQ(ed.message(), "%Macro not active");
}

TEST(CommandLoop, FullKeyboardMacroStopsRecording) {
    TestEditor ed;
    ed.keys("^X (");
    ed.keys(std::string(MACRO_SIZE, 'a'));
    EXPECT_EQ(keyboard_macro_mode, MACRO_IDLE);
    // The keys typed are one more than the macro keeps. Recording then stops by itself with a
    // beep, without waiting for ^X ).
    EXPECT_EQ(keyboard_macro.end, MACRO_SIZE - 1);
    EXPECT_EQ(ed.terminal().beeps(), 1);
}

TEST(CommandLoop, ExitAsksOnlyWhenBuffersChanged) {
    {
        TestEditor ed;
        ed.keys("^X^C");
        EXPECT_TRUE(ed.exited());
        EXPECT_EQ(ed.exit_status(), 0);
    }
    {
        TestEditor ed;
        ed.keys("a ^X^C");
        EXPECT_FALSE(ed.exited());
        EXPECT_EQ(ed.message(), "Modified buffers exist. Leave anyway [y/n]? ");
        ed.keys("n");
        EXPECT_FALSE(ed.exited());
        ed.keys("^X^C y");
        EXPECT_TRUE(ed.exited());
    }
    {
        TestEditor ed;
        // An argument skips the question about changed buffers and becomes the exit status.
        ed.keys("a ^U 5 ^X^C");
        EXPECT_TRUE(ed.exited());
        EXPECT_EQ(ed.exit_status(), 5);
    }
}

int exit_hook_calls = 0;
int cancel_first_exit(int, int) {
    // The exit is cancelled by clearing the flag, not by the returned status, which is TRUE both
    // times. Just the first call does so, letting the second ^X^C through.
    if (++exit_hook_calls == 1) gflags &= ~GFLAG_EXIT;
    return TRUE;
}

TEST(CommandLoop, ExitHookCanCancelTheExit) {
    TestEditor ed;
    // The counters used by the hooks live outside the tests, so they are reset before use.
    exit_hook_calls = 0;
    exithook = KeyBinding{0, BIND_COMMAND, cancel_first_exit, nullptr};
    ed.keys("^X^C");
    EXPECT_FALSE(ed.exited());
    ed.keys("x ^U 3 ^X^C");
    EXPECT_TRUE(ed.exited());
    EXPECT_EQ(ed.exit_status(), 3);
    EXPECT_EQ(exit_hook_calls, 2);
}

int fail_to_release_locks() {
    message_important("LOCK ERROR -- could not remove lock file");
    return FALSE;
}

// A lock error at exit is kept for the shell's screen, and the terminal gets
// no line break of its own meanwhile.
TEST(CommandLoop, ALockErrorAtExitIsKeptForAfterwards) {
    TestEditor ed;
    int (*saved)() = file_seam.release_locks;
    file_seam.release_locks = fail_to_release_locks;
    ed.terminal().clear_output();
    ed.keys("^X^C");
    file_seam.release_locks = saved;
    EXPECT_TRUE(ed.exited());
    EXPECT_EQ(ed.terminal().output().find_first_of("\n\r"), std::string::npos);
    EXPECT_EQ(take_unseen_reports(),
              std::vector<std::string>{"LOCK ERROR -- could not remove lock file"});
}

int hook_runs = 0;
int count_run(int, int) {
    ++hook_runs;
    return TRUE;
}

TEST(CommandLoop, CommandHookRunsEveryPassWithoutBreakingTyping) {
    TestEditor ed;
    hook_runs = 0;
    cmdhook = KeyBinding{0, BIND_COMMAND, count_run, nullptr};
    ed.keys("a b c");
    EXPECT_EQ(hook_runs, 4);  // before each key, and before the read that ends the script
    // The hook adds no undo boundaries between typed characters: the run has
    // one, before it.
    EXPECT_EQ(ed.undo_stack(), (std::vector<std::string>{"INSC 1/0 4", "CMND 1/0 0"}));
}

TEST(CommandLoop, RefusalsAndAbort) {
    TestEditor ed("abc");
    current_buffer->modes |= MODE_VIEW;
    ed.keys("x");
    EXPECT_EQ(ed.message(), "[Key illegal in VIEW mode]");
    EXPECT_EQ(ed.text(), TestEditor::canonical("|abc"));
    // The refusal returns FALSE itself, so that a command can return its result directly. It beeps
    // like the VIEW refusal before it, which makes two beeps.
    EXPECT_EQ(refuse_restricted(), FALSE);
    EXPECT_EQ(ed.message(), "[That command is RESTRICTED]");
    EXPECT_EQ(ed.terminal().beeps(), 2);
}

}  // namespace
}  // namespace kelva

namespace kelva {
namespace {

// An important message stays on the line until a key pressed while it was
// there; keys already waiting when it came up do not count, and several take
// one key each. The keys themselves run as usual.
TEST(CommandLoop, ImportantMessagesWaitForAKey) {
    TestEditor ed("|");
    message_important("[first]");
    message_important("[second]");
    ed.keys("a b");
    EXPECT_EQ(ed.message(), "[first]");
    ed.keys("c");
    EXPECT_EQ(ed.message(), "[second]");
    ed.keys("d");
    EXPECT_EQ(ed.terminal().row_text(23).find_first_not_of(' '), std::string::npos)
        << ed.terminal().row_text(23);
    EXPECT_EQ(ed.text(), TestEditor::canonical("abcd|"));
}

TEST(CommandLoop, PushedBackKeyIsRecordedOnce) {
    TestEditor ed;
    ed.keys("^X (");
    ed.terminal().type("q");
    // The key enters the macro on this first read. Reading it again after the push back must not
    // store it twice, or a replay would type q two times.
    int key = read_raw_key();
    push_back_key(key);
    EXPECT_EQ(read_raw_key(), 'q');
    EXPECT_EQ(keyboard_macro.end, 1u);
}

}  // namespace
}  // namespace kelva
