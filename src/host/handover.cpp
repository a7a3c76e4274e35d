#include "host/handover.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/emergency.h"
#include "files/journal.h"
#include "host/shell.h"
#include "terminal/tty.h"

namespace kelva {

Handover::Geometry geometry_of(const Terminal& t) {
    return {t.max_last_row, t.last_row, t.max_cols, t.cols, t.row_origin, t.col_origin};
}

Handover give_terminal_away() {
    // The child may run for long, and the editor may be killed meanwhile.
    journal_flush(false);
    Handover h;
    if (term == nullptr) return h;
    h.line_was_raw = raw_mode_active();
    h.was_foreground = isatty(0) && tcgetpgrp(0) == getpgrp();
    h.geometry = geometry_of(*term);
    // The child starts on a clean last row of the terminal.
    clear_terminal_bottom_row();
    term->close();
    return h;
}

namespace {

// A shell that exits without giving the terminal back would leave the editor
// unable to read its keys.
void regain_foreground(const Handover& h) {
    if (!h.was_foreground || tcgetpgrp(0) == getpgrp()) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    sigaction(SIGTTOU, &ignore, &before);
    tcsetpgrp(0, getpgrp());
    sigaction(SIGTTOU, &before, nullptr);
}

// The line back in raw mode, or the end of the program: an editor that cannot
// read its keys must not go on, but it leaves copies of the changed buffers.
void raw_line_again(const Handover& h) {
    if (h.line_was_raw && !raw_mode_active() && raw_mode_on() != 0) {
        std::puts("** Error reopening terminal device **");
        std::fflush(stdout);
        emergency_exit(nullptr);
    }
}

}  // namespace

void take_terminal_back(const Handover& h) {
    if (term == nullptr) return;
    regain_foreground(h);
    raw_line_again(h);
    term->open();
    // The terminal may have changed size meanwhile. Opening it read a size,
    // but the screens and their images are still those of the old one until
    // they are fitted to the new.
    int rows = term->last_row + 1;
    int columns = term->cols;
    term->max_last_row = h.geometry.max_last_row;
    term->last_row = h.geometry.last_row;
    term->max_cols = h.geometry.max_cols;
    term->cols = h.geometry.cols;
    term->row_origin = h.geometry.row_origin;
    term->col_origin = h.geometry.col_origin;
    if (h.line_was_raw) tty_window_size(rows, columns);
    // Compared with the terminal's size, not the current screen's, which
    // may be smaller.
    if (rows != h.geometry.max_last_row + 1 || columns != h.geometry.max_cols)
        terminal_resized(rows, columns);
    // What the terminal showed is gone, beside the screen too.
    full_redraw = true;
    screens_redraw = true;
    redraw_all_windows();
    // Redrawn now, so that what the command says afterwards stays in sight.
    update(true);
}

// "[End]" and one key, so that the user can read what the child wrote. The
// key is read straight from the terminal, before the editor's own screen
// comes back, and is not recorded in a keyboard macro.
void wait_for_key(const Handover& h) {
    if (h.line_was_raw) {
        raw_line_again(h);
        constexpr char END[] = "[End]";
        [[maybe_unused]] ssize_t n = write(1, END, sizeof END - 1);
        // Read directly: the editor's own screen is not to be drawn yet,
        // whatever the terminal went through meanwhile.
        unsigned char c = 0;
        while (read(0, &c, 1) < 0 && errno == EINTR) {
        }
        // The rest of a function key's sequence belongs to the same key.
        for (int left = tty_bytes_available(); left > 0; --left)
            if (read(0, &c, 1) != 1) break;
        return;
    }
    message("[End]");
    term->flush();
    term->get_char();
}

void resume_after_stop() {
    Handover h;
    h.line_was_raw = true;
    h.was_foreground = false;
    if (term != nullptr) h.geometry = geometry_of(*term);
    take_terminal_back(h);
}

}  // namespace kelva
