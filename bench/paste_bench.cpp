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
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "whole_program.h"

namespace {

using kelva::bench::Clock;

constexpr std::size_t PASTE_BYTES = 10'000'000;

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

struct Drawn {
    double seconds = 0;
    std::size_t written = 0;  // bytes the editor wrote to the terminal
    bool ok = false;
};

// The editor on a fresh pseudo-terminal of 24 x 80; once it has taken the
// keyboard over, the keys are sent while everything it draws is read.
Drawn run_editor(const std::string& keys) {
    kelva::bench::EditorOnPty e = kelva::bench::start_on_pty({}, {}, "xterm-256color");
    if (e.master < 0 || !kelva::bench::wait_for_keyboard(e)) return {};
    const pid_t pid = e.pid;
    const int master = e.master;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    Drawn out;
    char buf[65536];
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

Drawn& typed() {
    static Drawn o = run_editor(text() + LEAVE);
    return o;
}

void BM_PasteTenMegabytes(benchmark::State& state) {
    Drawn pasted;
    for (auto _ : state) {
        pasted = run_editor("\x1b[200~" + text() + "\x1b[201~" + LEAVE);
        if (!pasted.ok) {
            state.SkipWithError("the editor did not take the paste and leave");
            return;
        }
        state.SetIterationTime(pasted.seconds);
    }
    const Drawn& reference = typed();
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
