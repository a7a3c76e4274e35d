#include "program/init.h"

#include "commands/abbrevs.h"
#include "commands/editing.h"
#include "commands/words.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "files/cipher.h"
#include "files/emergency.h"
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
#include "text/state.h"

namespace kelva {

namespace {

void show_report(std::string_view text, bool forced) {
    if (forced)
        message_forced(text);
    else
        message("%s", text);
}

void ring_bell() {
    if (term != nullptr) term->beep();
}

// The terminal's window changed size: fit the screens to the size it reports.
void follow_window_size() {
    int rows = 0;
    int columns = 0;
    if (tty_window_size(rows, columns)) terminal_resized(rows, columns);
}

bool playing_keyboard_macro() { return keyboard_macro_mode == MACRO_PLAYING; }

void redisplay() { update(false); }

// The lower floors reach the higher ones only through these.
void install_seams() {
    report_hook = show_report;
    bell_hook = ring_bell;
    keys_from_macro = playing_keyboard_macro;
    read_key_hook = read_raw_key;
    unread_key_hook = push_back_key;
    self_insert_function = insert_or_close_help;
    deferred_signal_check = emergency_exit_if_requested;
    continue_hook = resume_after_stop;
    lock_releaser = release_locks;
    release_cipher_key = free_cipher_key;
    before_bound_command = expand_pending_word;
    types_line_break = [](CommandFunction command) {
        return command == newline || command == newline_and_indent;
    };
    resize_hook = follow_window_size;
    watch_window_size();
    init_command_lines();
    procedure_runner = run_procedure;
    redisplay_hook = redisplay;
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
