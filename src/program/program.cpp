#include "program/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bindings.h"
#include "core/command_loop.h"
#include "display/display.h"
#include "display/first_screen.h"
#include "display/message.h"
#include "display/syntax_layer.h"
#include "files/cipher.h"
#include "files/emergency.h"
#include "files/journal.h"
#include "files/locks.h"
#include "files/places.h"
#include "files/state_files.h"
#include "host/help.h"
#include "program/command_line.h"
#include "program/init.h"
#include "terminal/termcap_terminal.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/chars.h"
#include "text/records.h"
#include "text/utf8.h"

namespace kelva {

int start_editor(Terminal& terminal) {
    buffer_list = nullptr;
    exit_requested = false;
    term = &terminal;
    if (vt_init() != TRUE) request_exit(1);
    init_case_tables();
    install_command_tables();
    init_bindings();
    init_editor("main");
    return exit_requested ? FALSE : TRUE;
}

int run_until_exit() {
    int status = exit_requested ? exit_value : command_loop();
    for (;;) {
        exit_requested = false;
        run_hook(exithook);
        if (gflags & GFLAG_EXIT) break;
        // The hook cancelled the exit.
        exit_requested = false;
        status = command_loop();
    }
    exit_requested = true;
    return status;
}

namespace {

void report_unseen_after_exit() {
    // The terminal is the shell's again, and what the editor showed is gone
    // with its screen: reports the user never got to read are said here,
    // where they stay.
    for (const std::string& report : take_unseen_reports()) {
        const std::string line = escaped_text(report) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    std::fflush(stderr);
}

}  // namespace

int run_program(Terminal& terminal, int argc, char** argv) {
    bool started = start_editor(terminal) == TRUE;
    // Changes are journalled from the first one on, and the files named are
    // offered the journals left behind for them.
    journal_install();
    install_syntax_colouring();
    language_cache_install();
    places_install();
    if (started) process_command_line(argc, argv);
    // Started on an empty buffer with no file: a welcome until the first key.
    const Buffer* b = current_buffer;
    if (started && firstscreen && b != nullptr && b->file_name.empty() &&
        (b->flags & BUF_CHANGED) == 0 && b->first_line() == b->last_line() &&
        b->first_line()->used == 0)
        show_first_screen(first_screen_text());
    // A key given with -k is kept in locked memory now: it leaves the
    // process's argument list, where others can read it.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && argv[i][0] == '-' && (argv[i][1] == 'k' || argv[i][1] == 'K'))
            wipe_bytes(argv[i] + 2, std::strlen(argv[i] + 2));
    int status = run_until_exit();
    remember_all_places();
    journal_shutdown(true);
    // Whatever way the loop ended, no lock of this process outlives it.
    release_locks_now();
    vt_tidy();
    report_unseen_after_exit();
    return status;
}

int program_main(int argc, char** argv) {
    // The mode comes from the locale; a start-up file or the command line may
    // turn it off again through $utf8. Set first, so that what the options
    // print is escaped by the same rule.
    init_utf8_mode();
    if (int status = process_long_options(argc, argv); status >= 0) return status;
    TermcapTerminal terminal;
    return run_program(terminal, argc, argv);
}

}  // namespace kelva
