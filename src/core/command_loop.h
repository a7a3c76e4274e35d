// The command loop and the contract around running commands: command flags,
// pending prefixes, hooks, the exit handshake and the refusals.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/bindings.h"
#include "text/report.h"  // refuse_in_view

namespace kelva {

// Command flags: cleared before a bound command runs, copied into
// last_command_flags afterwards.
constexpr std::uint32_t CMD_LINE_MOVE = 0x1;
constexpr std::uint32_t CMD_KILL = 0x2;
constexpr std::uint32_t CMD_SEARCH = 0x4;
constexpr std::uint32_t CMD_YANK = 0x8;
constexpr std::uint32_t CMD_SHOWS_MATCHES = 0x10;  // the search's matches stay highlighted
extern std::uint32_t this_command_flags;
extern std::uint32_t last_command_flags;

// Prefix left by meta-prefix or ctlx-prefix, with the argument in force then.
struct PendingPrefix {
    KeyCode bits = 0;
    int f = 0;
    int n = 1;
};
extern PendingPrefix pending_prefix;

// The seven hooks.
extern KeyBinding cmdhook;
extern KeyBinding wraphook;
extern KeyBinding readhook;
extern KeyBinding writehook;
extern KeyBinding bufhook;
extern KeyBinding exbhook;
extern KeyBinding exithook;

// True while the command loop waits for the key of the next command: work
// between keys may then show its results on the screen.
extern bool awaiting_command_key;

extern bool exit_requested;
extern int exit_value;
extern bool macro_error_pause;
extern bool restricted_mode;

// Automatic saving: the countdown of typed characters and its start value.
extern int asave;   // $asave
extern int acount;  // $acount

int command_loop();
int execute_key(KeyCode c, int f, int n);
// Inserts the text of a paste at the point, literally and as one change.
int insert_paste();
// Runs a command or procedure binding. A command run for a key, by name or
// from a command line starts a new undo group; the editor's own hooks do not.
int run_binding(const KeyBinding& binding, int f, int n, bool new_undo_group = true);
// Runs a hook with no argument and no undo group of its own.
int run_hook(const KeyBinding& hook);
int request_exit(int value);
int refuse_restricted();

void reset_command_loop_state();

// Commands.
int exit_kelva(int f, int n);
int begin_macro(int f, int n);
int end_macro(int f, int n);
int execute_macro(int f, int n);
int abort_command(int f, int n);
int meta_prefix(int f, int n);
int ctlx_prefix(int f, int n);
int universal_argument(int f, int n);
int nop(int f, int n);

}  // namespace kelva
