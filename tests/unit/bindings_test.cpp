#include "core/bindings.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/kill_commands.h"
#include "commands/modes.h"
#include "core/command_loop.h"
#include "core/command_table.h"
#include "harness/editor.h"
#include "macro/procedures.h"
#include "program/command_table.h"
#include "program/default_bindings.h"
#include "program/init.h"
#include "text/buffers.h"
#include "text/chars.h"
#include "text/records.h"

namespace kelva {
namespace {

void fresh_bindings() {
    init_case_tables();
    install_command_tables();
    init_bindings();
}

// Returns NUM_BINDING_SLOTS for an unbound key, a value no real slot has.
std::size_t slot_of(KeyCode code) {
    const KeyBinding* b = find_binding(code);
    return b == nullptr ? NUM_BINDING_SLOTS : static_cast<std::size_t>(b - binding_table.data());
}

TEST(CommandTable, IsSortedAndFindsEveryName) {
    install_command_tables();
    ASSERT_EQ(named_commands().size(), NUM_COMMANDS);
    ASSERT_EQ(command_table.size(), NUM_COMMANDS + 1);
    for (std::size_t i = 0; i < NUM_COMMANDS; ++i) {
        std::string_view name = command_table[i].name;
        if (i > 0) {
            EXPECT_LT(std::string_view(command_table[i - 1].name), name);
        }
        ASSERT_NE(command_table[i].function, nullptr) << name;
        EXPECT_EQ(find_command(name), command_table[i].function) << name;
    }
    EXPECT_STREQ(command_table[NUM_COMMANDS].name, "");
    EXPECT_EQ(command_table[NUM_COMMANDS].function, nullptr);

    const std::string too_long(200, 'a');
    for (std::string_view missing :
         {std::string_view(""), std::string_view("abort"), std::string_view("abort-commandx"),
          std::string_view("Abort-command"), std::string_view("aaa"), std::string_view("zzz"),
          std::string_view("yank-pop "), std::string_view(too_long)})
        EXPECT_EQ(find_command(missing), nullptr) << missing;
}

TEST(CommandTable, AliasesShareAFunctionNamedByItsFirstName) {
    install_command_tables();
    const std::pair<std::string_view, std::string_view> aliases[] = {
        {"source", "execute-file"}, {"run", "execute-procedure"}, {"write-message", "print"}};
    for (const auto& [alias, name] : aliases) {
        CommandFunction fn = find_command(alias);
        ASSERT_NE(fn, nullptr) << alias;
        EXPECT_EQ(fn, find_command(name));
        EXPECT_STREQ(command_name(fn), std::string(name).c_str());
    }
    std::set<CommandFunction> distinct;
    for (std::size_t i = 0; i < NUM_COMMANDS; ++i) distinct.insert(command_table[i].function);
    EXPECT_EQ(distinct.size(), NUM_COMMANDS - 3);
    EXPECT_EQ(command_name(nullptr), nullptr);
}

// The lower floors know only the table they were handed: lookups, names and
// the binding list's source all follow what is installed.
TEST(CommandTable, LookupsUseTheInstalledTable) {
    const std::array<NamedCommand, 2> small = {{{"alpha", nop}, {"beta", abort_command}}};
    install_command_table(small);
    EXPECT_EQ(named_commands().size(), 2u);
    EXPECT_EQ(find_command("beta"), abort_command);
    EXPECT_EQ(find_command("abort-command"), nullptr);
    EXPECT_STREQ(command_name(nop), "alpha");
    install_command_table({});
    EXPECT_EQ(find_command("alpha"), nullptr);
    EXPECT_EQ(command_name(nop), nullptr);
    install_command_tables();
    EXPECT_EQ(find_command("abort-command"), abort_command);
    EXPECT_STREQ(command_name(nop), "nop");
}

TEST(DefaultBindings, FillTheTableInTheirOrder) {
    fresh_bindings();
    ASSERT_EQ(binding_count(), NUM_DEFAULT_BINDINGS);
    std::set<int> codes;
    for (std::size_t i = 0; i < NUM_DEFAULT_BINDINGS; ++i) {
        const KeyBinding& b = binding_table[i];
        EXPECT_EQ(b.kind, BIND_COMMAND);
        // Slot i must hold default i, since the order of the defaults decides which slot each key
        // gets.
        EXPECT_EQ(b.code, text_to_key(default_bindings[i].key));
        ASSERT_NE(command_name(b.command), nullptr) << default_bindings[i].key;
        // insert() reports false in second when the code is already in the set, which catches two
        // spellings of one key.
        EXPECT_TRUE(codes.insert(b.code).second) << "bound twice: " << default_bindings[i].key;
    }
    EXPECT_EQ(binding_table[NUM_DEFAULT_BINDINGS].kind, BIND_NONE);
    EXPECT_EQ(slot_of(text_to_key("MSm")), 0u);
    EXPECT_EQ(slot_of(text_to_key("^A")), 9u);
    EXPECT_EQ(slot_of(text_to_key("^?")), NUM_DEFAULT_BINDINGS - 1);
    // 0x155 is 'U' (0x55) with the control bit 0x100; 'G' (0x47) and 'Q' (0x51) follow the same
    // pattern.
    EXPECT_EQ(universal_key, 0x155);
    EXPECT_EQ(abort_key, 0x147);
    EXPECT_EQ(quote_key, 0x151);
}

TEST(DefaultBindings, NameTheirCommands) {
    fresh_bindings();
    // A space at the end of a key text is the key itself, as in "^X " and "M- ". A key without a
    // binding gives the name ERROR.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"^X^C", "exit-kelva"},
        {"M-Z", "quick-exit"},
        {"M-z", "quick-exit"},
        {"^X", "ctlx-prefix"},
        {"^[", "meta-prefix"},
        {"^X ", "remove-mark"},
        {"M- ", "set-mark"},
        {"^X^", "grow-window"},
        {"^XZ", "grow-window"},
        {"^X@", "pipe-command"},
        {"^\\", "search-forward"},
        {"M-^S", "execute-file"},
        {"M-^\\", "execute-file"},
        {"M-^E", "execute-procedure"},
        {"A-S", "hunt-forward"},
        {"FNa", "beginning-of-file"},
        {"FN^i", "next-paragraph"},
        {"S-MS^m", "mouse-move"},
        {"MS1", "mouse-resize-screen"},
        {"^?", "delete-previous-character"},
        {"^X^Q", "ERROR"},
        {"a", "ERROR"},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(key_binding_name(key), name) << key;
}

TEST(Bindings, EmptySlotsAreNotBindings) {
    fresh_bindings();
    // Emptied slots hold code 0, so a lookup that compared codes alone would take one of them for
    // a binding of key 0.
    EXPECT_EQ(find_binding(0), nullptr);
    EXPECT_EQ(unbind_code(0), FALSE);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS);
}

TEST(Bindings, UnbindMovesTheLastBindingIntoTheFreedSlot) {
    fresh_bindings();
    KeyCode first = text_to_key("MSm");
    ASSERT_EQ(unbind_code(first), TRUE);
    EXPECT_EQ(find_binding(first), nullptr);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS - 1);
    // MSm was in slot 0 and ^? in the last used slot. Moving ^? down closes the gap without
    // shifting the other entries.
    EXPECT_EQ(slot_of(text_to_key("^?")), 0u);
    EXPECT_EQ(binding_name(binding_table[0]), "delete-previous-character");
    // The slot ^? came from must be cleared completely, or its key would be in the table twice.
    const KeyBinding& old_last = binding_table[NUM_DEFAULT_BINDINGS - 1];
    EXPECT_EQ(old_last.kind, BIND_NONE);
    EXPECT_EQ(old_last.code, 0);
    EXPECT_EQ(old_last.command, nullptr);

    EXPECT_EQ(unbind_code(first), FALSE);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS - 1);

    // Unbinding the last slot itself just empties it.
    ASSERT_EQ(unbind_code(text_to_key("FN^i")), TRUE);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS - 2);
    // FN^i became the last entry once ^? had moved, so removing it moves nothing and ^? stays in
    // slot 0.
    EXPECT_EQ(slot_of(text_to_key("^?")), 0u);
}

// Keys are found through an index by code: after any run of bindings and
// unbindings it agrees with the table itself.
TEST(Bindings, LookupAgreesWithTheTableThroughBindsAndUnbinds) {
    fresh_bindings();
    // The default keys plus 200 others, so that steps hit both bound and unbound codes.
    std::vector<KeyCode> pool;
    for (std::size_t i = 0; i < NUM_DEFAULT_BINDINGS; ++i) pool.push_back(binding_table[i].code);
    for (int i = 0; i < 200; ++i) pool.push_back(KEY_ALT | KEY_FN | i);
    // The fixed seed gives the same sequence on every run, so a failing step can be reached again.
    std::mt19937 rng(20261224);
    for (int step = 0; step < 3000; ++step) {
        KeyCode code = pool[rng() % pool.size()];
        // The results are ignored on purpose: a refused binding or an unbinding of an absent key
        // must leave index and table in agreement too.
        if (rng() % 2 == 0)
            bind_key(code, BIND_COMMAND, nop, nullptr);
        else
            unbind_code(code);
        for (KeyCode c : pool) {
            const KeyBinding* scanned = nullptr;
            // A plain scan serves as the reference. It may stop at the first empty slot because
            // the bindings are packed, and it takes addresses inside the table, so lookup must
            // return the very same entry.
            for (const KeyBinding& b : binding_table) {
                if (b.kind == BIND_NONE) break;
                if (b.code == c) scanned = &b;
            }
            ASSERT_EQ(find_binding(c), scanned) << "step " << step << " code " << c;
        }
    }
    // Removes the random bindings from the global table.
    fresh_bindings();
}

TEST(Bindings, RebindingAKeyReplacesItInPlace) {
    fresh_bindings();
    KeyCode key = text_to_key("^X^C");
    std::size_t slot = slot_of(key);
    ASSERT_EQ(bind_key(key, BIND_COMMAND, nop, nullptr), TRUE);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS);
    EXPECT_EQ(slot_of(key), slot);
    EXPECT_EQ(key_binding_name("^X^C"), "nop");

    KeyCode fresh_key = text_to_key("^X^Q");
    ASSERT_EQ(bind_key(fresh_key, BIND_COMMAND, nop, nullptr), TRUE);
    // Slots count from 0, so the first one after the defaults has the index NUM_DEFAULT_BINDINGS.
    EXPECT_EQ(slot_of(fresh_key), NUM_DEFAULT_BINDINGS);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS + 1);
}

TEST(Bindings, TableHoldsAtMost299Keys) {
    fresh_bindings();
    // One slot always stays empty, so that a scan for BIND_NONE ends inside the table.
    const std::size_t limit = NUM_BINDING_SLOTS - 1;
    int next = 0;
    while (binding_count() < limit)
        ASSERT_EQ(bind_key(KEY_ALT | KEY_FN | next++, BIND_COMMAND, nop, nullptr), TRUE);
    // Each added key took exactly one slot, which shows that none of these codes was bound by
    // default.
    EXPECT_EQ(next, static_cast<int>(limit - NUM_DEFAULT_BINDINGS));

    KeyCode one_more = KEY_ALT | KEY_FN | next;
    EXPECT_EQ(bind_key(one_more, BIND_COMMAND, nop, nullptr), FALSE);
    EXPECT_EQ(find_binding(one_more), nullptr);
    EXPECT_EQ(binding_count(), limit);
    EXPECT_EQ(binding_table[limit].kind, BIND_NONE);

    // Rebinding needs no new slot, so it works even in a full table.
    EXPECT_EQ(bind_key(text_to_key("^A"), BIND_COMMAND, nop, nullptr), TRUE);
    EXPECT_EQ(key_binding_name("^A"), "nop");
    EXPECT_EQ(binding_count(), limit);

    // This is the first key the loop added, with next at 0. Removing it makes room for the key
    // refused above.
    ASSERT_EQ(unbind_code(KEY_ALT | KEY_FN), TRUE);
    EXPECT_EQ(bind_key(one_more, BIND_COMMAND, nop, nullptr), TRUE);
    EXPECT_EQ(binding_count(), limit);
}

TEST(Bindings, RefusesBindingsWithoutATarget) {
    fresh_bindings();
    KeyCode key = text_to_key("^X^Q");
    Buffer procedure;
    // The second and third rows supply the target of the other kind, to show that only the one
    // matching the kind counts.
    const struct {
        BindingKind kind;
        CommandFunction command;
        Buffer* buffer;
    } cases[] = {
        {BIND_NONE, nop, nullptr},
        {BIND_COMMAND, nullptr, &procedure},
        {BIND_PROCEDURE, nop, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bind_key(key, c.kind, c.command, c.buffer), FALSE);
        // Tried on a bound key as well, because a refusal must leave the old binding as it was.
        EXPECT_EQ(bind_key(text_to_key("^A"), c.kind, c.command, c.buffer), FALSE);
    }
    EXPECT_EQ(find_binding(key), nullptr);
    EXPECT_EQ(key_binding_name("^A"), "beginning-of-line");
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS);
}

// The procedure buffers here are never listed in buffer_list, so nothing names them.
TEST(Bindings, UnbindProcedureRemovesEveryKeyOfIt) {
    fresh_bindings();
    Buffer gone, kept;
    const KeyCode gone_keys[] = {text_to_key("^A"), KEY_FN | '9', KEY_FN | '3'};
    ASSERT_EQ(bind_key(gone_keys[0], BIND_PROCEDURE, nullptr, &gone), TRUE);
    ASSERT_EQ(bind_key(gone_keys[1], BIND_PROCEDURE, nullptr, &gone), TRUE);
    ASSERT_EQ(bind_key(KEY_FN | '2', BIND_PROCEDURE, nullptr, &kept), TRUE);
    ASSERT_EQ(bind_key(gone_keys[2], BIND_PROCEDURE, nullptr, &gone), TRUE);

    const KeyBinding* b = find_binding(gone_keys[0]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, BIND_PROCEDURE);
    EXPECT_EQ(b->command, nullptr);
    EXPECT_EQ(binding_name(*b), "");
    EXPECT_EQ(key_binding_name("^A"), "ERROR");

    unbind_procedure(&gone);
    for (KeyCode key : gone_keys) EXPECT_EQ(find_binding(key), nullptr) << key_to_text(key);
    ASSERT_NE(find_binding(KEY_FN | '2'), nullptr);
    EXPECT_EQ(find_binding(KEY_FN | '2')->procedure, &kept);
    EXPECT_EQ(binding_count(), NUM_DEFAULT_BINDINGS);  // ^A went, FN2 came
    for (std::size_t i = 0; i < binding_count(); ++i) EXPECT_NE(binding_table[i].procedure, &gone);
}

TEST(Bindings, SetBindingByName) {
    fresh_bindings();
    // A binding outside the table, as hooks use. Its code is set to see that naming a target
    // leaves it alone.
    KeyBinding hook;
    hook.code = 7;

    ASSERT_EQ(set_binding_by_name(hook, "source"), TRUE);
    EXPECT_EQ(hook.kind, BIND_COMMAND);
    EXPECT_EQ(hook.command, execute_file);
    EXPECT_EQ(binding_name(hook), "execute-file");

    Buffer procedure;
    hook.kind = BIND_PROCEDURE;
    hook.command = nullptr;
    hook.procedure = &procedure;
    ASSERT_EQ(set_binding_by_name(hook, "nop"), TRUE);
    EXPECT_EQ(hook.kind, BIND_COMMAND);
    EXPECT_EQ(hook.command, nop);
    // The old target has to be cleared when the kind changes, or the entry would hold two.
    EXPECT_EQ(hook.procedure, nullptr);

    // An empty name is a valid request that clears the binding.
    ASSERT_EQ(set_binding_by_name(hook, ""), TRUE);
    EXPECT_EQ(hook.kind, BIND_NONE);
    EXPECT_EQ(hook.command, nullptr);
    EXPECT_EQ(hook.procedure, nullptr);
    EXPECT_EQ(hook.code, 7);
    EXPECT_EQ(binding_name(hook), "");
}

TEST(Bindings, ProcedureBindingsByName) {
    TestEditor ed;
    Buffer* procedure = find_buffer("[tidy]", true, BUF_INVISIBLE);
    KeyBinding hook;
    // No command is called tidy, so the name is tried in brackets as a procedure buffer.
    ASSERT_EQ(set_binding_by_name(hook, "tidy"), TRUE);
    EXPECT_EQ(hook.kind, BIND_PROCEDURE);
    EXPECT_EQ(hook.procedure, procedure);
    EXPECT_EQ(binding_name(hook), "[tidy]");

    ASSERT_EQ(bind_key(KEY_FN | '1', BIND_PROCEDURE, nullptr, procedure), TRUE);
    EXPECT_EQ(key_binding_name("FN1"), "[tidy]");

    EXPECT_EQ(set_binding_by_name(hook, "missing"), FALSE);
    EXPECT_EQ(ed.message(), "[No such function]");
    EXPECT_EQ(hook.procedure, procedure);  // a failed setting changes nothing
    // Looking for a procedure must not create its buffer.
    EXPECT_EQ(find_buffer("[missing]", false, 0), nullptr);
}

}  // namespace
}  // namespace kelva
