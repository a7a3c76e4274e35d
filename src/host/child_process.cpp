#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "display/message.h"
#include "host/handover.h"

extern char** environ;

namespace kelva {

namespace {

// How much of a child's standard error is kept for the message line.
constexpr std::size_t ERRORS_KEPT = 1024;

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

}  // namespace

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

namespace {

// The first line of what the child wrote to standard error, without its end.
std::string first_error_line(const ChildRun& run) {
    std::string line = run.errors.substr(0, run.errors.find_first_of("\r\n"));
    return line.substr(0, 160);
}

}  // namespace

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

}  // namespace kelva
