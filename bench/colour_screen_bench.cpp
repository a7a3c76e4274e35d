// The colours on the screen, as a user meets them: typing into the middle of
// a 1 MB C file (at the end of a line) with and without colours (time and bytes sent per key), the
// end of a 10 MB C file shown beside vim with its syntax on, the first screen
// of a file at its start, and the memory of the colouring state per line.
// Targets: typing at most 1.2 times the time without colours and at most 3
// bytes per key; the end shown in at most 0.3 times vim's time; the first
// screen within 20 ms; at most 16 bytes of state per line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/display.h"
#include "display/syntax_layer.h"
#include "null_terminal.h"
#include "program/init.h"
#include "syntax/buffer_language.h"
#include "text/lines.h"
#include "text/records.h"
#include "whole_program.h"

namespace {

using namespace kelva;
using Clock = std::chrono::steady_clock;

const char* const C_CHUNK = R"(/* A block comment over
 * several lines, with a "string" in it. */
#include <stdio.h>

static int count_words(const char *text, size_t length) {
    int words = 0;  // the words seen so far
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == ' ' && i + 1 < length && text[i + 1] != ' ') words++;
    }
    printf("%d words in \"%s\"\n", words, text);
    return words + 0x1f - 'a';
}
)";

// A C file of about `bytes` in a directory of its own; its path and lines.
struct CFile {
    std::filesystem::path dir;
    std::string path;
    long lines = 0;
    CFile(std::size_t bytes, const char* name) {
        char tmpl[] = "/tmp/kelva-bench-colour-XXXXXX";
        dir = ::mkdtemp(tmpl);
        path = (dir / name).string();
        std::string text;
        while (text.size() < bytes) text += C_CHUNK;
        for (char c : text) lines += c == '\n';
        std::ofstream(path, std::ios::binary) << text;
    }
    ~CFile() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const std::string TYPED = "    total += count_words(line, 80); // one more\r";

struct Typed {
    double seconds = 0;
    std::size_t written = 0;  // bytes drawn while the keys were typed
    bool ok = false;
};

// A program on a fresh pseudo-terminal; each key is sent once the screen has
// been drawn after the one before, as a user types.
Typed type_keys(const std::vector<std::string>& args, int keys, const std::string& leave) {
    const std::string to_line_end = "\x05";
    bench::EditorOnPty e =
        bench::start_on_pty(args, {{"COLORTERM", "truecolor"}}, "xterm-256color");
    Typed out;
    if (e.master < 0 || !bench::wait_for_keyboard(e)) return out;
    char buf[65536];
    // What the first screen draws is not counted.
    for (pollfd p{e.master, POLLIN, 0}; ::poll(&p, 1, 200) > 0;)
        if (::read(e.master, buf, sizeof buf) <= 0) break;
    [[maybe_unused]] ssize_t moved = ::write(e.master, to_line_end.data(), to_line_end.size());
    for (pollfd p{e.master, POLLIN, 0}; ::poll(&p, 1, 200) > 0;)
        if (::read(e.master, buf, sizeof buf) <= 0) break;
    auto start = Clock::now();
    for (int k = 0; k < keys; ++k) {
        // Code typed as code is, a line at a time.
        if (::write(e.master, &TYPED[k % TYPED.size()], 1) != 1) return out;
        pollfd p{e.master, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::read(e.master, buf, sizeof buf);
        if (n > 0) out.written += static_cast<std::size_t>(n);
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    [[maybe_unused]] ssize_t w = ::write(e.master, leave.data(), leave.size());
    bench::Outcome done = bench::finish(e.pid, start, e.master);
    ::close(e.master);
    out.ok = done.ok;
    return out;
}

void BM_TypingIntoAColouredFile(benchmark::State& state) {
    CFile coloured(1 << 20, "typed.c");
    CFile plain(1 << 20, "typed.txt");  // the same text, in no language
    const std::string middle = "-g" + std::to_string(coloured.lines / 2);
    constexpr int KEYS = 2000;
    bench::PinnedRuns pinned;
    for (auto _ : state) {
        // The fastest of a few runs each, alternating: a run is at the mercy
        // of the scheduler for every key.
        Typed with, without;
        for (int run = 0; run < 5; ++run) {
            Typed a = type_keys({middle, coloured.path}, KEYS, "\x18\x03y");
            Typed b = type_keys({middle, plain.path}, KEYS, "\x18\x03y");
            if (!a.ok || !b.ok) {
                state.SkipWithError("the editor did not run");
                return;
            }
            if (run == 0 || a.seconds < with.seconds) with = a;
            if (run == 0 || b.seconds < without.seconds) without = b;
        }
        state.counters["ratio_target_1.2"] = with.seconds / without.seconds;
        state.counters["bytes_per_key_target_3"] = static_cast<double>(with.written) / KEYS;
        state.counters["bytes_per_key_plain"] = static_cast<double>(without.written) / KEYS;
        state.counters["ms_coloured"] = with.seconds * 1e3;
        state.counters["ms_plain"] = without.seconds * 1e3;
    }
}
BENCHMARK(BM_TypingIntoAColouredFile)->Iterations(1)->Unit(benchmark::kSecond);

// A program on a fresh pseudo-terminal, timed from its start to its exit.
bench::Outcome run_on_pty(const std::string& program, const std::vector<std::string>& args,
                          const std::string& keys) {
    auto start = Clock::now();
    bench::EditorOnPty e =
        bench::start_program_on_pty(program, args, {{"COLORTERM", "truecolor"}}, "xterm-256color");
    if (e.pid < 0) return {};
    const pid_t pid = e.pid;
    const int master = e.master;
    if (!keys.empty()) {
        if (!bench::wait_for_keyboard(e)) return {};
        [[maybe_unused]] ssize_t w = ::write(master, keys.data(), keys.size());
    }
    bench::Outcome out = bench::finish(pid, start, master);
    ::close(master);
    return out;
}

void BM_EndOfATenMegabyteFileBesideVim(benchmark::State& state) {
    CFile file(10 << 20, "big.c");
    const std::string end = "-g" + std::to_string(file.lines);
    bench::PinnedRuns pinned;
    for (auto _ : state) {
        bench::Outcome ours = bench::median_of(5, [&] {
            return run_on_pty(bench::editor_binary(), {end, file.path}, "\x18\x03");
        });
        bench::Outcome vim = bench::median_of(5, [&] {
            return run_on_pty("vim",
                              {"-u", "NONE", "-i", "NONE", "-n", "-c", "syntax on", "-c", "$", "-c",
                               "redraw", "-c", "qa!", file.path},
                              "");
        });
        if (!ours.ok || !vim.ok) {
            state.SkipWithError("kelva or vim did not run (apt-get install vim)");
            return;
        }
        state.counters["ratio_target_0.3"] = ours.seconds / vim.seconds;
        state.counters["ms_kelva"] = ours.seconds * 1e3;
        state.counters["ms_vim"] = vim.seconds * 1e3;
    }
}
BENCHMARK(BM_EndOfATenMegabyteFileBesideVim)->Iterations(1)->Unit(benchmark::kSecond);

// In process: a buffer of the text, coloured from the shipped definitions.
struct ColouredBuffer {
    NullTerminal terminal;
    explicit ColouredBuffer(const std::string& path) {
        term = &terminal;
        init_editor("main");
        vt_init();
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) append_line(current_buffer, line);
        current_buffer->file_name = path;
        current_window->top_line = current_buffer->first_line();
        current_window->point_line = current_buffer->first_line();
        current_window->point_offset = 0;
    }
};

void BM_FirstScreenAndStatePerLine(benchmark::State& state) {
    CFile file(10 << 20, "first.c");
    ColouredBuffer b(file.path);
    double first_ms = 0;
    for (auto _ : state) {
        // Everything read afresh: the definitions, the scheme and the states.
        set_language_directories({});
        install_syntax_colouring();
        detect_buffer_language(current_buffer);
        redraw_all_windows();
        auto start = Clock::now();
        update(true);
        first_ms = std::chrono::duration<double>(Clock::now() - start).count() * 1e3;
    }
    while (colour_between_keys(SYNTAX_REDISPLAY_BUDGET, nullptr) && syntax_work_pending()) {
    }
    state.counters["first_screen_ms_target_20"] = first_ms;
    current_window->top_line = current_buffer->last_line();
    redraw_all_windows();
    update(true);
    while (syntax_work_pending()) colour_between_keys(SYNTAX_REDISPLAY_BUDGET, nullptr);
    state.counters["state_bytes_per_line_target_16"] =
        static_cast<double>(syntax_bytes_per_line(current_buffer));
}
BENCHMARK(BM_FirstScreenAndStatePerLine)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
