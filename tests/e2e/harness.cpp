#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef KELVA_BINARY
#error "KELVA_BINARY must name the program under test"
#endif

extern char** environ;

namespace kelva::e2e {

// A file's whole text; nothing when it cannot be read (a process of
// /proc that went meanwhile, for one), never an exception.
std::optional<std::string> slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

using Clock = std::chrono::steady_clock;

std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == 27) {
            out += "\\e";
        } else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The flags and settings raw mode changes, with their names for reports.
struct ModeFlag {
    const char* name;
    tcflag_t termios::*field;
    tcflag_t bit;
};
constexpr ModeFlag kRawModeFlags[] = {
    {"INLCR", &termios::c_iflag, INLCR}, {"IGNCR", &termios::c_iflag, IGNCR},
    {"ICRNL", &termios::c_iflag, ICRNL}, {"IXON", &termios::c_iflag, IXON},
    {"IXOFF", &termios::c_iflag, IXOFF}, {"IXANY", &termios::c_iflag, IXANY},
    {"ISIG", &termios::c_lflag, ISIG},   {"ICANON", &termios::c_lflag, ICANON},
    {"ECHO", &termios::c_lflag, ECHO},   {"IEXTEN", &termios::c_lflag, IEXTEN},
};

}  // namespace

std::string keys(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size()) {
            bytes += static_cast<char>(text[++i] ^ 0x40);
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

void PrintTo(const ExitStatus& status, std::ostream* os) {
    if (status.signaled) {
        *os << "killed by signal " << status.value << " (" << strsignal(status.value) << ")";
    } else {
        *os << "exit status " << status.value;
    }
}

void PrintTo(const CursorPos& pos, std::ostream* os) {
    *os << "(row " << pos.row << ", col " << pos.col << ")";
}

Session::Session() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelva-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
        return;
    }
    root_ = pattern;
    home_ = root_ / "home";
    cwd_ = root_ / "work";
    std::filesystem::create_directory(home_);
    std::filesystem::create_directory(cwd_);
}

namespace {

// The shell-like parent of a job_control session, already on the terminal:
// starts the program in a process group of its own in the foreground, tells
// the harness its pid, and then does what a shell does for a job. It never
// returns.
[[noreturn]] void run_as_job(std::vector<char*>& argv, std::vector<char*>& envp, int report_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
        signal(sig, SIG_DFL);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The parent hands the terminal around while it is not in the foreground.
    signal(SIGTTOU, SIG_IGN);
    sigset_t resume;
    sigemptyset(&resume);
    sigaddset(&resume, SIGUSR1);
    sigprocmask(SIG_BLOCK, &resume, nullptr);

    pid_t job = fork();
    if (job < 0) _exit(126);
    if (job == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTTOU, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(job, job);
    [[maybe_unused]] ssize_t n = write(report_fd, &job, sizeof job);
    close(report_fd);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) < 0) {
            if (errno == EINTR) continue;
            _exit(126);
        }
        if (WIFSTOPPED(status)) {
            tcsetpgrp(0, getpgrp());
            int sig = 0;
            sigwait(&resume, &sig);
            tcsetpgrp(0, job);
            ::kill(-job, SIGCONT);
            continue;
        }
        if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(128 + WTERMSIG(status));
    }
}

}  // namespace

Session::~Session() {
    if (pid_ > 0 && !exit_) {
        ::kill(pid_, SIGKILL);
        if (job_parent_ > 0) ::kill(job_parent_, SIGKILL);
        reap(0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (vt_ != nullptr) vterm_free(vt_);
    if (!root_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

testing::AssertionResult Session::install_terminfo(std::string_view source) {
    const std::filesystem::path file = root_ / "entry.ti";
    const std::filesystem::path log = root_ / "tic.log";
    const std::filesystem::path dir = home_ / ".terminfo";
    std::ofstream(file, std::ios::binary) << source;
    std::filesystem::create_directories(dir);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string dir_text = dir.string(), file_text = file.string();
    char* argv[] = {const_cast<char*>("tic"), const_cast<char*>("-o"), dir_text.data(),
                    file_text.data(), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "tic", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return testing::AssertionFailure() << "cannot run tic: " << std::strerror(rc);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return testing::AssertionFailure() << "tic failed:\n" << slurp(log).value_or("");
    terminfo_ = dir.string();
    return testing::AssertionSuccess();
}

testing::AssertionResult Session::start(const Launch& launch) {
    if (pid_ > 0) return testing::AssertionFailure() << "the session has already started";
    if (root_.empty()) return testing::AssertionFailure() << "no temporary directory";

    vt_ = vterm_new(launch.rows, launch.cols);
    vterm_set_utf8(vt_, launch.utf8 ? 1 : 0);
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* self) {
            static_cast<Session*>(self)->answers_.append(s, len);
        },
        this);
    vscreen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.bell = [](void* self) {
            ++static_cast<Session*>(self)->bells_;
            return 1;
        };
        c.settermprop = [](VTermProp prop, VTermValue* val, void* self) {
            auto* session = static_cast<Session*>(self);
            if (prop == VTERM_PROP_ALTSCREEN) session->altscreen_ = val->boolean != 0;
            if (prop == VTERM_PROP_MOUSE) session->mouse_mode_ = val->number;
            return 1;
        };
        return c;
    }();
    vterm_screen_set_callbacks(vscreen_, &callbacks, this);
    vterm_screen_enable_altscreen(vscreen_, 1);
    vterm_screen_reset(vscreen_, 1);
    if (!preloaded_.empty()) vterm_input_write(vt_, preloaded_.data(), preloaded_.size());

    winsize size{};
    if (launch.report_size) {
        size.ws_row = static_cast<unsigned short>(launch.rows);
        size.ws_col = static_cast<unsigned short>(launch.cols);
    }
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        return testing::AssertionFailure() << "openpty: " << std::strerror(errno);
    tcgetattr(slave_, &initial_modes_);

    // Everything the child needs is built before the fork.
    std::vector<std::string> args{launch.program.value_or(KELVA_BINARY)};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env;
    const char* path = std::getenv("PATH");
    env.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
    env.push_back("HOME=" + home_.string());
    if (launch.term) env.push_back("TERM=" + *launch.term);
    if (launch.lines) env.push_back("LINES=" + *launch.lines);
    if (launch.columns) env.push_back("COLUMNS=" + *launch.columns);
    if (terminfo_) env.push_back("TERMINFO=" + *terminfo_);
    if (launch.utf8) env.push_back("LC_ALL=C.UTF-8");
    env.insert(env.end(), launch.env.begin(), launch.env.end());
    // A sanitizer build of the program reports the way the test run asks.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = cwd_.string();
    const std::optional<long> file_size_limit = launch.file_size_limit;

    const bool job_control = launch.job_control;
    int job_pipe[2] = {-1, -1};
    if (job_control && pipe(job_pipe) != 0)
        return testing::AssertionFailure() << "pipe: " << std::strerror(errno);

    pid_ = fork();
    if (pid_ < 0) return testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (pid_ == 0 && job_control) {
        close(master_);
        close(job_pipe[0]);
        if (login_tty(slave_) != 0 || chdir(dir.c_str()) != 0) _exit(126);
        run_as_job(argv, envp, job_pipe[1]);
    }
    if (pid_ == 0) {
        // The test run may have blocked or ignored signals; an exec keeps both.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
            signal(sig, SIG_DFL);
        // A signal test's core dump would only cost time.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (file_size_limit) {
            rlimit limit{static_cast<rlim_t>(*file_size_limit),
                         static_cast<rlim_t>(*file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        close(master_);
        if (login_tty(slave_) != 0 || chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        const char failed[] = "e2e harness: cannot run the program\n";
        [[maybe_unused]] ssize_t ignored = write(2, failed, sizeof failed - 1);
        _exit(127);
    }
    if (job_control) {
        close(job_pipe[1]);
        pid_t job = -1;
        ssize_t n = read(job_pipe[0], &job, sizeof job);
        close(job_pipe[0]);
        job_parent_ = pid_;
        if (n != static_cast<ssize_t>(sizeof job) || job <= 0)
            return testing::AssertionFailure() << "the job did not start";
        pid_ = job;
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return testing::AssertionSuccess();
}

testing::AssertionResult Session::wait_stopped() {
    if (job_parent_ <= 0) return testing::AssertionFailure() << "not a job_control session";
    const auto end = Clock::now() + deadline_;
    for (;;) {
        drain();
        // The parent has the terminal once the job is stopped and no longer
        // the terminal's foreground.
        std::string text = slurp("/proc/" + std::to_string(pid_) + "/stat").value_or("");
        std::size_t close_paren = text.rfind(')');
        bool stopped = close_paren != std::string::npos && close_paren + 2 < text.size() &&
                       text[close_paren + 2] == 'T';
        if (stopped && tcgetpgrp(master_) == job_parent_) return testing::AssertionSuccess();
        if (Clock::now() >= end)
            return testing::AssertionFailure() << "the program did not stop\n" << describe();
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 5);
    }
}

void Session::continue_job() {
    if (job_parent_ > 0 && running()) ::kill(job_parent_, SIGUSR1);
}

testing::AssertionResult Session::wait_for_file(const std::filesystem::path& path) {
    const std::filesystem::path full = path.is_absolute() ? path : cwd_ / path;
    const auto end = Clock::now() + deadline_;
    for (;;) {
        drain();
        std::error_code ec;
        if (std::filesystem::exists(full, ec)) return testing::AssertionSuccess();
        if (Clock::now() >= end)
            return testing::AssertionFailure() << "no file " << full << " in time\n" << describe();
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 10);
    }
}

testing::AssertionResult Session::wait_for_output(std::string_view text, std::size_t from) {
    const auto end = Clock::now() + deadline_;
    for (;;) {
        drain();
        if (output_.size() >= from && output_.find(text, from) != std::string::npos)
            return testing::AssertionSuccess();
        if (Clock::now() >= end)
            return testing::AssertionFailure() << "no such output in time\n" << describe();
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 10);
    }
}

void Session::drain() {
    char buf[4096];
    for (;;) {
        // A non-blocking read first moves what the child has written through
        // the pty, so an empty result means everything written has been seen.
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, static_cast<size_t>(n));
        vterm_input_write(vt_, buf, static_cast<size_t>(n));
    }
    forward_terminal_answers();
}

void Session::forward_terminal_answers() {
    if (answers_.empty()) return;
    std::string bytes;
    bytes.swap(answers_);
    write_master(bytes);
}

long Session::child_rchar() const {
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    std::string key;
    long value;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

void Session::write_master(std::string_view bytes) {
    if (pid_ <= 0 || bytes.empty()) return;
    // The child has read everything sent once its read count reaches this.
    long rchar = child_rchar();
    if (rchar >= 0) read_target_ = std::max(read_target_, rchar) + static_cast<long>(bytes.size());
    const auto end = Clock::now() + deadline_;
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "writing to the terminal: " << std::strerror(errno);
            return;
        }
        if (Clock::now() >= end) {
            ADD_FAILURE() << "the program stopped reading its terminal; " << bytes.size()
                          << " bytes not sent\n"
                          << describe();
            return;
        }
        // The input queue is full: let the child's output flow while it reads.
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 5);
        char buf[4096];
        ssize_t r = read(master_, buf, sizeof buf);
        if (r > 0) {
            output_.append(buf, static_cast<size_t>(r));
            vterm_input_write(vt_, buf, static_cast<size_t>(r));
        }
    }
}

void Session::send(std::string_view bytes) {
    drain();
    write_master(bytes);
}

std::string Session::key_bytes(VTermKey key) {
    if (vt_ == nullptr) return "";
    drain();
    vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
    std::string bytes;
    bytes.swap(answers_);
    return bytes;
}

std::string Session::send_key(VTermKey key) {
    std::string bytes = key_bytes(key);
    write_master(bytes);
    return bytes;
}

std::string Session::key_bytes(VTermKey key, VTermModifier mod) {
    if (vt_ == nullptr) return "";
    drain();
    vterm_keyboard_key(vt_, key, mod);
    std::string bytes;
    bytes.swap(answers_);
    return bytes;
}

std::string Session::paste_bytes(std::string_view text) {
    if (vt_ == nullptr) return "";
    drain();
    vterm_keyboard_start_paste(vt_);
    std::string bytes;
    bytes.swap(answers_);
    bytes += text;
    vterm_keyboard_end_paste(vt_);
    bytes += answers_;
    answers_.clear();
    return bytes;
}

std::string Session::mouse_bytes(int button, bool pressed, int row, int col, VTermModifier mod) {
    if (vt_ == nullptr) return "";
    drain();
    vterm_mouse_move(vt_, row, col, mod);
    vterm_mouse_button(vt_, button, pressed, mod);
    std::string bytes;
    bytes.swap(answers_);
    return bytes;
}

void Session::preload(std::string_view bytes) { preloaded_ += bytes; }

bool Session::reap(int flags) {
    if (pid_ <= 0 || exit_) return exit_.has_value();
    int status = 0;
    pid_t r;
    // A job's parent ends the way the job ended.
    const pid_t child = job_parent_ > 0 ? job_parent_ : pid_;
    do {
        r = waitpid(child, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r != child) return false;
    if (WIFSIGNALED(status)) {
        exit_ = ExitStatus::killed_by(WTERMSIG(status));
    } else {
        exit_ = ExitStatus::exited(WEXITSTATUS(status));
    }
    return true;
}

Session::Idleness Session::idleness() const {
    Idleness now;
    // The order matters. Once the read count shows every byte sent as read,
    // a read the process is blocked in afterwards is a new one, begun after
    // it handled those bytes; looked at the other way round, the process
    // could take the last byte between the looks and still be busy with it.
    now.read_count = child_rchar();
    now.consumed = now.read_count < 0 || now.read_count >= read_target_;
    ioctl(slave_, FIONREAD, &now.unread);
    // "/proc/<pid>/syscall" starts with the number of the system call the
    // process is blocked in and its first argument, or says "running".
    // A process on its way out can still show the call it was in, so it must
    // also be asleep ("S" in /proc/<pid>/stat, after the parenthesised name).
    const std::string proc = "/proc/" + std::to_string(pid_);
    const std::string stat = slurp(proc + "/stat").value_or("");
    const size_t name_end = stat.rfind(')');
    const bool asleep =
        name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] == 'S';
    // The editor waits for a key in ppoll on the terminal alone with no
    // time limit (one descriptor, a null timeout), then reads it; other
    // programs may wait in read(0) itself.
    std::ifstream in(proc + "/syscall");
    std::string nr, arg, count, timeout;
    if (asleep && in >> nr >> arg && nr != "running") {
        const long call = std::strtol(nr.c_str(), nullptr, 10);
        if (call == SYS_read) {
            now.reading_terminal = std::strtoul(arg.c_str(), nullptr, 16) == 0;
        } else if (call == SYS_ppoll && in >> count >> timeout) {
            const bool one = std::strtoul(count.c_str(), nullptr, 16) == 1;
            const bool limited = std::strtoul(timeout.c_str(), nullptr, 16) != 0;
            now.reading_terminal = one && !limited;
            now.timed_wait = one && limited;
        }
#ifdef SYS_poll
        else if (call == SYS_poll && in >> count >> timeout) {
            // poll's third argument is the time limit itself, -1 for none.
            now.timed_wait = std::strtoul(count.c_str(), nullptr, 16) == 1 &&
                             static_cast<int>(std::strtoul(timeout.c_str(), nullptr, 16)) >= 0;
        }
#endif
    }
    return now;
}

std::string Session::describe(const Idleness& now) const {
    std::ostringstream text;
    text << "(waiting for a key: " << (now.reading_terminal ? "yes" : "no")
         << ", unread input: " << now.unread << " bytes, read " << now.read_count << " of "
         << read_target_ << " bytes counted)\n"
         << describe();
    return text.str();
}

testing::AssertionResult Session::wait_idle() {
    if (pid_ <= 0) return testing::AssertionFailure() << "the program was not started";
    const auto end = Clock::now() + deadline_;
    for (;;) {
        drain();
        if (reap(WNOHANG)) {
            drain();
            return testing::AssertionFailure()
                   << "the program ended while the test waited for it to read its terminal\n"
                   << describe();
        }
        const Idleness now = idleness();
        if (now.idle()) {
            drain();
            return testing::AssertionSuccess();
        }
        if (Clock::now() >= end) {
            return testing::AssertionFailure()
                   << "the program did not become idle within "
                   << std::chrono::duration_cast<std::chrono::seconds>(deadline_).count() << " s "
                   << describe(now);
        }
        // Wakes at once when output arrives; otherwise looks again shortly.
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 2);
    }
}

testing::AssertionResult Session::wait_sequence_wait() {
    if (pid_ <= 0) return testing::AssertionFailure() << "the program was not started";
    const auto end = Clock::now() + deadline_;
    for (;;) {
        drain();
        if (reap(WNOHANG))
            return testing::AssertionFailure() << "the program ended\n" << describe();
        const Idleness now = idleness();
        if (now.timed_wait && now.unread == 0 && now.consumed) return testing::AssertionSuccess();
        if (now.idle())
            return testing::AssertionFailure()
                   << "the program waits for a key, not for the rest of a sequence\n"
                   << describe(now);
        if (Clock::now() >= end)
            return testing::AssertionFailure()
                   << "the program did not wait for more bytes in time " << describe(now);
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 1);
    }
}

bool Session::settled() {
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 50);
    drain();
    return !reap(WNOHANG) && idleness().idle() && modes().c_cc[VMIN] != 0;
}

testing::AssertionResult Session::wait_exit() {
    if (pid_ <= 0) return testing::AssertionFailure() << "the program was not started";
    const auto end = Clock::now() + deadline_;
    for (;;) {
        drain();
        if (reap(WNOHANG)) {
            drain();
            return testing::AssertionSuccess();
        }
        // Idle in an untimed read, it waits for a key and will not end by
        // itself; looking twice keeps a process that is just dying from
        // being taken for one that waits.
        if (idleness().idle() && modes().c_cc[VMIN] != 0 && settled()) {
            drain();
            return testing::AssertionFailure()
                   << "the program is waiting for keys instead of ending\n"
                   << describe();
        }
        if (Clock::now() >= end) {
            return testing::AssertionFailure()
                   << "the program did not end within "
                   << std::chrono::duration_cast<std::chrono::seconds>(deadline_).count() << " s\n"
                   << describe();
        }
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, 5);
    }
}

void Session::kill(int signal) {
    if (running()) ::kill(pid_, signal);
}

bool Session::signal_pending(int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const unsigned long long bit = 1ULL << (signal - 1);
    while (std::getline(status, line)) {
        if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
        if (std::stoull(line.substr(line.find(':') + 1), nullptr, 16) & bit) return true;
    }
    return false;
}

testing::AssertionResult Session::resize(int rows, int cols) {
    if (pid_ <= 0) return testing::AssertionFailure() << "the session has not started";
    // What was written for the old size is read at the old size.
    drain();
    vterm_set_size(vt_, rows, cols);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0)
        return testing::AssertionFailure() << "TIOCSWINSZ: " << std::strerror(errno);
    // The line signals the change; once the signal has been taken, the
    // program's read has been interrupted and idleness means it has acted.
    const auto end = std::chrono::steady_clock::now() + deadline_;
    while (running() && signal_pending(SIGWINCH)) {
        if (std::chrono::steady_clock::now() > end)
            return testing::AssertionFailure() << "the size change was never taken";
        drain();
        reap(WNOHANG);
    }
    return testing::AssertionSuccess();
}

std::string Session::row(int r) const {
    std::string text;
    if (vt_ == nullptr) return text;
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    if (r < 0 || r >= rows) return text;
    for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &cell);
        append_utf8(text, cell.chars[0] != 0 ? cell.chars[0] : ' ');
        // Combining characters drawn over it, and the second column of a wide one.
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            append_utf8(text, cell.chars[i]);
        if (cell.width == 2) ++c;
    }
    return text;
}

std::string Session::screen() const {
    std::string text;
    if (vt_ == nullptr) return text;
    int rows, cols;
    vterm_get_size(vt_, &rows, &cols);
    for (int r = 0; r < rows; ++r) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d|", r);
        text += label + row(r) + "|\n";
    }
    return text;
}

bool Session::reverse(int r, int c) const {
    if (vt_ == nullptr) return false;
    VTermScreenCell cell{};
    vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &cell);
    return cell.attrs.reverse != 0;
}

bool Session::underline(int r, int c) const {
    if (vt_ == nullptr) return false;
    VTermScreenCell cell{};
    vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &cell);
    return cell.attrs.underline != 0;
}

namespace {

int colour_index(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;  // a colour given as RGB, which the program never sends
}

}  // namespace

int Session::foreground(int r, int c) const {
    if (vt_ == nullptr) return -1;
    VTermScreenCell cell{};
    vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &cell);
    return colour_index(cell.fg, true);
}

int Session::background(int r, int c) const {
    if (vt_ == nullptr) return -1;
    VTermScreenCell cell{};
    vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &cell);
    return colour_index(cell.bg, false);
}

CursorPos Session::cursor() const {
    if (vt_ == nullptr) return {};
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
}

std::string Session::plain_output() const {
    std::string text;
    for (size_t i = 0; i < output_.size(); ++i) {
        if (output_[i] == '\r' && i + 1 < output_.size() && output_[i + 1] == '\n') continue;
        text += output_[i];
    }
    return text;
}

termios Session::modes() const {
    termios t{};
    if (slave_ >= 0) tcgetattr(slave_, &t);
    return t;
}

testing::AssertionResult Session::modes_restored() const {
    const termios now = modes();
    std::string wrong;
    for (const ModeFlag& f : kRawModeFlags) {
        if (((now.*f.field ^ initial_modes_.*f.field) & f.bit) != 0) {
            wrong += std::string(" ") + f.name + ((now.*f.field & f.bit) ? " on" : " off");
        }
    }
    if (now.c_cc[VMIN] != initial_modes_.c_cc[VMIN]) wrong += " VMIN";
    if (now.c_cc[VTIME] != initial_modes_.c_cc[VTIME]) wrong += " VTIME";
    if (wrong.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "terminal modes not restored:" << wrong;
}

testing::AssertionResult Session::modes_raw() const {
    const termios now = modes();
    std::string wrong;
    for (const ModeFlag& f : kRawModeFlags) {
        if ((now.*f.field & f.bit) != 0) wrong += std::string(" ") + f.name;
    }
    if (wrong.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "still on in raw mode:" << wrong;
}

std::optional<std::string> Session::read_file(const std::filesystem::path& path) const {
    return slurp(path.is_absolute() ? path : cwd_ / path);
}

std::vector<std::string> Session::files(const std::filesystem::path& dir) const {
    const std::filesystem::path top = dir.empty() ? cwd_ : dir;
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = std::filesystem::relative(it->path(), top).string();
        if (it->is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Session::describe() const {
    std::ostringstream text;
    if (exit_) {
        text << "the program ended: ";
        PrintTo(*exit_, &text);
        text << "\n";
    }
    text << "screen (cursor at ";
    PrintTo(cursor(), &text);
    text << "):\n" << screen();
    constexpr size_t kTail = 2000;
    const std::string_view out = output_;
    text << "output" << (out.size() > kTail ? " (last bytes)" : "") << ":\n"
         << escaped(out.size() > kTail ? out.substr(out.size() - kTail) : out) << "\n";
    return text.str();
}

void share_state(const Session& from, const Session& to) {
    namespace fs = std::filesystem;
    fs::path source = from.home() / ".local/state/kelva";
    fs::path target = to.home() / ".local/state/kelva";
    fs::create_directories(target.parent_path());
    fs::copy(source, target, fs::copy_options::recursive);
    fs::permissions(target, fs::perms::owner_all);
    for (const auto& e : fs::recursive_directory_iterator(target))
        fs::permissions(e.path(), e.is_directory()
                                      ? fs::perms::owner_all
                                      : fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace kelva::e2e
