// Whole-program runs for the benchmarks: the built editor on a fresh
// pseudo-terminal, timed from its start until it has exited, and reference
// commands timed the same way.
//
// The editor binary is the one built beside the benchmark, or $KELVA_BINARY.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kelva::bench {

using Clock = std::chrono::steady_clock;

struct Outcome {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
    double cpu_seconds = 0;  // the program's own time on the processor, user and system
};

inline Outcome finish(pid_t pid, Clock::time_point start, int master) {
    Outcome out;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        if (master >= 0) {
            // Keep draining what the editor draws, so that it never waits on
            // us; the read fails once the editor has closed the terminal.
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, -1) > 0) {
                char buf[65536];
                if (::read(master, buf, sizeof buf) <= 0) master = -1;
            }
        }
        pid_t done = ::wait4(pid, &status, master >= 0 ? WNOHANG : 0, &usage);
        if (done == pid) break;
        if (done < 0) return out;
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.peak_mb = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
    out.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// A command with its output thrown away.
inline Outcome run_command(const std::vector<std::string>& argv) {
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return finish(pid, start, -1);
}

inline std::string editor_binary() {
    if (const char* path = std::getenv("KELVA_BINARY")) return path;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelva").string();
}

// The processor the editors started are kept on, or -1 for any.
inline int editor_cpu = -1;

// Keeps the benchmark on one processor and the editors it starts on another
// while it stands, for comparisons of runs that differ by a few per cent: a
// run moved between processors, or sharing one with the benchmark, is slower
// by more than that. Nothing is pinned on a machine of one processor.
class PinnedRuns {
public:
    PinnedRuns() {
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        std::vector<int> cpus;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &before_)) cpus.push_back(c);
        if (cpus.size() < 2) return;
        cpu_set_t own;
        CPU_ZERO(&own);
        CPU_SET(cpus[cpus.size() - 2], &own);
        if (::sched_setaffinity(0, sizeof own, &own) != 0) return;
        pinned_ = true;
        editor_cpu = cpus.back();
    }
    ~PinnedRuns() {
        if (!pinned_) return;
        ::sched_setaffinity(0, sizeof before_, &before_);
        editor_cpu = -1;
    }
    PinnedRuns(const PinnedRuns&) = delete;
    PinnedRuns& operator=(const PinnedRuns&) = delete;

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

// A state directory of the benchmarks' own, emptied before every run of the
// editor: no run opens a file where an earlier one left it or finds its
// journal, and the user's own state is never touched. A run that names
// XDG_STATE_HOME in its environment uses that instead.
class BenchState {
public:
    BenchState() {
        char name[] = "/tmp/kelva-bench-state-XXXXXX";
        if (::mkdtemp(name) != nullptr) dir_ = name;
    }
    ~BenchState() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    BenchState(const BenchState&) = delete;
    BenchState& operator=(const BenchState&) = delete;
    const std::string& fresh() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_ + "/kelva", ignored);
        return dir_;
    }

private:
    std::string dir_;
};

inline BenchState& bench_state() {
    static BenchState state;
    return state;
}

// The editor started on a fresh pseudo-terminal of 24 x 80 with TERM set to
// term and each of env set in its environment.
struct EditorOnPty {
    pid_t pid = -1;
    int master = -1;
};

// The same for any program, found on PATH when its name has no slash (a peer
// measured beside the editor).
inline EditorOnPty start_program_on_pty(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::vector<std::pair<std::string, std::string>>& env,
                                        const char* term = "xterm") {
    const std::string& state = bench_state().fresh();
    EditorOnPty e;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return e;
    std::string slave_name = ::ptsname(master);
    winsize size{24, 80, 0, 0};
    ::ioctl(master, TIOCSWINSZ, &size);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int slave = ::open(slave_name.c_str(), O_RDWR);
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
        ::close(master);
        if (editor_cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(editor_cpu, &one);
            ::sched_setaffinity(0, sizeof one, &one);
        }
        ::setenv("TERM", term, 1);
        if (!state.empty()) ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    e.pid = pid;
    e.master = master;
    return e;
}

inline EditorOnPty start_on_pty(const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const char* term = "xterm") {
    static const std::string binary = editor_binary();
    return start_program_on_pty(binary, args, env, term);
}

// Waits until the editor has taken the keyboard over (raw mode), reading what
// it draws meanwhile; false (and the terminal closed) when it ended first.
inline bool wait_for_keyboard(EditorOnPty& e) {
    for (;;) {
        termios modes{};
        if (::tcgetattr(e.master, &modes) == 0 && (modes.c_lflag & ICANON) == 0) return true;
        int status = 0;
        if (::waitpid(e.pid, &status, WNOHANG) == e.pid) {
            ::close(e.master);
            e.master = -1;
            return false;
        }
        pollfd p{e.master, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char buf[4096];
            [[maybe_unused]] ssize_t n = ::read(e.master, buf, sizeof buf);
        }
    }
}

// The editor on a fresh pseudo-terminal of 24 x 80. The keys are sent once it
// has taken the keyboard over (raw mode), as a user would type them.
// Each of env is set in the editor's environment as well.
inline Outcome run_editor(const std::vector<std::string>& args, const std::string& keys,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    auto start = Clock::now();
    EditorOnPty e = start_on_pty(args, env);
    if (e.master < 0 || !wait_for_keyboard(e)) return {};
    const pid_t pid = e.pid;
    const int master = e.master;
    // The keys go in as the terminal takes them, with what the editor draws
    // read meanwhile: a long script written at once would fill both
    // directions of the terminal and leave the two programs waiting on each other.
    std::size_t sent = 0;
    while (sent < keys.size()) {
        pollfd p{master, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, -1) <= 0) break;
        if (p.revents & POLLIN) {
            char buf[65536];
            if (::read(master, buf, sizeof buf) <= 0) break;
        }
        if (p.revents & POLLOUT) {
            ssize_t n = ::write(master, keys.data() + sent,
                                std::min<std::size_t>(keys.size() - sent, 4096));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (p.revents & (POLLHUP | POLLERR)) break;
    }
    Outcome out = finish(pid, start, master);
    ::close(master);
    return out;
}

// The run of median time, so that one run disturbed by the machine's other
// work moves neither the figure nor the reference.
template <typename Fn>
Outcome median_of(int runs, Fn fn) {
    std::vector<Outcome> all;
    for (int i = 0; i < runs; ++i) {
        Outcome o = fn();
        if (!o.ok) return o;
        all.push_back(o);
    }
    std::sort(all.begin(), all.end(),
              [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; });
    return all[all.size() / 2];
}

// A copy that is on disk already, so that the editor's own flush to disk does
// not also pay for writing the copy.
inline void fresh_copy(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    int fd = ::open(to.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
}

}  // namespace kelva::bench
