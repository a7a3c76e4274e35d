#include "terminal/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelva {

volatile std::sig_atomic_t waiting_for_key = 0;

namespace {

void no_key_wait_work(bool /*idle*/) {}
bool signal_not_taken(int /*sig*/) { return false; }
void no_deferred_signal() {}
void take_raw_mode() { raw_mode_on(); }
void no_resize_work() {}
void plain_read_failure() {}

}  // namespace

HostSeam host_seam{
    .prepare_key_wait = no_key_wait_work,
    .take_signal = signal_not_taken,
    .check_deferred_signal = no_deferred_signal,
    .resume_after_stop = take_raw_mode,
    .follow_resize = no_resize_work,
    .fail_read = plain_read_failure,
};

namespace {

constexpr int INPUT = 0;
constexpr int OUTPUT = 1;

termios saved_attributes{};
termios raw_attributes{};
// Read by the signal handlers.
volatile std::sig_atomic_t raw_active = 0;

std::string reset_string;

volatile std::sig_atomic_t window_size_changed = 0;

extern "C" void note_window_size(int) { window_size_changed = 1; }

// Kept in fixed storage so that a signal handler can write it without
// allocating.
char restore_bytes[512];
std::size_t restore_length = 0;

// What the editor does with each signal whose default action would end it.
enum class SignalAction {
    EMERGENCY,  // copies of the changed buffers (through the host seam), terminal given back
    INTERRUPT,  // ended at once without copies (the host seam decides how), terminal given back
    IGNORE,     // on purpose: the failure shows where it happens instead
};

struct SignalRule {
    int sig;
    SignalAction action;
};

constexpr SignalRule signal_rules[] = {
    {SIGHUP, SignalAction::EMERGENCY},    {SIGINT, SignalAction::INTERRUPT},
    {SIGQUIT, SignalAction::EMERGENCY},   {SIGILL, SignalAction::EMERGENCY},
    {SIGTRAP, SignalAction::EMERGENCY},   {SIGABRT, SignalAction::EMERGENCY},
    {SIGBUS, SignalAction::EMERGENCY},    {SIGFPE, SignalAction::EMERGENCY},
    {SIGUSR1, SignalAction::EMERGENCY},   {SIGSEGV, SignalAction::EMERGENCY},
    {SIGUSR2, SignalAction::EMERGENCY},   {SIGPIPE, SignalAction::EMERGENCY},
    {SIGALRM, SignalAction::EMERGENCY},   {SIGTERM, SignalAction::EMERGENCY},
#ifdef SIGSTKFLT
    {SIGSTKFLT, SignalAction::EMERGENCY},
#endif
    {SIGXCPU, SignalAction::EMERGENCY},   {SIGXFSZ, SignalAction::IGNORE},
    {SIGVTALRM, SignalAction::EMERGENCY}, {SIGPROF, SignalAction::EMERGENCY},
    {SIGIO, SignalAction::EMERGENCY},
#ifdef SIGPWR
    {SIGPWR, SignalAction::EMERGENCY},
#endif
    {SIGSYS, SignalAction::EMERGENCY},
};

// Set by a stop that gave the terminal back; the continue that follows turns
// it into continued, which the next terminal read acts on.
volatile std::sig_atomic_t released_by_stop = 0;
volatile std::sig_atomic_t continued = 0;

void install_signal_handler(int sig);

extern "C" void restore_on_signal(int sig) {
    if (host_seam.take_signal(sig)) {
        // Dealt with: the handler reset itself on entry, so put it back.
        install_signal_handler(sig);
        return;
    }
    restore_terminal();
    raise_default_action(sig);
}

extern "C" void restore_on_exit() { restore_terminal(); }

extern "C" void stop_on_signal(int sig) {
    int saved_errno = errno;
    if (raw_active) {
        restore_terminal();
        released_by_stop = 1;
    }
    // Stop for real: the default action, with the signal let through.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    sigaction(sig, &stop, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigset_t before;
    sigprocmask(SIG_UNBLOCK, &only, &before);
    std::raise(sig);
    // Continued; or never stopped, as happens to an orphaned process group.
    if (released_by_stop) {
        released_by_stop = 0;
        continued = 1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(sig, &mine, nullptr);
    errno = saved_errno;
}

extern "C" void note_continue(int) {
    // Continued after a stop of ours, or after a stop that could not be caught
    // (SIGSTOP) with the terminal ours: either way it needs taking again.
    if (released_by_stop || raw_active) continued = 1;
    released_by_stop = 0;
}

void install_stop_handlers() {
    struct sigaction old {};
    // A shell without job control ignores the stop signals for us: so be it.
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = stop_on_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read of the terminal must wake to redraw.
        action.sa_flags = 0;
        sigaction(SIGTSTP, &action, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = note_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGCONT, &action, nullptr);
}

// A signal the user's shell told us to ignore stays ignored.
bool ignored_by_parent(int sig) {
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void install_signal_handler(int sig) {
    struct sigaction action {};
    action.sa_handler = restore_on_signal;
    sigemptyset(&action.sa_mask);
    // A signal that is only noted must not make a write in progress fail.
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_RESTART;
    sigaction(sig, &action, nullptr);
}

[[noreturn]] void read_failure() {
    host_seam.fail_read();
    restore_terminal();
    std::puts("** Horrible read error occurred **");
    std::exit(1);
}

}  // namespace

int raw_mode_on() {
    // Entered twice without leaving, the saved copy must stay the user's.
    if (!raw_active) {
        if (tcgetattr(INPUT, &saved_attributes) != 0) {
            std::perror("Cannot tcgetattr");
            return -1;
        }
    }
    raw_attributes = saved_attributes;
    raw_attributes.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    raw_attributes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    raw_attributes.c_cc[VMIN] = 1;
    raw_attributes.c_cc[VTIME] = 0;
    raw_attributes.c_cc[VLNEXT] = static_cast<cc_t>(0xFF);
    arm_signal_handlers();
    if (tcsetattr(INPUT, TCSADRAIN, &raw_attributes) != 0) {
        std::perror("Cannot tcsetattr");
        return -1;
    }
    raw_active = 1;
    return 0;
}

int raw_mode_off() {
    if (!reset_string.empty()) {
        [[maybe_unused]] ssize_t n = write(OUTPUT, reset_string.data(), reset_string.size());
    }
    if (tcsetattr(INPUT, TCSADRAIN, &saved_attributes) != 0) {
        std::perror("Cannot tcsetattr");
        return -1;
    }
    raw_active = 0;
    return 0;
}

bool raw_mode_active() { return raw_active != 0; }

void set_reset_string(std::string_view text) { reset_string = text; }

void set_restore_string(std::string_view text) {
    // One that does not fit is not written at all rather than written in part.
    restore_length = 0;
    if (text.size() > sizeof restore_bytes) return;
    std::memcpy(restore_bytes, text.data(), text.size());
    restore_length = text.size();
}

void arm_signal_handlers() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    std::atexit(restore_on_exit);
    for (const SignalRule& rule : signal_rules) {
        if (rule.action == SignalAction::IGNORE) {
            std::signal(rule.sig, SIG_IGN);
        } else if (!ignored_by_parent(rule.sig)) {
            install_signal_handler(rule.sig);
        }
    }
    // The real-time signals end the process too, unless someone handles them.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        if (!ignored_by_parent(sig)) install_signal_handler(sig);
    install_stop_handlers();
}

void raise_default_action(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);
    // A signal whose default action does not end the process after all.
    ::_exit(128 + sig);
}

int tty_read_byte() {
    unsigned char c = 0;
    for (;;) {
        const int available = tty_bytes_available();
        host_seam.prepare_key_wait(available == 0);
        if (available > 0) {
            // A key is waiting (typed ahead): it is read without a wait, so
            // no signal can be missed by one; a flag set after these checks
            // is seen before the next key.
            take_back_after_stop();
            check_window_size();
            ssize_t n = read(INPUT, &c, 1);
            if (n == 1) return c;
            if (n < 0 && errno != EINTR) read_failure();
            continue;
        }
        // The signals that ask for the terminal to be taken back or drawn
        // again are held from their flags' checks until the wait, which lets
        // them in as it starts: one that arrives in between wakes the wait
        // instead of being left for the next key.
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, SIGCONT);
        sigaddset(&wake, SIGTSTP);
        sigaddset(&wake, SIGWINCH);
        sigset_t open_mask;
        sigprocmask(SIG_BLOCK, &wake, &open_mask);
        take_back_after_stop();
        check_window_size();
        pollfd p{INPUT, POLLIN, 0};
        waiting_for_key = 1;
        int ready = ppoll(&p, 1, nullptr, &open_mask);
        waiting_for_key = 0;
        sigprocmask(SIG_SETMASK, &open_mask, nullptr);
        // A signal that arrived while waiting is no reason to give up.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) read_failure();
        ssize_t n = read(INPUT, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        read_failure();
    }
}

int tty_read_byte_timed(int timeout_ms) {
    // The line stays in its one raw mode; the wait is kept here, to the
    // millisecond, rather than in the line's tenths of a second.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    unsigned char c = 0;
    for (;;) {
        take_back_after_stop();
        check_window_size();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd p{INPUT, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) read_failure();
        if (ready == 0) return -1;
        ssize_t n = read(INPUT, &c, 1);
        if (n == 1) return c;
        // The line has closed: the next untimed read reports it.
        if (n == 0) return -1;
        if (errno == EINTR) continue;
        read_failure();
    }
}

void take_back_after_stop() {
    if (!continued) return;
    continued = 0;
    host_seam.resume_after_stop();
}

void watch_window_size() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    struct sigaction action {};
    action.sa_handler = note_window_size;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGWINCH, &action, nullptr);
}

void check_window_size() {
    // A change that arrives while the last one is being drawn is taken too.
    while (window_size_changed) {
        window_size_changed = 0;
        host_seam.follow_resize();
    }
}

bool tty_window_size(int& rows, int& columns) {
    winsize size{};
    if (ioctl(OUTPUT, TIOCGWINSZ, &size) != 0 && ioctl(INPUT, TIOCGWINSZ, &size) != 0) return false;
    if (size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

int tty_bytes_available() {
    int count = 0;
    if (ioctl(INPUT, FIONREAD, &count) != 0) return 0;
    return count;
}

std::size_t tty_read_block(char* out, std::size_t size, int timeout_ms) {
    if (size == 0) return 0;
    for (;;) {
        pollfd p{INPUT, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) read_failure();
        if (ready == 0) return 0;
        // Whatever the timing mode, bytes are waiting: the read takes them at once.
        ssize_t n = read(INPUT, out, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && (p.revents & POLLHUP) == 0) return 0;
        read_failure();
    }
}

void restore_terminal() {
    if (!raw_active) return;
    raw_active = 0;
    if (restore_length > 0) {
        [[maybe_unused]] ssize_t n = write(OUTPUT, restore_bytes, restore_length);
    }
    tcsetattr(INPUT, TCSADRAIN, &saved_attributes);
}

}  // namespace kelva
