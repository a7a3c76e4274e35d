#include "program/init.h"

#include "commands/abbrevs.h"
#include "commands/editing.h"
#include "commands/isearch.h"
#include "commands/mouse_commands.h"
#include "commands/movement.h"
#include "commands/paragraphs.h"
#include "commands/replace.h"
#include "commands/search.h"
#include "commands/tabs.h"
#include "commands/tags.h"
#include "commands/words.h"
#include "core/arguments.h"
#include "core/bindings.h"
#include "core/command_loop.h"
#include "core/directory.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/cipher.h"
#include "files/emergency.h"
#include "files/file_commands.h"
#include "files/journal.h"
#include "files/locks.h"
#include "host/shell.h"
#include "macro/command_lines.h"
#include "macro/debugger.h"
#include "macro/procedures.h"
#include "macro/variables.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/chars.h"
#include "text/columns.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/report.h"
#include "text/undo.h"
#include "text/utf8.h"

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
    self_insert_function = self_insert;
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

void init_editor(std::string_view first_buffer_name) {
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

void shutdown_editor() {
    reset_journal_state();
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
    reset_records_state();
    reset_kill_state();
    reset_undo_state();
    reset_columns_state();
    reset_utf8_state();
    reset_movement_state();
    reset_words_state();
    reset_abbrev_state();
    reset_tags_state();
    reset_paragraphs_state();
    reset_tabs_state();
    reset_command_loop_state();
    reset_input_state();
    reset_prompt_state();
    reset_argument_state();
    reset_directory_state();
    reset_message_state();
    reset_display_state();
    reset_windows_state();
    reset_mouse_state();
    reset_file_commands_state();
    reset_command_line_state();
    reset_variables_state();
    reset_procedures_state();
    reset_debugger_state();
    init_case_tables();
    init_bindings();
    reset_search_state();
    reset_replace_state();
    reset_isearch_state();
}

}  // namespace kelva
