// The command loop: each pass redraws, reads one key, gathers a numeric
// argument and executes the key, by running what it is bound to or by
// inserting the character.
#include "core/command_loop.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "core/clipboard.h"
#include "core/input.h"
#include "core/runtime_seam.h"
#include "display/display.h"
#include "display/message.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/seams.h"
#include "text/state.h"
#include "text/undo.h"

namespace kelva {

// Cleared before a bound command runs and copied to last_command_flags after it, so a command can
// see what the previous one set.
std::uint32_t this_command_flags = 0;
std::uint32_t last_command_flags = 0;
PendingPrefix pending_prefix;

// An empty hook has kind BIND_NONE, which run_binding treats as a successful no-op, so hooks need
// no test before they run.
KeyBinding cmdhook;
KeyBinding wraphook;
KeyBinding readhook;
KeyBinding writehook;
KeyBinding bufhook;
KeyBinding exbhook;
KeyBinding exithook;

bool exit_requested = false;
bool awaiting_command_key = false;
int exit_value = 0;
bool macro_error_pause = false;
bool restricted_mode = false;
int asave = 256;
int acount = 256;

namespace {

bool is_digit(KeyCode c) { return c >= '0' && c <= '9'; }

// A run of typing (characters inserted as typed, and line breaks typed with
// them) is one undo group of its own, begun by its first key. While a
// keyboard macro plays, its keys group as their bindings say.
bool typing_run = false;

bool begins_typing_group() { return !typing_run && keyboard_macro_mode != MACRO_PLAYING; }

void end_of_key(bool typed) { typing_run = typed && keyboard_macro_mode != MACRO_PLAYING; }

// n * 10 + d, held at the largest value instead of overflowing.
int add_digit(int n, int d) {
    // The sum is made in 64 bits: 214748364 followed by 8 would be 2147483648, one above INT_MAX,
    // and is held at 2147483647.
    std::int64_t v = static_cast<std::int64_t>(n) * 10 + d;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool is_prefix_command(const KeyBinding& b) {
    return b.kind == BIND_COMMAND && (b.command == meta_prefix || b.command == ctlx_prefix);
}

// The clock as the mode lines show it.
std::string clock_text() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
    return text;
}

// n is still the bare magnitude here, so a minus without digits shows "Arg:" instead of a
// misleading 0.
void show_meta_argument(int n, int sign) {
    if (n == 0 && sign == -1)
        message("Arg:");
    else
        message("Arg: %d", n * sign);
}

// A sign of 0 means neither a digit nor a minus was typed yet. A lone minus shows -1, the value
// gather_argument will give it.
void show_universal_argument(int n, int sign) {
    message("Arg: %d", sign >= 0 ? n : (n != 0 ? -n : -1));
}

// Gathers the argument that the key c may start; c becomes the key to execute.
void gather_argument(KeyCode& c, int& f, int& n) {
    // A meta digit or meta minus that has a binding of its own is left to run that binding.
    if ((c & KEY_META) && (is_digit(c & ~KEY_META) || (c & ~KEY_META) == '-') &&
        find_binding(c) == nullptr) {
        f = TRUE;
        n = 0;
        int sign = 1;
        // Without the meta bit the first key goes through the same loop as the plain ones after
        // it: meta-1, 2, x gives n = 12 and leaves x as the key to execute.
        c &= ~KEY_META;
        while (is_digit(c) || c == '-') {
            if (c == '-') {
                // A minus counts only in front of the digits; a later one ends the argument and
                // becomes the key to execute.
                if (sign == -1 || n != 0) break;
                sign = -1;
            } else {
                n = add_digit(n, c - '0');
            }
            show_meta_argument(n, sign);
            c = read_key();
        }
        n *= sign;
    }
    if (c == universal_key) {
        f = TRUE;
        n = 4;
        int sign = 0;
        message("Arg: 4");
        for (;;) {
            c = read_key();
            if (c == universal_key) {
                // Four times as much, unless that overflows.
                auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) * 4u);
                // Repeated presses give 4, 16, 64 and so on. From 1073741824 the 32-bit product is
                // 0, so the count starts again at 1.
                n = ((n > 0) == (product > 0)) ? product : 1;
            } else if (c == '-') {
                if (sign != 0) break;
                sign = -1;
                n = 0;
            } else if (is_digit(c)) {
                // The first digit replaces the default 4, so universal, 1, 2 gives 12 and not 412.
                if (sign == 0) {
                    sign = 1;
                    n = 0;
                }
                n = add_digit(n, c - '0');
            } else {
                break;
            }
            show_universal_argument(n, sign);
        }
        // Universal and a lone minus gives -1; with a 5 after the minus it gives -5.
        if (sign == -1) n = -(n != 0 ? n : 1);
    }
}

// After a macro failed: its reports above the pause, until a key is pressed.
void honour_macro_error_pause() {
    if (!macro_error_pause) return;
    // The screen as the failure left it, the reports over its last rows.
    update(false);
    show_pause("--- Press any key to Continue ---");
    // The answer is the user's: taken from the keyboard even while a keyboard
    // macro plays, and never recorded, so a macro's keys stay its commands.
    term->get_char();
    full_redraw = true;
    update(false);
    message_erase_forced();
    macro_error_pause = false;
}

}  // namespace

int command_loop() {
    last_command_flags = 0;
    typing_run = false;
    for (;;) {
        // A termination signal that came in the middle of the last command.
        host_seam.check_deferred_signal();
        honour_macro_error_pause();
        if (exit_requested) return exit_value;
        release_retired_windows();

        std::uint32_t saved_flags = last_command_flags;
        run_hook(cmdhook);
        last_command_flags = saved_flags;
        // A report of the hook's is read before the next key, not erased by it.
        honour_macro_error_pause();

        if (timeflag && !term->typeahead() && clock_text() != mode_line_clock) redraw_mode_lines();
        if (posflag && !term->typeahead()) redraw_mode_lines();
        show_important_message();
        clipboard_sync();
        update(false);
        discmd = true;
        disinp = true;

        awaiting_command_key = true;
        KeyCode c = read_key();
        awaiting_command_key = false;
        // A message that must be read is kept until a key answers it.
        const bool important_waits = important_message_answered();
        if (message_present && !important_waits) {
            message_erase();
            update(false);
        }

        int f = FALSE;
        int n = 1;
        // A paste after a prefix key is still a paste.
        if (c == PASTE_KEY) pending_prefix = PendingPrefix{};
        if (pending_prefix.bits != 0) {
            if (is_lower(c & 0xFF)) c = (c & ~0xFF) | to_upper(c & 0xFF);
            c |= pending_prefix.bits;
            f = pending_prefix.f;
            n = pending_prefix.n;
            pending_prefix = PendingPrefix{};
        }
        gather_argument(c, f, n);
        try {
            execute_key(c, f, n);
        } catch (const std::bad_alloc&) {
            message_forced("%Out of memory");
        }
    }
}

// Clearing the flags makes the next command see no earlier command to continue. An empty paste
// returns before the view check and opens no undo group.
int insert_paste() {
    std::string text = take_pasted_text();
    last_command_flags = 0;
    if (text.empty()) return TRUE;
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    // The text goes in as it was pasted, as one change: no indenting, no
    // wrapping, no abbreviations, no fence shown, and inserted in OVER mode too.
    undo_record(UNDO_CMND, 0);
    return insert_string(text);
}

int execute_key(KeyCode c, int f, int n) {
    if (c == PASTE_KEY) {
        end_of_key(false);
        return insert_paste();
    }
    if (const KeyBinding* b = find_binding(c)) {
        KeyBinding binding = *b;
        runtime_seam.prepare_command();
        if (is_prefix_command(binding)) return run_binding(binding, f, n);
        bool typed = binding.kind == BIND_COMMAND && runtime_seam.types_line_break(binding.command);
        this_command_flags = 0;
        int status = run_binding(binding, f, n, !typed || begins_typing_group());
        last_command_flags = this_command_flags;
        end_of_key(typed);
        return status;
    }
    const bool printable = c >= 32 && c <= 255;
    if (printable && begins_typing_group()) undo_record(UNDO_CMND, 0);
    end_of_key(printable);
    Buffer* buf = current_buffer;
    if (c == ' ' && buf->has_mode(MODE_WRAP) && fillcol > 0 && n >= 0 &&
        current_column() > fillcol && !buf->has_mode(MODE_VIEW))
        run_hook(wraphook);
    if (!printable) {
        term->beep();
        message("[Key not bound]");
        last_command_flags = 0;
        return FALSE;
    }
    std::string typed = read_char_tail(c);
    return runtime_seam.self_insert(typed, n);
}

int run_binding(const KeyBinding& binding, int f, int n, bool new_undo_group) {
    // Commands turn a negative count around by negating it: keep that possible.
    if (n == INT_MIN) n = -INT_MAX;
    switch (binding.kind) {
        case BIND_COMMAND:
            if (new_undo_group) undo_record(UNDO_CMND, 0);
            return binding.command(f, n);
        case BIND_PROCEDURE: {
            Buffer* procedure = binding.procedure;
            for (int i = 0; i < n; ++i) {
                int status = runtime_seam.run_procedure(procedure);
                if (status != TRUE) return status;
            }
            return TRUE;
        }
        case BIND_NONE:
            break;
    }
    return TRUE;
}

namespace {

struct HookSlot {
    KeyBinding* hook;
    const char* name;
};

// The hook variable that a binding is, if it is one.
HookSlot hook_slot(const KeyBinding& hook) {
    const HookSlot slots[] = {
        {&cmdhook, "$cmdhook"},     {&wraphook, "$wraphook"}, {&readhook, "$readhook"},
        {&writehook, "$writehook"}, {&bufhook, "$bufhook"},   {&exbhook, "$exbhook"},
        {&exithook, "$exithook"},
    };
    for (const HookSlot& slot : slots)
        if (slot.hook == &hook) return slot;
    return {nullptr, nullptr};
}

}  // namespace

int run_hook(const KeyBinding& hook) {
    const KeyBinding before = hook;
    int status = run_binding(hook, FALSE, 1, false);
    // A procedure that fails would fail again at the next event, and a pause
    // after every key would keep the user from ever leaving: it is reported
    // once and then left off, until the hook is set again. The hook may have
    // been set to something else by the run itself; that stays.
    // A command is let go only when the user aborted it (a question it asks
    // before every key); one that fails now and then, like wrapping, stays.
    const bool same = hook.kind == before.kind && hook.procedure == before.procedure &&
                      hook.command == before.command;
    if (status != TRUE && same &&
        (before.kind == BIND_PROCEDURE || (before.kind == BIND_COMMAND && status == ABORT))) {
        if (HookSlot slot = hook_slot(hook); slot.hook != nullptr) {
            *slot.hook = KeyBinding{};
            std::string text = std::string("[") + slot.name + " failed and is now off]";
            if (reports_held())
                hold_report(text);
            else
                message_important(text);
        }
    }
    return status;
}

int request_exit(int value) {
    exit_requested = true;
    gflags |= GFLAG_EXIT;
    exit_value = value;
    return TRUE;
}

int refuse_restricted() {
    term->beep();
    message("[That command is RESTRICTED]");
    return FALSE;
}

int exit_kelva(int f, int n) {
    if (!f && any_changed_buffer()) {
        int answer = ask_yes_no("Modified buffers exist. Leave anyway");
        if (answer != TRUE) {
            message_erase();
            return answer;
        }
    }
    // A lock that cannot be released is reported as important, and so said
    // again once the terminal is given back.
    file_seam.release_locks();
    request_exit(f ? n : 0);
    message_erase();
    return TRUE;
}

int begin_macro(int /*f*/, int /*n*/) {
    if (keyboard_macro_mode != MACRO_IDLE) {
        message("%%Macro already active");
        return FALSE;
    }
    message("[Start macro]");
    // Both positions go to the start, which discards the previous macro.
    keyboard_macro.play = keyboard_macro.end = 0;
    keyboard_macro_mode = MACRO_RECORDING;
    return TRUE;
}

// During playback this succeeds without changing the mode, so playback continues.
int end_macro(int /*f*/, int /*n*/) {
    if (keyboard_macro_mode == MACRO_IDLE) {
        message("%%Macro not active");
        return FALSE;
    }
    if (keyboard_macro_mode == MACRO_RECORDING) {
        message("[End macro]");
        keyboard_macro_mode = MACRO_IDLE;
    }
    return TRUE;
}

// Only prepares playback and returns; no key is executed here. A count of zero or less leaves the
// mode idle.
int execute_macro(int /*f*/, int n) {
    if (keyboard_macro_mode != MACRO_IDLE) {
        message("%%Macro already active");
        return FALSE;
    }
    if (n <= 0) return TRUE;
    keyboard_macro.repeat = n;
    keyboard_macro.play = 0;
    keyboard_macro_mode = MACRO_PLAYING;
    return TRUE;
}

// Ends a recording as well as a playback. ABORT, unlike FALSE, lets callers tell a cancelled
// action from a failed one.
int abort_command(int /*f*/, int /*n*/) {
    term->beep();
    keyboard_macro_mode = MACRO_IDLE;
    message("[Aborted]");
    return ABORT;
}

// Only stores the prefix bit and the argument; command_loop merges them into the next key it
// reads.
int meta_prefix(int f, int n) {
    pending_prefix.bits |= KEY_META;
    pending_prefix.f = f;
    pending_prefix.n = n;
    return TRUE;
}

int ctlx_prefix(int f, int n) {
    pending_prefix.bits |= KEY_CTLX;
    pending_prefix.f = f;
    pending_prefix.n = n;
    return TRUE;
}

// Does nothing when run, since gather_argument acts on universal_key before bindings are looked
// up. It gives the key a command to be bound to.
int universal_argument(int /*f*/, int /*n*/) { return TRUE; }

int nop(int /*f*/, int /*n*/) { return TRUE; }

void reset_command_loop_state() {
    this_command_flags = last_command_flags = 0;
    typing_run = false;
    pending_prefix = PendingPrefix{};
    for (KeyBinding* hook :
         {&cmdhook, &wraphook, &readhook, &writehook, &bufhook, &exbhook, &exithook})
        *hook = KeyBinding{};
    gflags = GFLAG_READ_FIRST;
    exit_requested = false;
    awaiting_command_key = false;
    exit_value = 0;
    macro_error_pause = false;
    restricted_mode = false;
    asave = acount = 256;
}

const StateReset command_loop_state_reset{Floor::CORE, "command loop", reset_command_loop_state};

}  // namespace kelva
