/*
 * Runs one editor session: startup, the command line, then the command loop until the exit hook
 * lets it end. The terminal is restored last, on every normal return path.
 */
#include "core/program.h"

#include <cstdio>

#include "core/bindings.h"
#include "core/command_line.h"
#include "core/command_loop.h"
#include "core/init.h"
#include "display/display.h"
#include "display/message.h"
#include "terminal/termcap_terminal.h"
#include "terminal/terminal.h"
#include "text/chars.h"
#include "text/records.h"

namespace kelva {

int start_editor(Terminal& terminal) {
    buffer_list = nullptr;
    exit_requested = false;
    // vt_init opens the terminal through this pointer, so it must be set first.
    term = &terminal;
    vt_init();
    init_case_tables();
    init_bindings();
    init_editor("main");
    return exit_requested ? FALSE : TRUE;
}

int run_until_exit() {
    // An exit requested during startup skips the command loop, but the exit hook still runs and
    // can lead back into it.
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

int run_program(Terminal& terminal, int argc, char** argv) {
    if (start_editor(terminal) == TRUE) process_command_line(argc, argv);
    int status = run_until_exit();
    vt_tidy();
    return status;
}

int program_main(int argc, char** argv) {
    TermcapTerminal terminal;
    return run_program(terminal, argc, argv);
}

}  // namespace kelva
