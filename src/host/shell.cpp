#include "host/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/regions.h"
#include "core/arguments.h"
#include "core/command_loop.h"
#include "core/prompts.h"
#include "display/display.h"
#include "display/message.h"
#include "display/screens.h"
#include "display/windows.h"
#include "files/buffer_switch.h"
#include "files/emergency.h"
#include "files/journal.h"
#include "files/save.h"
#include "terminal/terminal.h"
#include "terminal/tty.h"
#include "text/buffers.h"
#include "text/changes.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

extern char** environ;

namespace kelva {

namespace {

// Replies hold at most 255 characters.
constexpr std::size_t COMMAND_REPLY_SIZE = 256;
// How much of a child's standard error is kept for the message line.
constexpr std::size_t ERRORS_KEPT = 1024;
// Bytes moved per read or write of a pipe.
constexpr std::size_t PIPE_CHUNK = 64 * 1024;

constexpr const char* COMMAND_BUFFER = "command";

// ---- Handing the terminal over ----

struct Geometry {
    std::int16_t max_last_row, last_row, max_cols, cols, row_origin, col_origin;
};

Geometry geometry_of(const Terminal& t) {
    return {t.max_last_row, t.last_row, t.max_cols, t.cols, t.row_origin, t.col_origin};
}

// What the editor held when it gave the terminal away.
struct Handover {
    bool line_was_raw = false;  // the terminal line was in raw mode
    bool was_foreground = false;
    Geometry geometry{};
};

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

// ---- Running a child ----

// Gives the next bytes for a child's standard input; empty at the end.
using InputSource = std::function<std::string_view()>;
// Takes bytes of a child's standard output; false stops the reading.
using OutputSink = std::function<bool(std::string_view)>;

struct ChildRun {
    std::vector<std::string> argv;
    InputSource input;            // none: the child reads the terminal
    OutputSink output;            // none: the child writes to the terminal
    bool capture_errors = false;  // standard error into errors
    bool pause = false;           // "[End]" and a key before the screen comes back

    // How it went.
    bool started = false;
    std::string failure;  // why it did not start
    int wait_status = 0;
    bool output_refused = false;  // the sink stopped the reading
    std::string errors;
};

// Ignores a signal for the time the object lives, and puts back what was there.
class SignalIgnored {
public:
    explicit SignalIgnored(int sig) : sig_(sig) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(sig_, &ignore, &before_);
    }
    ~SignalIgnored() { sigaction(sig_, &before_, nullptr); }
    SignalIgnored(const SignalIgnored&) = delete;
    SignalIgnored& operator=(const SignalIgnored&) = delete;

private:
    int sig_;
    struct sigaction before_ {};
};

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end.adopt(ends[0]);
    write_end.adopt(ends[1]);
    return true;
}

void set_nonblocking(const Fd& fd) {
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Moves bytes between the editor and a running child until the child has
// ended and its output pipes are empty. A descendant that keeps a pipe open
// after the child ended does not keep the editor waiting.
void pump(ChildRun& run, pid_t pid, Fd& to_child, Fd& from_child, Fd& errors_from_child) {
    std::string_view pending;
    std::vector<char> chunk(PIPE_CHUNK);
    bool reaped = false;
    for (;;) {
        if (!reaped) {
            pid_t done = waitpid(pid, &run.wait_status, WNOHANG);
            if (done == pid) {
                reaped = true;
                // Whatever it did not read is of no use to anyone.
                to_child.reset();
            }
        }
        if (to_child.open() && pending.empty() && run.input) {
            pending = run.input();
            if (pending.empty()) to_child.reset();
        }
        pollfd fds[3];
        nfds_t count = 0;
        int in_slot = -1, out_slot = -1, err_slot = -1;
        if (to_child.open()) {
            in_slot = static_cast<int>(count);
            fds[count++] = {to_child.get(), POLLOUT, 0};
        }
        if (from_child.open()) {
            out_slot = static_cast<int>(count);
            fds[count++] = {from_child.get(), POLLIN, 0};
        }
        if (errors_from_child.open()) {
            err_slot = static_cast<int>(count);
            fds[count++] = {errors_from_child.get(), POLLIN, 0};
        }
        if (count == 0) break;
        int ready = poll(fds, count, reaped ? 0 : 100);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (reaped) break;
            continue;
        }
        if (in_slot >= 0 && fds[in_slot].revents != 0) {
            ssize_t n = write(to_child.get(), pending.data(), pending.size());
            if (n > 0) {
                pending.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The child stopped reading: the rest is not wanted.
                to_child.reset();
            }
        }
        if (out_slot >= 0 && fds[out_slot].revents != 0) {
            ssize_t n = read(from_child.get(), chunk.data(), chunk.size());
            if (n > 0) {
                if (!run.output(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) {
                    run.output_refused = true;
                    from_child.reset();
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                from_child.reset();
            }
        }
        if (err_slot >= 0 && fds[err_slot].revents != 0) {
            ssize_t n = read(errors_from_child.get(), chunk.data(), chunk.size());
            if (n > 0) {
                std::size_t room = ERRORS_KEPT - std::min(ERRORS_KEPT, run.errors.size());
                run.errors.append(chunk.data(), std::min(room, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                errors_from_child.reset();
            }
        }
    }
    to_child.reset();
    from_child.reset();
    errors_from_child.reset();
    while (!reaped) {
        pid_t done = waitpid(pid, &run.wait_status, 0);
        if (done == pid || (done < 0 && errno != EINTR)) reaped = true;
    }
}

// Starts the child with the terminal handed over and waits for it.
void run_child(ChildRun& run) {
    Fd child_in, to_child, from_child, child_out, errors_from_child, child_errors;
    if ((run.input && !make_pipe(child_in, to_child)) ||
        (run.output && !make_pipe(from_child, child_out)) ||
        (run.capture_errors && !make_pipe(errors_from_child, child_errors))) {
        run.failure = std::strerror(errno);
        return;
    }

    SpawnSetup setup;
    if (child_in.open()) posix_spawn_file_actions_adddup2(&setup.actions, child_in.get(), 0);
    if (child_out.open()) posix_spawn_file_actions_adddup2(&setup.actions, child_out.get(), 1);
    if (child_errors.open())
        posix_spawn_file_actions_adddup2(&setup.actions, child_errors.get(), 2);
    // The child gets the signals the editor ignores (while it waits, or for
    // good, like SIGXFSZ), and the stop signals, with their ordinary actions.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ})
        sigaddset(&defaults, sig);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &no_mask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (std::string& arg : run.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Keys that interrupt are the child's; a reader that goes away early is
    // no reason for the editor to die.
    SignalIgnored interrupt(SIGINT), quit(SIGQUIT), broken_pipe(SIGPIPE);
    Handover h = give_terminal_away();
    pid_t pid = -1;
    int spawned =
        posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    child_in.reset();
    child_out.reset();
    child_errors.reset();
    if (spawned == 0) {
        run.started = true;
        if (to_child.open()) set_nonblocking(to_child);
        if (from_child.open()) set_nonblocking(from_child);
        if (errors_from_child.open()) set_nonblocking(errors_from_child);
        pump(run, pid, to_child, from_child, errors_from_child);
    } else {
        run.failure = std::strerror(spawned);
    }
    if (run.pause && run.started) wait_for_key(h);
    take_terminal_back(h);
}

bool succeeded(const ChildRun& run) {
    return run.started && WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0 &&
           !run.output_refused;
}

// The first line of what the child wrote to standard error, without its end.
std::string first_error_line(const ChildRun& run) {
    std::string line = run.errors.substr(0, run.errors.find_first_of("\r\n"));
    return line.substr(0, 160);
}

// Why a child did not succeed, for the message line.
std::string failure_reason(const ChildRun& run) {
    if (!run.started) return "cannot run " + run.argv[0] + ": " + run.failure;
    if (run.output_refused) return "out of memory";
    std::string line = first_error_line(run);
    if (!line.empty()) return line;
    if (WIFSIGNALED(run.wait_status)) {
        int sig = WTERMSIG(run.wait_status);
        if (sig == SIGINT) return "interrupted";
        return std::string("killed by signal ") + std::to_string(sig);
    }
    if (WIFEXITED(run.wait_status))
        return "exit status " + std::to_string(WEXITSTATUS(run.wait_status));
    return "";
}

void show_failure(const ChildRun& run) {
    std::string reason = failure_reason(run);
    if (reason.empty())
        message("[Execution failed]");
    else
        message("[Execution failed: %s]", reason);
}

std::vector<std::string> shell_argv(std::string_view command) {
    return {"/bin/sh", "-c", std::string(command)};
}

// ---- Lines from a child ----

// Cuts a child's output into lines as it comes, with the rules the file
// layer reads files by: a line ends at a line feed, a carriage return, or
// both together. The lines are made but not yet linked into any buffer.
class LineCollector {
public:
    ~LineCollector() {
        for (TextLine* line : lines_) line_release(line);
    }
    LineCollector() = default;
    LineCollector(const LineCollector&) = delete;
    LineCollector& operator=(const LineCollector&) = delete;

    bool take(std::string_view bytes) {
        while (!bytes.empty()) {
            // The line feed of a carriage return and line feed split between reads.
            if (after_cr_ && bytes.front() == '\n') bytes.remove_prefix(1);
            after_cr_ = false;
            std::size_t end = bytes.find_first_of("\r\n");
            partial_.append(bytes.substr(0, end));
            if (end == std::string_view::npos) break;
            if (!finish_line()) return false;
            bool cr = bytes[end] == '\r';
            bytes.remove_prefix(end + 1);
            if (cr) {
                if (bytes.empty())
                    after_cr_ = true;
                else if (bytes.front() == '\n')
                    bytes.remove_prefix(1);
            }
        }
        return true;
    }
    // A last line without a line end is a line too.
    bool finish() { return partial_.empty() || finish_line(); }

    std::vector<TextLine*>& lines() { return lines_; }
    std::int64_t characters() const { return characters_; }

private:
    bool finish_line() {
        TextLine* line = line_alloc_text(partial_);
        if (line == nullptr) return false;
        lines_.push_back(line);
        characters_ += static_cast<std::int64_t>(partial_.size()) + 1;
        partial_.clear();
        return true;
    }

    std::vector<TextLine*> lines_;
    std::string partial_;
    bool after_cr_ = false;
    std::int64_t characters_ = 0;
};

// Feeds a buffer's lines to a child, each with the terminator the buffer is
// written to its file with.
class BufferSource {
public:
    explicit BufferSource(Buffer* b)
        : buffer_(b), line_(b->first_line()), terminator_(line_terminator_for(b)) {}

    std::string_view next() {
        chunk_.clear();
        while (line_ != buffer_->header && chunk_.size() < PIPE_CHUNK) {
            chunk_.append(line_->text(), static_cast<std::size_t>(line_->used));
            chunk_.append(terminator_);
            line_ = line_->next;
        }
        return chunk_;
    }

private:
    Buffer* buffer_;
    TextLine* line_;
    std::string terminator_;
    std::string chunk_;
};

// Replaces the current buffer's text with the lines, as one change that undo
// takes back: the new lines go in before the old text, with one record, and
// the old text goes through the primitives, which record it for undo.
int replace_buffer_text(LineCollector& collected) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    TextLine* old_first = b->first_line();
    std::int64_t old_characters = 0;
    for (TextLine* lp = old_first; lp != b->header; lp = lp->next)
        old_characters += static_cast<std::int64_t>(lp->used) + 1;

    undo_record_at(UNDO_CPOS, 0, {}, line_number(b, w->point_line), w->point_offset);
    int status = insert_lines(old_first, collected.lines());
    if (status != TRUE) return status;
    mark_changed(REDRAW_ALL);

    // Deleting from the start of each old line onwards joins only emptied
    // lines, so no line grows on the way.
    w->point_line = old_first;
    w->point_offset = 0;
    while (old_characters > 0 && status == TRUE) {
        std::int32_t step =
            static_cast<std::int32_t>(std::min<std::int64_t>(old_characters, INT32_MAX));
        status = delete_chars(step, false);
        old_characters -= step;
    }

    w->point_line = b->first_line();
    w->point_offset = 0;
    w->top_line = b->first_line();
    for_each_window([b](Window* other) {
        if (other->buffer == b) other->flags |= REDRAW_ALL | REDRAW_MODELINE;
    });
    b->flags |= BUF_CHANGED;
    return status;
}

bool shown_on_current_screen(const Buffer* b) {
    for (Window* w = window_list; w != nullptr; w = w->next)
        if (w->buffer == b) return true;
    return false;
}

std::string lines_summary(const char* done, std::size_t count) {
    return std::string("[") + done + " " + std::to_string(count) +
           (count == 1 ? " line]" : " lines]");
}

// The shell an interactive session runs: $SHELL when it names a program that
// can be run, else /bin/sh.
std::string interactive_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell != nullptr && shell[0] == '/' && access(shell, X_OK) == 0) return shell;
    return "/bin/sh";
}

}  // namespace

int run_shell_command(std::string_view command) {
    ChildRun run;
    run.argv = shell_argv(command);
    run_child(run);
    if (!run.started) message("[Execution failed: %s]", failure_reason(run));
    return succeeded(run) ? TRUE : FALSE;
}

void resume_after_stop() {
    Handover h;
    h.line_was_raw = true;
    h.was_foreground = false;
    if (term != nullptr) h.geometry = geometry_of(*term);
    take_terminal_back(h);
}

int i_shell(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    ChildRun run;
    run.argv = {interactive_shell()};
    run_child(run);
    if (!run.started) message("[Execution failed: %s]", failure_reason(run));
    return succeeded(run) ? TRUE : FALSE;
}

int shell_command(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string command;
    int status = ask_reply("!", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;
    ChildRun run;
    run.argv = shell_argv(command);
    run.pause = !from_command_line;
    run_child(run);
    if (!run.started) message("[Execution failed: %s]", failure_reason(run));
    return succeeded(run) ? TRUE : FALSE;
}

int execute_program(int f, int n) { return shell_command(f, n); }

int pipe_command(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    std::string command;
    int status = ask_reply("@", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;

    if (Buffer* old = find_buffer(COMMAND_BUFFER, false, 0); old != nullptr) {
        if (shown_on_current_screen(old)) delete_other_windows(FALSE, 1);
        // Run again from its own window: that window shows another buffer
        // while the old output goes.
        if (current_window->buffer == old) {
            if (Buffer* other = next_visible_buffer(); other != nullptr) switch_buffer(other);
        }
        if (destroy_buffer(old) != TRUE) return FALSE;
    }

    LineCollector collected;
    ChildRun run;
    run.argv = shell_argv(command);
    run.output = [&collected](std::string_view bytes) { return collected.take(bytes); };
    run.capture_errors = true;
    run_child(run);
    if (run.started && !run.output_refused && !collected.finish()) run.output_refused = true;

    // A command that ran and wrote something is shown even when it failed:
    // its output is often the reason.
    bool ran = run.started && WIFEXITED(run.wait_status) && !run.output_refused;
    bool show = ran && (succeeded(run) || !collected.lines().empty());
    if (!show) {
        show_failure(run);
        return FALSE;
    }

    if (split_current_window(FALSE, 1) != TRUE) return FALSE;
    Buffer* b = find_buffer(COMMAND_BUFFER, true, 0);
    if (b == nullptr) {
        message("Cannot create buffer");
        return FALSE;
    }
    std::size_t count = collected.lines().size();
    append_lines(b, collected.lines());
    b->point_line = b->first_line();
    b->point_offset = 0;
    switch_buffer(b);
    b->modes |= MODE_VIEW;
    redraw_mode_lines();
    if (!succeeded(run)) {
        show_failure(run);
        return FALSE;
    }
    message("%s", lines_summary("Read", count));
    return TRUE;
}

int filter_buffer(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    std::string command;
    int status = ask_reply("#", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;

    Buffer* b = current_buffer;
    BufferSource source(b);
    LineCollector collected;
    ChildRun run;
    run.argv = shell_argv(command);
    run.input = [&source] { return source.next(); };
    run.output = [&collected](std::string_view bytes) { return collected.take(bytes); };
    run.capture_errors = true;
    run_child(run);
    if (run.started && !run.output_refused && !collected.finish()) run.output_refused = true;
    if (!succeeded(run)) {
        show_failure(run);
        return FALSE;
    }

    std::size_t count = collected.lines().size();
    if (replace_buffer_text(collected) != TRUE) return FALSE;
    if (count == 0)
        message("[The filter wrote nothing: undo brings the text back]");
    else
        message("%s", lines_summary("Filtered into", count));
    return TRUE;
}

namespace {

// The region's text as a child reads it: each line break written with the
// terminator the buffer's file uses.
std::string region_for_child(const Region& region) {
    Buffer* b = current_buffer;
    const std::string_view terminator = line_terminator_for(b);
    std::string text;
    TextLine* lp = region.start_line;
    std::int32_t offset = region.start_offset;
    for (std::int64_t left = region.size; left > 0 && lp != b->header;) {
        if (offset == lp->used) {
            text.append(terminator);
            lp = lp->next;
            offset = 0;
            --left;
        } else {
            auto k = static_cast<std::int32_t>(std::min<std::int64_t>(left, lp->used - offset));
            text.append(lp->text() + offset, static_cast<std::size_t>(k));
            offset += k;
            left -= k;
        }
    }
    return text;
}

// A child's output as text to insert: every line end (a line feed, a
// carriage return, or both together) becomes a line break.
std::string output_as_text(std::string_view output) {
    std::string text;
    text.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') ++i;
        text.push_back(c == '\n' ? '\r' : c);
    }
    return text;
}

}  // namespace

int filter_region(int /*f*/, int /*n*/) {
    if (restricted_mode) return refuse_restricted();
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    Region region;
    int status = get_region(region);
    if (status != TRUE) return status;
    std::string command;
    status = ask_reply("|", command, COMMAND_REPLY_SIZE);
    if (status != TRUE) return status;

    std::string input = region_for_child(region);
    bool fed = false;
    std::string output;
    ChildRun run;
    run.argv = shell_argv(command);
    run.input = [&input, &fed] {
        std::string_view next = fed ? std::string_view() : std::string_view(input);
        fed = true;
        return next;
    };
    run.output = [&output](std::string_view bytes) {
        output.append(bytes);
        return true;
    };
    run.capture_errors = true;
    run_child(run);
    if (!succeeded(run)) {
        show_failure(run);
        return FALSE;
    }

    std::string text = output_as_text(output);
    // A region that stops inside a line keeps the rest of that line on it:
    // the line end a filter adds after its last line is not the region's.
    const bool ends_in_break = !input.empty() && input.back() == '\n';
    if (!ends_in_break && !text.empty() && text.back() == '\r') text.pop_back();

    // The old text goes and the output comes in its place, one change for undo.
    Window* w = current_window;
    Buffer* b = current_buffer;
    undo_record(UNDO_CPOS, 0);
    w->point_line = region.start_line;
    w->point_offset = region.start_offset;
    for (std::int64_t left = region.size; left > 0;) {
        auto step = static_cast<std::int32_t>(std::min<std::int64_t>(left, INT32_MAX));
        if ((status = delete_chars(step, false)) != TRUE) return status;
        left -= step;
    }
    const std::int32_t start_line = line_number(b, w->point_line);
    const std::int32_t start_offset = w->point_offset;
    if (!text.empty() && (status = insert_string(text)) != TRUE) return status;
    // The output is the region now.
    w->mark_line[0] = line_at_number(b, start_line);
    w->mark_offset[0] = start_offset;
    w->flags |= REDRAW_CURSOR;

    std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    if (!text.empty() && text.back() != '\r') ++count;
    if (text.empty())
        message("[The filter wrote nothing: undo brings the text back]");
    else
        message("%s", lines_summary("Filtered into", count));
    return TRUE;
}

int suspend_kelva(int /*f*/, int /*n*/) {
    Handover h;
    if (term != nullptr) {
        h.line_was_raw = raw_mode_active();
        h.geometry = geometry_of(*term);
    }
    journal_flush(false);
    vt_tidy();
    kill(getpid(), SIGTSTP);
    take_terminal_back(h);
    current_window->flags = REDRAW_ALL;
    return FALSE;
}

}  // namespace kelva
