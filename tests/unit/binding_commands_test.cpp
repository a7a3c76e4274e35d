#include "core/binding_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "commands/editing.h"
#include "commands/movement.h"
#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/prompts.h"
#include "core/runtime_seam.h"
#include "display/display.h"
#include "harness/editor.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/records.h"

namespace kelva {
namespace {

// Types a key as one value, the way a terminal delivers a function key, so
// that a raw read gets the whole key.
void type_whole_key(TestEditor& ed, KeyCode code) {
    // The zero announces a key sent as a value, followed by its high and low bytes: 0x155 goes out
    // as 0, 0x01, 0x55. Bits above the low 16 are not sent.
    ed.terminal().type_raw(0);
    ed.terminal().type_raw((code >> 8) & 0xFF);
    ed.terminal().type_raw(code & 0xFF);
}

// The position comes from the distance between the found entry and the start of the table. An
// unbound key gives NUM_BINDING_SLOTS, which is one past the last valid index.
std::size_t slot_of(KeyCode code) {
    const KeyBinding* b = find_binding(code);
    return b == nullptr ? NUM_BINDING_SLOTS : static_cast<std::size_t>(b - binding_table.data());
}

// A null result means either that the key is unbound or that it runs a procedure.
CommandFunction command_of(KeyCode code) {
    const KeyBinding* b = find_binding(code);
    return b != nullptr && b->kind == BIND_COMMAND ? b->command : nullptr;
}

// A listing line: the name padded to 25 columns, then the key.
std::string key_line(std::string name, const char* key) {
    name.resize(std::max<std::size_t>(name.size(), 25), ' ');
    return name + key;
}

// Fills the table up to its limit, one slot short of its size. The loop watches the count and not
// i, because a second call first meets codes it bound before; those are rebound in place and do
// not raise the count.
void fill_table() {
    for (int i = 0; binding_count() < NUM_BINDING_SLOTS - 1; ++i)
        ASSERT_EQ(bind_key(KEY_ALT | KEY_SHIFT | KEY_FN | i, BIND_COMMAND, nop, nullptr), TRUE);
}

TEST(BindToKey, SpecialCommandsMoveTheirKey) {
    const struct {
        const char* command;
        KeyCode key;
        KeyCode* special;
        std::vector<KeyCode> old_keys;
    } cases[] = {
        {"universal-argument", KEY_META | 'U', &universal_key, {KEY_CTRL | 'U'}},
        {"abort-command", KEY_META | 'G', &abort_key, {KEY_CTRL | 'G'}},
        {"quote-character", KEY_FN | '9', &quote_key, {KEY_CTRL | 'Q', KEY_CTRL | '^'}},
    };
    for (const auto& c : cases) {
        TestEditor ed;
        std::size_t count = binding_count();
        ed.terminal().type(std::string("M-K ") + c.command + " RET");
        type_whole_key(ed, c.key);
        ed.keys("");
        EXPECT_EQ(*c.special, c.key) << c.command;
        EXPECT_EQ(command_of(c.key), find_command(c.command)) << c.command;
        for (KeyCode old : c.old_keys) EXPECT_EQ(find_binding(old), nullptr) << c.command;
        // M-U and M-G were bound already and were rebound in place.
        EXPECT_EQ(binding_count(), count - c.old_keys.size() + (c.key == (KEY_FN | '9')))
            << c.command;
        EXPECT_EQ(ed.message(),
                  std::string(": bind-to-key ") + c.command + " " + key_to_text(c.key));
    }

    TestEditor ed;
    ed.terminal().type("M-K universal-argument RET");
    type_whole_key(ed, KEY_META | 'U');
    ed.keys("^U");
    EXPECT_EQ(ed.message(), "[Key not bound]");
    ed.keys("ESC U x");
    EXPECT_EQ(ed.text(), TestEditor::canonical("xxxx|"));
}

TEST(BindToKey, RebindsInPlace) {
    TestEditor ed("|ab");
    std::size_t count = binding_count();
    // Taken before the command runs, so that the later check can tell replacing the entry from
    // removing it and adding a new one.
    std::size_t slot = slot_of(KEY_CTRL | 'A');
    ed.keys("M-K end-of-line RET ^A");
    EXPECT_EQ(ed.message(), ": bind-to-key end-of-line ^A");
    EXPECT_EQ(slot_of(KEY_CTRL | 'A'), slot);
    EXPECT_EQ(binding_count(), count);
    ed.keys("^A");
    EXPECT_EQ(ed.text(), TestEditor::canonical("ab|"));
    // Prefix keys are joined to the key after them.
    ed.keys("M-K beginning-of-line RET ^X a ^X A");
    // The key was bound as ^X a and is run as ^X A, so the case of the letter after the prefix
    // makes no difference.
    EXPECT_EQ(ed.text(), TestEditor::canonical("|ab"));
}

TEST(BindToKey, FullTable) {
    TestEditor ed;
    fill_table();
    ed.keys("M-K forward-character RET FN9");
    EXPECT_EQ(ed.message(), "Binding table FULL!");
    EXPECT_EQ(find_binding(KEY_FN | '9'), nullptr);
    EXPECT_EQ(binding_count(), NUM_BINDING_SLOTS - 1);
    ed.keys("M-K forward-character RET ^A");
    EXPECT_EQ(command_of(KEY_CTRL | 'A'), forward_character);

    // A special command with keys frees a slot for its new key; one without
    // keys leaves its special key as it was.
    ed.keys("M-K quote-character RET FN9");
    EXPECT_EQ(quote_key, KEY_FN | '9');
    EXPECT_EQ(command_of(KEY_FN | '9'), quote_character);
    unbind_code(KEY_CTRL | 'U');
    fill_table();
    ed.terminal().type("M-K universal-argument RET");
    type_whole_key(ed, KEY_FN | '2');
    ed.keys("");
    EXPECT_EQ(ed.message(), "Binding table FULL!");
    EXPECT_EQ(universal_key, KEY_CTRL | 'U');
}

TEST(BindToKey, MetaPrefixAlsoEndsSearchPrompts) {
    TestEditor ed;
    ed.keys("M-K meta-prefix RET ^Z");
    EXPECT_EQ(command_of(KEY_CTRL | 'Z'), meta_prefix);
    // The old key stays bound here, unlike those of the special commands that move.
    EXPECT_EQ(command_of(KEY_CTRL | '['), meta_prefix);
    EXPECT_EQ(sterm, KEY_CTRL | 'Z');
    EXPECT_EQ(isterm, KEY_CTRL | 'Z');
}

TEST(BindToKey, UnknownCommand) {
    // Aborting at the name prompt ends with the same message as a name that does not exist, and
    // neither touches the table.
    for (const char* keys : {"M-K nosuch RET", "M-K bind ^G"}) {
        TestEditor ed;
        std::size_t count = binding_count();
        ed.keys(keys);
        EXPECT_EQ(ed.message(), "[No such function]") << keys;
        EXPECT_EQ(binding_count(), count) << keys;
    }
}

TEST(BindToKey, FromACommandLine) {
    static std::deque<std::string> arguments;
    arguments = {"forward-character", "FN1"};
    TestEditor ed;
    auto saved = runtime_seam.read_argument;
    runtime_seam.read_argument = [](std::string& value, std::size_t) {
        value = arguments.front();
        arguments.pop_front();
        return TRUE;
    };
    from_command_line = true;
    int status = bind_to_key(FALSE, 1);
    from_command_line = false;
    runtime_seam.read_argument = saved;
    EXPECT_EQ(status, TRUE);
    EXPECT_EQ(command_of(KEY_FN | '1'), forward_character);
    EXPECT_EQ(ed.message(), "");
}

TEST(MacroToKey, BindsAProcedure) {
    TestEditor ed;
    ed.keys("^X^K nosuch RET");
    EXPECT_EQ(ed.message(), "Macro not defined");

    // The prompt is answered with proc, while the buffer carries the name in brackets.
    Buffer* procedure = find_buffer("[proc]", true, BUF_INVISIBLE);
    ed.keys("^X^K proc RET FN1");
    EXPECT_EQ(ed.message(), ": macro-to-key proc FN1");
    const KeyBinding* b = find_binding(KEY_FN | '1');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, BIND_PROCEDURE);
    EXPECT_EQ(b->procedure, procedure);

    fill_table();
    ed.keys("^X^K proc RET FN2");
    EXPECT_EQ(ed.message(), "Binding table FULL!");
}

TEST(UnbindKey, MovesTheLastBindingIntoTheSlot) {
    TestEditor ed;
    ed.keys("M-^K MSm");
    EXPECT_EQ(ed.message(), ": unbind-key MSm");
    // MSm held slot 0, and ^?, the last default binding, was moved there to keep the table packed.
    EXPECT_EQ(slot_of(KEY_CTRL | '?'), 0u);
    ed.keys("M-^K MSm");
    EXPECT_EQ(ed.message(), "[Key not bound]");

    popwait = false;
    describe_bindings(FALSE, 1);
    std::vector<std::string> lines = buffer_lines("Binding list");
    // The name is exactly 25 characters long, so no space separates it from the key. Keys follow
    // in table order: ^? now comes from slot 0, ahead of ^H, whose line leaves the name blank.
    auto at = std::find(lines.begin(), lines.end(), "delete-previous-character^?");
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(at[1], key_line("", "^H"));
}

TEST(DescribeKey, NamesWhatTheKeyRuns) {
    TestEditor ed;
    find_buffer("[proc]", true, BUF_INVISIBLE);
    bind_key(KEY_FN | '2', BIND_PROCEDURE, nullptr, find_buffer("[proc]", false, 0));
    const struct {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"^X? ^X^C", ": describe-key ^X^C exit-kelva"},
        {"^X? FN9", ": describe-key FN9 Not Bound"},
        {"^X? FN2", ": describe-key FN2 [proc]"},
        {"^X? ESC x", ": describe-key M-X execute-named-command"},
    };
    for (const auto& c : cases) {
        ed.keys(c.keys);
        EXPECT_EQ(ed.message(), c.shown) << c.keys;
    }
}

TEST(Apropos, ListsMatchingCommandsWithTheirKeys) {
    TestEditor ed;
    popwait = false;
    ed.keys("M-A word RET");
    // Every name that holds the text, the tag commands too.
    const std::vector<std::string> expected = {
        "back-from-tag-word",
        key_line("case-word-capitalize", "M-C"),
        key_line("case-word-lower", "M-L"),
        key_line("case-word-upper", "M-U"),
        key_line("count-words", "M-^C"),
        key_line("delete-next-word", "M-D"),
        key_line("", "FN^D"),
        key_line("delete-previous-word", "M-^H"),
        "end-of-word",
        key_line("next-word", "M-F"),
        key_line("", "FN^F"),
        key_line("", "FN^f"),
        key_line("previous-word", "M-B"),
        key_line("", "FN^B"),
        key_line("", "FN^d"),
        "re-tag-word",
        "tag-word",
        "wrap-word",
    };
    EXPECT_EQ(buffer_lines("Binding list"), expected);
    // The bottom row is empty again once the listing is gone.
    EXPECT_EQ(ed.terminal().row_text(ed.terminal().rows() - 1), "");

    // An empty reply is no answer; the abort key aborts.
    ed.terminal().type("RET");
    EXPECT_EQ(apropos(FALSE, 1), FALSE);
    ed.terminal().type("^G");
    EXPECT_EQ(apropos(FALSE, 1), ABORT);
}

TEST(DescribeBindings, ProceduresFollowTheCommands) {
    TestEditor ed;
    Buffer* procedure = find_buffer("[proc]", true, BUF_INVISIBLE);
    bind_key(KEY_FN | '1', BIND_PROCEDURE, nullptr, procedure);
    bind_key(KEY_FN | '2', BIND_PROCEDURE, nullptr, procedure);
    popwait = false;
    ASSERT_EQ(describe_bindings(FALSE, 1), TRUE);
    std::vector<std::string> lines = buffer_lines("Binding list");
    // Guards the step back of six lines from the end below.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), key_line("abort-command", "^G"));
    // The empty line comes before the first procedure's name when it has no
    // key, and after its key lines when it has.
    const std::vector<std::string> tail = {
        "", "[Buffers]", "[Screens]", "[Undos]", key_line("[proc]", "FN1"), key_line("", "FN2")};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()), tail);

    ed.keys("M-A [p RET");
    EXPECT_EQ(buffer_lines("Binding list"),
              (std::vector<std::string>{key_line("[proc]", "FN1"), key_line("", "FN2"), ""}));
}

}  // namespace
}  // namespace kelva
