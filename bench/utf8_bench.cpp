// What the UTF-8 mode costs: each figure on text that is 30 % non-ASCII
// characters (2-, 3- and 4-byte ones, combining marks, wide ones) beside the
// same on ASCII text of the same size, both with the mode on.
//
// - The whole program started in a UTF-8 locale on a 100 MB file, sent to
//   its end and made to quit (as the file benchmark does), timed to its exit.
// - Typing 2,000 characters into the middle of a 20,000-byte line, with the
//   redisplay after every key as a user would see it.
//
// The editor binary is the one built beside this benchmark, or $KELVA_BINARY.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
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
#include <fstream>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "display/display.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/utf8.h"
#include "whole_program.h"

namespace {

using namespace kelva;
using Clock = std::chrono::steady_clock;

constexpr double TARGET = 1.3;

// Text of about `bytes` bytes in lines of about `line` bytes, where three
// characters in ten are not ASCII; or all ASCII.
std::string sample_text(std::size_t bytes, std::size_t line, bool non_ascii) {
    static const char* const others[] = {"\xC3\xA9",     "\xC3\xAF",         "\xE6\x97\xA5",
                                         "\xE8\xAA\x9E", "\xF0\x9F\x99\x82", "e\xCC\x81",
                                         "\xCE\xB1",     "\xD0\x96"};
    static const char words[] = "the quick brown fox jumps over the lazy dog and on ";
    std::string text;
    text.reserve(bytes + line);
    std::size_t in_line = 0;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (non_ascii && i % 10 < 3 && words[i % (sizeof words - 1)] != ' ') {
            const char* c = others[(i / 10) % (sizeof others / sizeof *others)];
            text += c;
            in_line += std::char_traits<char>::length(c);
        } else {
            text += words[i % (sizeof words - 1)];
            ++in_line;
        }
        if (line > 0 && in_line >= line) {
            text += '\n';
            in_line = 0;
        }
    }
    return text;
}

void report(const char* what, double value, double reference) {
    double ratio = value / reference;
    std::printf("%-52s %9.1f ms  ASCII %9.1f ms  ratio %5.2f (target: at most %.1f) %s\n", what,
                value * 1e3, reference * 1e3, ratio, TARGET, ratio <= TARGET ? "met" : "NOT MET");
}

void BM_WholeProgramOnNonAsciiFile(benchmark::State& state) {
    char name[] = "/tmp/kelva-utf8-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(name);
    const std::string ascii = (dir / "ascii.txt").string();
    const std::string mixed = (dir / "mixed.txt").string();
    // The ASCII file is the other with each byte past ASCII made a letter: the
    // same lines of the same lengths, so that only the characters differ.
    std::string text = sample_text(100'000'000, 49, true);
    std::ofstream(mixed, std::ios::binary) << text;
    for (char& c : text)
        if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
    std::ofstream(ascii, std::ios::binary) << text;
    text.clear();
    text.shrink_to_fit();
    const std::string keys = "\x1b>\x18\x03";  // the end of the file, then quit
    for (auto _ : state) {
        // The editor in a UTF-8 locale, as a user of such text runs it.
        const std::vector<std::pair<std::string, std::string>> locale{{"LC_ALL", "C.UTF-8"}};
        bench::Outcome plain =
            bench::median_of(5, [&] { return bench::run_editor({ascii}, keys, locale); });
        bench::Outcome other =
            bench::median_of(5, [&] { return bench::run_editor({mixed}, keys, locale); });
        if (!plain.ok || !other.ok) {
            state.SkipWithError("a run failed: is the editor built beside the benchmark?");
            break;
        }
        state.SetIterationTime(other.seconds);
        std::printf("\n");
        report("start, load 100 MB (30 % non-ASCII), go to the end, quit", other.seconds,
               plain.seconds);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeProgramOnNonAsciiFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

NullTerminal null_terminal;

// Seconds to type 2,000 characters into the middle of one long line, the
// screen brought up to date after each.
double typing_seconds(const std::string& line) {
    shutdown_editor();
    start_editor(null_terminal);
    set_utf8_mode(true);
    append_line(current_buffer, line);
    current_window->point_line = current_buffer->first_line();
    // The middle, on a character boundary.
    std::int32_t middle = 0;
    while (middle < current_window->point_line->used / 2)
        middle = next_char_offset(current_window->point_line, middle);
    current_window->point_offset = middle;
    update(true);
    auto start = Clock::now();
    for (int i = 0; i < 2000; ++i) {
        execute_key('a' + i % 26, FALSE, 1);
        update(true);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    shutdown_editor();
    return seconds;
}

void BM_TypingIntoALongNonAsciiLine(benchmark::State& state) {
    const std::string ascii = sample_text(20'000, 0, false);
    const std::string mixed = sample_text(20'000, 0, true);
    for (auto _ : state) {
        std::vector<double> plain, other;
        for (int run = 0; run < 5; ++run) {
            plain.push_back(typing_seconds(ascii));
            other.push_back(typing_seconds(mixed));
        }
        std::sort(plain.begin(), plain.end());
        std::sort(other.begin(), other.end());
        state.SetIterationTime(other[2]);
        std::printf("\n");
        report("typing 2,000 characters into a 20,000-byte line", other[2], plain[2]);
    }
}
BENCHMARK(BM_TypingIntoALongNonAsciiLine)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
