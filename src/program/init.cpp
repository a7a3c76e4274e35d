#include "program/init.h"

#include <cstdio>
#include <cstdlib>

#include "commands/abbrevs.h"
#include "commands/editing.h"
#include "commands/words.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "core/runtime_seam.h"
#include "display/display.h"
#include "display/hint_line.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/syntax_layer.h"
#include "files/cipher.h"
#include "files/emergency.h"
#include "files/journal.h"
#include "files/locks.h"
#include "host/help.h"
#include "host/shell.h"
#include "macro/command_lines.h"
#include "macro/procedures.h"
#include "macro/variables.h"
#include "program/command_table.h"
#include "program/default_bindings.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/memory.h"
#include "text/report.h"
#include "text/seams.h"
#include "text/state.h"

namespace kelva {

namespace {

// The text is passed as an argument to "%s", so a percent sign in it is not taken for a format.
void show_report(std::string_view text, bool forced) {
    if (forced)
        message_forced(text);
    else
        message("%s", text);
}

// A bell rung before start_editor has set term is dropped.
void ring_bell() {
    if (term != nullptr) term->beep();
}

// The terminal's window changed size: fit the screens to the size it reports.
void follow_window_size() {
    int rows = 0;
    int columns = 0;
    // When the size cannot be read, the screens keep the size they have.
    if (tty_window_size(rows, columns)) terminal_resized(rows, columns);
}

bool playing_keyboard_macro() { return keyboard_macro_mode == MACRO_PLAYING; }

void redisplay() { update(false); }

// A fatal signal copies the changed buffers before the program ends; a
// termination signal in the middle of a command waits for the command.
bool copy_buffers_on_signal(int sig) {
    emergency_signal(sig);
    return true;
}

[[noreturn]] void copy_buffers_on_read_failure() {
    write_emergency_copies();
    release_locks_now();
    restore_terminal();
    std::puts("** Horrible read error occurred **");
    std::fflush(stdout);
    report_emergency_copies(2);
    std::_Exit(1);
}

// Between keys: the journal is written, and colours the windows wait for
// are worked out while no key is typed, shown as soon as they are known.
void work_before_key(bool idle) {
    journal_before_key(idle);
    if (idle && awaiting_command_key && syntax_work_pending() &&
        colour_between_keys(SYNTAX_REDISPLAY_BUDGET, [] { return tty_bytes_available() > 0; }))
        update(false);
}

bool types_line_break(CommandFunction command) {
    return command == newline || command == newline_and_indent;
}

// The lower floors reach the higher ones only through these; every entry of
// every seam is named here, so none is left at its default by oversight.
void install_seams() {
    user_seam = UserSeam{
        .report = show_report,
        .ring_bell = ring_bell,
        .read_key = read_raw_key,
        .unread_key = push_back_key,
        .playing_macro = playing_keyboard_macro,
        .redisplay = redisplay,
    };
    file_seam = FileSeam{
        .release_cipher_key = free_cipher_key,
        .release_locks = release_locks,
    };
    host_seam = HostSeam{
        .prepare_key_wait = work_before_key,
        .take_signal = copy_buffers_on_signal,
        .check_deferred_signal = emergency_exit_if_requested,
        .resume_after_stop = resume_after_stop,
        .follow_resize = follow_window_size,
        .fail_read = copy_buffers_on_read_failure,
    };
    runtime_seam = RuntimeSeam{
        .run_procedure = run_procedure,
        .self_insert = insert_or_close_help,
        .prepare_command = expand_pending_word,
        .types_line_break = types_line_break,
        .read_argument = command_line_reader,
    };
    install_hint_keys(key_bound_to);
    watch_window_size();
}

}  // namespace

void install_command_tables() {
    install_command_table(std::span(command_table).first(NUM_COMMANDS));
    install_default_bindings(default_bindings);
}

void init_editor(std::string_view first_buffer_name) {
    install_command_tables();
    install_seams();
    init_variables();
    for (KeyBinding* hook : {&readhook, &cmdhook, &writehook, &bufhook, &exbhook, &exithook})
        *hook = KeyBinding{0, BIND_COMMAND, nop, nullptr};
    wraphook = KeyBinding{0, BIND_COMMAND, wrap_word, nullptr};

    Buffer* first = find_buffer(first_buffer_name, true, 0);
    Buffer* listing = find_buffer("[Buffers]", true, BUF_INVISIBLE);
    find_buffer("[Screens]", true, BUF_INVISIBLE);
    find_buffer("[Undos]", true, BUF_INVISIBLE);
    if (first == nullptr || listing == nullptr) {
        request_exit(1);
        return;
    }
    screen_list = nullptr;
    Screen* s = create_screen("MAIN", first);
    if (s == nullptr) {
        request_exit(1);
        return;
    }
    current_buffer = first;
    // Becoming current counts as a use, so that the first buffer's undo
    // history can be reclaimed like any other's.
    first->last_used = ++buffer_switch_counter;
    window_list = s->windows;
    current_window = s->windows;
}

namespace {

// Screens and their windows first, since they point into the buffers; then
// the buffers; then the memory they all came from.
void free_records() {
    while (screen_list != nullptr) {
        Screen* next = screen_list->next;
        free_screen_record(screen_list);
        screen_list = next;
    }
    while (buffer_list != nullptr) {
        Buffer* next = buffer_list->next;
        free_buffer_record(buffer_list);
        buffer_list = next;
    }
    pool_release_all();
}

}  // namespace

const StateReset records_freed{Floor::PROGRAM, "records freed", free_records, ResetStage::RECORDS};

void shutdown_editor() { reset_all_state(); }

}  // namespace kelva
