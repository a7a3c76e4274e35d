// The POSIX terminal line: raw mode on descriptor 0, single-byte reads with
// and without a time limit, the count of bytes waiting, and the guarantee
// that the terminal is given back as it was on every way out of the program.
//
// Entering raw mode the first time arms that guarantee: a handler at exit and
// a handler for every signal whose default action ends the process write the
// terminal's closing bytes (the modes the driver turned on, turned off again)
// and put the saved attributes back; a signal is then raised again with its
// default action, so that the exit status still tells what happened. Signals
// the editor ignores on purpose are not among them.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace kelva {

// Saves the line's attributes and switches to raw mode: no carriage-return
// translation or flow control, no signals from keys, line editing or echo,
// and each read waits for one byte. 0, or -1 after perror.
int raw_mode_on();
// Writes the reset string straight to descriptor 1 and puts the saved
// attributes back. 0, or -1 after perror.
int raw_mode_off();
bool raw_mode_active();

// The string written when raw mode is left, and the bytes that give the
// terminal's modes back (keypad transmit, the alternate screen, paste and
// mouse reporting) when the program leaves without closing the terminal,
// prepared in advance so that a signal handler can write them. Empty: nothing
// is written.
void set_reset_string(std::string_view text);
void set_restore_string(std::string_view text);

// Waits for one byte. A failed read gives the terminal back and ends the
// program with "** Horrible read error occurred **" and status 1.
int tty_read_byte();
// One byte if one is waiting or arrives within timeout_ms milliseconds,
// otherwise -1. A failed read ends the program like tty_read_byte.
int tty_read_byte_timed(int timeout_ms);
// The number of bytes that can be read without waiting; 0 if unknown.
int tty_bytes_available();
// Up to size bytes: those waiting, or the first that arrive within
// timeout_ms; 0 when nothing came. A failed read ends the program like
// tty_read_byte.
std::size_t tty_read_block(char* out, std::size_t size, int timeout_ms);

// Installs the handlers of the signals that end the process (raw_mode_on
// does it the first time); SIGINT ends it at once with no copies, SIGXFSZ
// is ignored, so that a write over the file-size limit fails instead.
void arm_signal_handlers();
// Ends the program through the signal's default action, so that the exit
// status names the signal. Safe to call from a signal handler.
[[noreturn]] void raise_default_action(int sig);

// Gives the terminal back at once: the restore string, saved attributes.
// Nothing happens unless raw mode is on. Safe to call from a signal handler.
void restore_terminal();

// Set while the program waits in a blocking read for the next key, so that a
// signal handler knows no command is half done.
extern volatile std::sig_atomic_t waiting_for_key;

// A stop signal (^Z, or SIGTSTP from outside) gives the terminal back before
// the program stops, when raw mode is on. When the program continues after a
// stop that found raw mode on, the terminal line may be in any state and the
// screen shows whatever ran meanwhile: the next read of the terminal, or the
// one in progress, first calls the host seam's resume_after_stop, which is to
// take the terminal again and redraw. A stop while a child holds the terminal
// leaves it alone.
// Called by the key reads; also safe to call from anywhere else that waits.
void take_back_after_stop();

// Catches the window-size signal; the handler only notes it. Interrupted
// reads are not restarted, so that a waiting read wakes to act on it.
void watch_window_size();
// Calls the host seam's follow_resize if the window changed size since it last
// ran.
void check_window_size();
// The terminal window's size as the line reports it; false when it cannot
// tell (not a terminal, or a size of 0).
bool tty_window_size(int& rows, int& columns);

// What the host's events (key waits, signals, a continue after a stop, a
// change of window size, a failed read) ask of the floors above. Filled in by
// program/init.cpp; until then each entry is the default said beside it.
struct HostSeam {
    // Before each wait for a key byte; idle when no byte is waiting, so that
    // work that may wait (writing the journal) is done while the user is not
    // typing. Default: nothing.
    void (*prepare_key_wait)(bool idle);
    // Asked first by the handler of a signal that ends the process: true means
    // the signal has been dealt with and the program goes on, false that the
    // terminal is to be restored and the signal's default action taken.
    // Default: false.
    bool (*take_signal)(int sig);
    // Acts on a termination signal that arrived in the middle of a command;
    // called between commands and from loops that may run long. Default:
    // nothing.
    void (*check_deferred_signal)();
    // Takes the terminal again and redraws after a stop. Default: raw mode on.
    void (*resume_after_stop)();
    // Called by the terminal reads, before they wait and when a wait is
    // interrupted, once the terminal's window has changed size, so that
    // whatever waits for a key (the command loop, a prompt, a pause) is drawn
    // again at the new size; it reads the size with tty_window_size. Default:
    // nothing.
    void (*follow_resize)();
    // Called instead of the plain restore-and-exit when reading the terminal
    // fails; it must not return. Default: returns, and the plain exit follows.
    void (*fail_read)();
};
extern HostSeam host_seam;

}  // namespace kelva
