// What a user feels when pasting: 10 MB of text (125,000 lines of 79
// characters) pasted into the built editor on a pseudo-terminal, the time
// until the editor has taken it in and left, and the bytes it wrote to the
// terminal meanwhile, beside the same text typed without the paste brackets
// (each character a key of its own, each line end a newline command).
//
// The editor binary is the one built beside this benchmark, or $KELVA_BINARY.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t PASTE_BYTES = 10'000'000;

std::string editor_binary() {
    if (const char* path = std::getenv("KELVA_BINARY")) return path;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelva").string();
}

// The text, with the line ends a terminal sends (carriage returns).
const std::string& text() {
    static const std::string t = [] {
        std::string s;
        std::string line(79, 'x');
        for (int i = 0; s.size() < PASTE_BYTES; ++i) {
            for (std::size_t k = 0; k < line.size(); ++k)
                line[k] = k % 6 == 5 ? ' ' : static_cast<char>('a' + (i + k) % 26);
            s += line;
            s += '\r';
        }
        return s;
    }();
    return t;
}

struct Outcome {
    double seconds = 0;
    std::size_t written = 0;  // bytes the editor wrote to the terminal
    bool ok = false;
};

// The editor on a fresh pseudo-terminal of 24 x 80; once it has taken the
// keyboard over, the keys are sent while everything it draws is read.
Outcome run_editor(const std::string& keys) {
    static const std::string binary = editor_binary();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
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
        ::setenv("TERM", "xterm-256color", 1);
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    Outcome out;
    char buf[65536];
    for (;;) {
        termios modes{};
        if (::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) == 0) break;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ::close(master);
            return {};
        }
        pollfd p{master, POLLIN, 1};
        if (::poll(&p, 1, 1) > 0) [[maybe_unused]]
            ssize_t n = ::read(master, buf, sizeof buf);
    }
    auto start = Clock::now();
    std::size_t sent = 0;
    int status = 0;
    for (;;) {
        pollfd p{master, static_cast<short>(POLLIN | (sent < keys.size() ? POLLOUT : 0)), 0};
        ::poll(&p, 1, 10);
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) out.written += static_cast<std::size_t>(n);
        if (sent < keys.size()) {
            ssize_t w = ::write(master, keys.data() + sent,
                                std::min<std::size_t>(keys.size() - sent, 65536));
            if (w > 0) sent += static_cast<std::size_t>(w);
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && sent == keys.size();
    ::close(master);
    return out;
}

const std::string LEAVE = "\x18\x03y";  // exit-kelva, and yes, the buffer may go

Outcome& typed() {
    static Outcome o = run_editor(text() + LEAVE);
    return o;
}

void BM_PasteTenMegabytes(benchmark::State& state) {
    Outcome pasted;
    for (auto _ : state) {
        pasted = run_editor("\x1b[200~" + text() + "\x1b[201~" + LEAVE);
        if (!pasted.ok) {
            state.SkipWithError("the editor did not take the paste and leave");
            return;
        }
        state.SetIterationTime(pasted.seconds);
    }
    const Outcome& reference = typed();
    if (!reference.ok) {
        state.SkipWithError("the editor did not take the typed text and leave");
        return;
    }
    std::printf(
        "%-40s %9.1f ms, %9zu bytes written  typed: %9.1f ms, %9zu bytes  ratio %5.3f "
        "(target: within 1 s: %s)\n",
        "10 MB bracketed paste", pasted.seconds * 1e3, pasted.written, reference.seconds * 1e3,
        reference.written, pasted.seconds / reference.seconds,
        pasted.seconds <= 1.0 ? "met" : "NOT MET");
    state.counters["written_bytes"] = static_cast<double>(pasted.written);
    state.counters["typed_ms"] = reference.seconds * 1e3;
    state.counters["typed_written_bytes"] = static_cast<double>(reference.written);
}
BENCHMARK(BM_PasteTenMegabytes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
