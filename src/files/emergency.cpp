#include "files/emergency.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/cipher.h"
#include "files/journal.h"
#include "files/locks.h"
#include "files/save.h"
#include "terminal/tty.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

namespace {

// Set by the first write_emergency_copies. If an emergency exit is entered again while copies are
// being written, it skips the copying and goes on to end the program with the report gathered so
// far.
volatile std::sig_atomic_t started = 0;
// Zero when none is waiting. A later signal replaces an earlier one, so the last to arrive gives
// the reason and the exit status.
volatile std::sig_atomic_t requested_signal = 0;

// The report, kept until it can be written after the terminal is given back.
char report[16 * 1024];
std::size_t report_length = 0;

// The longest suffix, ".save.999", takes 9 bytes and the terminating zero one more, so the 32
// spare bytes cover both.
char path[MAX_FILE_NAME + MAX_NAME + 32];
std::size_t path_length = 0;

// Plain bytes waiting to be written. The size equals CIPHER_CHUNK, and put flushes only a full
// block, so an enciphered copy is handed over in whole chunks except perhaps the last.
char out_block[64 * 1024];
std::size_t out_used = 0;
// Once set, put and flush_out write nothing more for this copy, and copy_buffer removes the file.
bool out_failed = false;
// Stays 0 when the cipher calls fail, since only plain writes, fsync and close record it;
// copy_buffer then reports EIO.
int out_errno = 0;
bool out_enciphered = false;  // the copy being written is of a CRYPT buffer

// Text beyond the fixed storage is dropped: a long report is cut off, never overrun.
void report_text(const char* text, std::size_t n) {
    if (n > sizeof report - report_length) n = sizeof report - report_length;
    std::memcpy(report + report_length, text, n);
    report_length += n;
}
void report_text(const char* text) { report_text(text, std::strlen(text)); }
// A name or a path: it reaches the terminal, so in its visible form.
void report_name(const char* text, std::size_t n) {
    report_length += escape_into(std::string_view(text, n), report + report_length,
                                 sizeof report - report_length);
}

// One byte is held back for the zero, so path is a valid C string for open and unlink after each
// piece added.
void path_text(const char* text, std::size_t n) {
    if (n > sizeof path - 1 - path_length) n = sizeof path - 1 - path_length;
    std::memcpy(path + path_length, text, n);
    path_length += n;
    path[path_length] = '\0';
}

// Digits come out lowest first and are stored from the end backwards: 120 stores 0, 2, 1 and reads
// "120". The loop runs at least once, so 0 gives "0".
void path_number(unsigned n) {
    char digits[12];
    std::size_t k = sizeof digits;
    do {
        digits[--k] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    path_text(digits + k, sizeof digits - k);
}

// The stem: the file name, or the buffer name (with its slashes made harmless)
// in the current directory.
void set_stem(const Buffer* b, bool use_file_name) {
    path_length = 0;
    path[0] = '\0';
    if (use_file_name) {
        path_text(b->file_name.c_str(), b->file_name.size());
        return;
    }
    std::size_t n = b->name.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = b->name[i] == '/' ? '_' : b->name[i];
        path_text(&c, 1);
    }
    if (n == 0) path_text("buffer", 6);
}

// Creates the copy's file from the stem: stem.save, stem.save.1, ...; -1 when
// none could be made.
int create_copy() {
    // The stem's length is kept so that each try cuts off the last suffix: "a.txt.save" goes back
    // to "a.txt" before becoming "a.txt.save.1".
    std::size_t stem = path_length;
    for (unsigned i = 0; i < 1000; ++i) {
        path_length = stem;
        path_text(".save", 5);
        if (i > 0) {
            path_text(".", 1);
            path_number(i);
        }
        // O_EXCL makes the creation itself the test for a taken name, so nothing can slip in
        // between a check and the open.
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // Other errors, such as a read-only directory, would meet every suffix alike. errno is
        // left for the caller to report.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Leaves the block empty even after a failure, so put finds room again.
void flush_out(int fd) {
    if (out_enciphered) {
        if (out_used > 0 && !out_failed && !emergency_cipher_put(fd, out_block, out_used))
            out_failed = true;
        out_used = 0;
        return;
    }
    std::size_t done = 0;
    while (done < out_used && !out_failed) {
        ssize_t n = ::write(fd, out_block + done, out_used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            out_failed = true;
            // A write that returns 0 sets no errno, so a full device is assumed.
            out_errno = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    out_used = 0;
}

// Fills the block before flushing: with 65530 bytes held, 10 more go in as 6, then a flush, then 4
// at the start.
void put(int fd, const char* text, std::size_t n) {
    while (n > 0 && !out_failed) {
        if (out_used == sizeof out_block) flush_out(fd);
        std::size_t k = sizeof out_block - out_used;
        if (k > n) k = n;
        std::memcpy(out_block + out_used, text, k);
        out_used += k;
        text += k;
        n -= k;
    }
}

// A length outside 0 to capacity would make put read past the line's storage.
bool line_is_sound(const TextLine* lp) {
    return lp != nullptr && lp->used >= 0 && lp->used <= lp->capacity();
}

// Writes the buffer's whole text, the lines cut off by narrowing included.
// False when the text had to be cut short because its lines were being
// relinked when the program was stopped.
bool write_text(int fd, const Buffer* b) {
    std::string_view end = line_end_override();
    bool whole = true;
    auto put_line = [&](const TextLine* lp) {
        put(fd, lp->text(), static_cast<std::size_t>(lp->used));
        std::string_view ending = end.empty() ? std::string_view(line_end_bytes(lp->end)) : end;
        put(fd, ending.data(), ending.size());
    };
    // The three parts are written in file order: lines above the narrowed region, the region,
    // lines below. A broken line ends only its own part; the others are still written.
    for (const TextLine* lp = b->narrow_top; lp != nullptr; lp = lp->next) {
        if (!line_is_sound(lp)) {
            whole = false;
            break;
        }
        put_line(lp);
    }
    const TextLine* header = b->header;
    if (header != nullptr) {
        // The main list is a ring closed by the header, while the narrowed parts end in null.
        for (const TextLine* lp = header->next; lp != header; lp = lp->next) {
            // A line whose neighbours do not point back at it is half linked.
            if (!line_is_sound(lp) || lp->next == nullptr || lp->next->prev != lp) {
                whole = false;
                break;
            }
            put_line(lp);
        }
    }
    for (const TextLine* lp = b->narrow_bottom; lp != nullptr; lp = lp->next) {
        if (!line_is_sound(lp)) {
            whole = false;
            break;
        }
        put_line(lp);
    }
    flush_out(fd);
    return whole;
}

const char* error_text(int error);

void copy_buffer(const Buffer* b, int& copies) {
    report_text("Buffer ");
    report_name(b->name.c_str(), b->name.size());
    // A CRYPT buffer is copied only enciphered, with the stream its key made
    // ready beforehand.
    bool enciphered = b->has_mode(MODE_CRYPT);
    // Tested before any file is created, so a buffer that is skipped leaves nothing on disk.
    if (enciphered && !emergency_cipher_ready(b)) {
        report_text(" is in CRYPT mode without a key and was not copied\n");
        return;
    }
    int fd = -1;
    if (!b->file_name.empty()) {
        set_stem(b, true);
        fd = create_copy();
    }
    // The file's own directory may not be writable; the current one is tried next, and its error
    // is the one reported.
    if (fd < 0) {
        set_stem(b, false);
        fd = create_copy();
    }
    if (fd < 0) {
        report_text(" could not be copied: ");
        report_text(error_text(errno));
        report_text("\n");
        return;
    }
    out_used = 0;
    out_failed = false;
    out_errno = 0;
    out_enciphered = enciphered;
    if (enciphered && !emergency_cipher_begin(fd, b)) out_failed = true;
    bool whole = write_text(fd, b);
    // write_text has flushed the block by now, so the closing chunk follows all the text.
    if (enciphered && !out_failed && !emergency_cipher_finish(fd)) out_failed = true;
    out_enciphered = false;
    // EINVAL means the descriptor does not support syncing, which says nothing against the data
    // written.
    if (!out_failed && ::fsync(fd) != 0 && errno != EINVAL) {
        out_failed = true;
        out_errno = errno;
    }
    // Some file systems report a failed write only at close. An earlier error is kept as the
    // cause.
    if (::close(fd) != 0 && !out_failed) {
        out_failed = true;
        out_errno = errno;
    }
    if (out_failed) {
        // A partial copy would only hide the failure and push the next copy
        // to another name: it goes.
        int error = out_errno != 0 ? out_errno : EIO;
        ::unlink(path);
        report_text(" could not be copied: ");
        report_text(error_text(error));
        report_text("\n");
        return;
    }
    report_text(" copied to ");
    report_name(path, path_length);
    if (!whole) report_text(" (its last change was cut off)");
    report_text("\n");
    ++copies;
}

// The library's error texts may be translated, which is not safe here.
const char* error_text(int error) {
    switch (error) {
        case ENOSPC:
            return "no space left on the device";
        case EDQUOT:
            return "disk quota exceeded";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "read-only file system";
        case ENOENT:
        case ENOTDIR:
            return "no such directory";
        case EIO:
            return "input/output error";
        case EFBIG:
            return "file too large";
        case ENAMETOOLONG:
            return "file name too long";
        default:
            return "the file could not be created";
    }
}

const char* signal_reason(int sig) {
    switch (sig) {
        case SIGHUP:
            return "Hangup";
        case SIGTERM:
            return "Terminated";
        case SIGQUIT:
            return "Quit";
        case SIGSEGV:
            return "Segmentation fault";
        case SIGBUS:
            return "Bus error";
        case SIGFPE:
            return "Arithmetic exception";
        case SIGABRT:
            return "Aborted";
        case SIGILL:
            return "Illegal instruction";
        case SIGTRAP:
            return "Trace trap";
        case SIGSYS:
            return "Bad system call";
        case SIGUSR1:
            return "User signal 1";
        case SIGUSR2:
            return "User signal 2";
        case SIGPIPE:
            return "Broken pipe";
        case SIGALRM:
            return "Alarm clock";
        case SIGVTALRM:
            return "Virtual timer expired";
        case SIGPROF:
            return "Profiling timer expired";
        case SIGXCPU:
            return "CPU time limit exceeded";
        case SIGIO:
            return "I/O possible";
#ifdef SIGPWR
        case SIGPWR:
            return "Power failure";
#endif
        default:
            return "Stopped by a signal";
    }
}

// Faults of the program itself: nothing it was doing can be finished.
bool is_fault(int sig) {
    // Returning from such a handler would usually run the faulting instruction again, so these
    // signals cannot be left for later.
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT ||
           sig == SIGTRAP || sig == SIGSYS;
}

// How long a termination signal may wait for the command in progress to
// reach a point where it can stop (the next key, the next line of a macro,
// the next look at the keyboard of a long scan). A command that reaches none
// in time is cut off where it is; the copies cope with a change half made.
constexpr suseconds_t DEFERRAL_LIMIT_US = 100'000;

void arm_deferral_limit() {
    itimerval limit{};
    limit.it_value.tv_usec = DEFERRAL_LIMIT_US;
    ::setitimer(ITIMER_REAL, &limit, nullptr);
}

void disarm_deferral_limit() {
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

[[noreturn]] void emergency_exit_by_signal(int sig) {
    // The copies take what time they need.
    disarm_deferral_limit();
    write_emergency_copies();
    release_locks_now();
    restore_terminal();
    const char* reason = signal_reason(sig);
    [[maybe_unused]] ssize_t n = ::write(2, reason, std::strlen(reason));
    n = ::write(2, "\n", 1);
    report_emergency_copies(2);
    raise_default_action(sig);
}

}  // namespace

int write_emergency_copies() {
    if (started) return 0;
    started = 1;
    int saved_errno = errno;
    // Flushed before the copying starts, so trouble met while copying comes after it.
    journal_emergency_flush();
    int copies = 0;
    for (const Buffer* b = buffer_list; b != nullptr; b = b->next)
        if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0)
            copy_buffer(b, copies);
    errno = saved_errno;
    return copies;
}

void report_emergency_copies(int fd) {
    std::size_t done = 0;
    while (done < report_length) {
        ssize_t n = ::write(fd, report + done, report_length - done);
        if (n < 0 && errno == EINTR) continue;
        // A terminal that has hung up refuses the text; giving up lets the program still end.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void emergency_exit(const char* reason) {
    disarm_deferral_limit();
    write_emergency_copies();
    release_locks_now();
    restore_terminal();
    if (reason != nullptr) {
        [[maybe_unused]] ssize_t n = ::write(2, reason, std::strlen(reason));
        n = ::write(2, "\n", 1);
    }
    report_emergency_copies(2);
    ::_exit(1);
}

void emergency_signal(int sig) {
    if (sig == SIGINT) {
        // An interrupt from outside: ended at once, without copies.
        release_locks_now();
        restore_terminal();
        raise_default_action(sig);
    }
    if (is_fault(sig)) emergency_exit_by_signal(sig);
    // The copies are being written: they are let finish.
    if (started) return;
    // A second signal, or the alarm of the limit: the command had its time
    // (or went on to wait for a key), and the first signal is the reason.
    if (requested_signal != 0) emergency_exit_by_signal(requested_signal);
    if (waiting_for_key) emergency_exit_by_signal(sig);
    requested_signal = sig;
    arm_deferral_limit();
}

void emergency_exit_if_requested() {
    if (requested_signal != 0) emergency_exit_by_signal(requested_signal);
}

// Clearing started lets copies be written again. The path and output state need no reset, as
// copy_buffer sets them up for each copy.
void reset_emergency_state() {
    waiting_for_key = 0;
    started = 0;
    requested_signal = 0;
    report_length = 0;
}

const StateReset emergency_state_reset{Floor::FILES, "emergency", reset_emergency_state};

}  // namespace kelva
