// What a user feels with a large file: the built editor started on a
// generated 100 MB file of 2,000,000 lines on a pseudo-terminal, sent keys,
// and timed until it has exited, beside "wc -l" (reading the file) and "cp"
// (writing it) on the same file. The peak memory is the editor's largest
// resident size, beside the file's size. The same reading and writing are
// also timed in process, without starting a program, to show what the file
// layer itself costs, and a file of empty lines read in shows what a line
// itself costs in time and in memory.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/cipher.h"
#include "files/file_commands.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "whole_program.h"

namespace {

using namespace kelva;

constexpr int BIG_LINES = 2'000'000;
constexpr int LINE_LENGTH = 49;  // and a line feed: 100,000,000 bytes

struct Files {
    std::filesystem::path dir;
    std::string big;    // the 100 MB file, never changed
    std::string saved;  // a copy of it that the save runs change
    std::string empty;
    Files() {
        char name[] = "/tmp/kelva-files-bench-XXXXXX";
        dir = ::mkdtemp(name);
        big = (dir / "big.txt").string();
        saved = (dir / "saved.txt").string();
        empty = (dir / "empty.txt").string();
        std::ofstream(empty).close();
        std::ofstream out(big, std::ios::binary);
        static const char words[] = "the quick brown fox jumps over the lazy dog and on ";
        std::string line;
        for (int i = 0; i < BIG_LINES; ++i) {
            line = std::to_string(i);
            while (line.size() < LINE_LENGTH) line += words[(i + line.size()) % (sizeof words - 1)];
            line += '\n';
            out << line;
        }
    }
    ~Files() { std::filesystem::remove_all(dir); }
    double megabytes() const { return static_cast<double>(std::filesystem::file_size(big)) / 1e6; }
};

Files& files() {
    static Files f;
    return f;
}

using bench::Clock;
using bench::fresh_copy;
using bench::median_of;
using bench::Outcome;
using bench::run_command;
using bench::run_editor;

const std::string END_OF_FILE = "\x1b>";
const std::string SAVE = "x\x18\x13";  // a change, then save-file
const std::string QUIT = "\x18\x03";

void report(const char* what, double value, const char* against, double reference, double target) {
    double ratio = value / reference;
    std::printf("%-44s %9.1f ms  %s %7.1f ms  ratio %5.2f (target: at most %.1f) %s\n", what,
                value * 1e3, against, reference * 1e3, ratio, target,
                ratio <= target ? "met" : "NOT MET");
}

// Start on the file, go to its end, quit; then the same with a save.
void BM_WholeProgramOnBigFile(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        Outcome wc = median_of(5, [&] { return run_command({"wc", "-l", f.big}); });
        Outcome load = median_of(5, [&] { return run_editor({f.big}, END_OF_FILE + QUIT); });
        Outcome cp = median_of(5, [&] {
            return run_command({"cp", f.big, (f.dir / "cp.txt").string()});
        });
        Outcome save = median_of(5, [&] {
            fresh_copy(f.big, f.saved);
            return run_editor({f.saved}, END_OF_FILE + SAVE + QUIT);
        });
        if (!wc.ok || !load.ok || !cp.ok || !save.ok) {
            state.SkipWithError("a run failed: is the editor built beside the benchmark?");
            return;
        }
        state.SetIterationTime(load.seconds);
        state.counters["load_ms"] = load.seconds * 1e3;
        state.counters["save_ms"] = (save.seconds - load.seconds) * 1e3;
        state.counters["peak_MB"] = save.peak_mb;

        std::printf("\nWhole program on a %.0f MB file of %d lines:\n", f.megabytes(), BIG_LINES);
        report("start, load, go to the end, quit", load.seconds, "wc -l", wc.seconds, 10.0);
        report("the save (same plus a save, less the above)", save.seconds - load.seconds, "cp",
               cp.seconds, 3.0);
        double memory = std::max(load.peak_mb, save.peak_mb);
        std::printf("%-44s %9.1f MB  file  %7.1f MB  ratio %5.2f (target: at most 1.5) %s\n",
                    "peak memory", memory, f.megabytes(), memory / f.megabytes(),
                    memory / f.megabytes() <= 1.5 ? "met" : "NOT MET");
        // What one line of the file costs in the line store: read from the
        // file, its header and text packed among the others; made by an edit,
        // a pool block.
        TextLine* line = line_alloc(LINE_LENGTH);
        std::size_t block = line->block != 0 ? pool_block_size(line->block) : 0;
        std::printf(
            "one line of %d characters read from the file takes %zu bytes (a %zu-byte header): "
            "%.0f MB for %d lines; made by an edit, a %zu-byte pool block\n",
            LINE_LENGTH, TextLine::TEXT_OFFSET + LINE_LENGTH, TextLine::TEXT_OFFSET,
            static_cast<double>(TextLine::TEXT_OFFSET + LINE_LENGTH) * BIG_LINES / 1e6, BIG_LINES,
            block);
        line_release(line);
    }
}
BENCHMARK(BM_WholeProgramOnBigFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WholeProgramOnEmptyFile(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        Outcome o = median_of(20, [&] { return run_editor({f.empty}, QUIT); });
        if (!o.ok) {
            state.SkipWithError("the editor did not run");
            return;
        }
        state.SetIterationTime(o.seconds);
        std::printf("\n%-44s %9.2f ms  (target: at most 2.5 ms) %s\n",
                    "start and quit on an empty file", o.seconds * 1e3,
                    o.seconds <= 2.5e-3 ? "met" : "NOT MET");
    }
}
BENCHMARK(BM_WholeProgramOnEmptyFile)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

NullTerminal quiet_terminal;

// The file layer alone: reading the big file into a buffer, and writing it
// back over a copy through the safe save.
void BM_ReadInBigFile(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        state.PauseTiming();
        shutdown_editor();
        start_editor(quiet_terminal);
        state.ResumeTiming();
        read_in(f.big, false);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.megabytes() * 1e6));
}
BENCHMARK(BM_ReadInBigFile)->Iterations(3)->Unit(benchmark::kMillisecond);

// Reading a file of 4,000,000 empty lines into a buffer: the cost of a line
// itself, with the bytes each takes in the line store.
void BM_ReadInEmptyLines(benchmark::State& state) {
    constexpr int LINES = 4'000'000;
    Files& f = files();
    std::string name = (f.dir / "empty-lines.txt").string();
    if (!std::filesystem::exists(name))
        std::ofstream(name, std::ios::binary) << std::string(LINES, '\n');
    double per_line = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shutdown_editor();
        start_editor(quiet_terminal);
        std::size_t before = large_block_bytes();
        state.ResumeTiming();
        read_in(name, false);
        state.PauseTiming();
        per_line = static_cast<double>(large_block_bytes() - before) / LINES;
        state.ResumeTiming();
    }
    state.counters["bytes_per_line"] = per_line;
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_ReadInEmptyLines)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WriteOutBigFile(benchmark::State& state) {
    Files& f = files();
    shutdown_editor();
    start_editor(quiet_terminal);
    read_in(f.big, false);
    fresh_copy(f.big, f.saved);
    for (auto _ : state) write_out(f.saved, "w");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.megabytes() * 1e6));
    shutdown_editor();
}
BENCHMARK(BM_WriteOutBigFile)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same reading and writing of the big file in CRYPT mode beside plain
// mode. The key is derived once, when it is made, and timed apart: the
// figures are the cost of the stream itself.
void BM_CryptBesidePlain(benchmark::State& state) {
    Files& f = files();
    std::string enciphered = (f.dir / "enciphered").string();
    auto fresh = [] {
        shutdown_editor();
        start_editor(quiet_terminal);
    };
    for (auto _ : state) {
        // Plain and CRYPT runs take turns, so that neither meets a disk
        // busier with the other's writing.
        fresh();
        if (read_in(f.big, false) != TRUE) {
            state.SkipWithError("the file could not be read");
            return;
        }
        auto start = Clock::now();
        CipherKey* key = make_cipher_key("a benchmark key");
        double derivation = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> reads[2], writes[2];
        for (int run = 0; run < 3; ++run) {
            for (int crypt = 0; crypt < 2; ++crypt) {
                const std::string& name = crypt ? enciphered : f.saved;
                if (crypt) {
                    current_buffer->modes |= MODE_CRYPT;
                    set_buffer_key(current_buffer, copy_cipher_key(key));
                } else {
                    current_buffer->modes &= ~MODE_CRYPT;
                }
                std::filesystem::remove(name);
                start = Clock::now();
                int wrote = write_out(name, "w");
                writes[crypt].push_back(
                    std::chrono::duration<double>(Clock::now() - start).count());
                current_buffer->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
                start = Clock::now();
                int read = read_in(name, false);
                reads[crypt].push_back(std::chrono::duration<double>(Clock::now() - start).count());
                if (wrote != TRUE || read != TRUE) reads[crypt].back() = -1;
            }
        }
        free_cipher_key(key);
        auto median = [](std::vector<double>& v) {
            std::sort(v.begin(), v.end());
            return v.front() < 0 ? -1.0 : v[v.size() / 2];
        };
        double plain_read = median(reads[0]), crypt_read = median(reads[1]);
        double plain_write = median(writes[0]), crypt_write = median(writes[1]);
        if (plain_read < 0 || plain_write < 0 || crypt_read < 0 || crypt_write < 0) {
            state.SkipWithError("a read or write failed");
            return;
        }
        state.SetIterationTime(crypt_read + crypt_write);
        std::printf("\nCRYPT mode on the %.0f MB file, beside plain mode (in process):\n",
                    f.megabytes());
        report("read in CRYPT mode", crypt_read, "plain", plain_read, 2.0);
        report("write in CRYPT mode", crypt_write, "plain", plain_write, 2.0);
        std::printf("%-44s %9.1f ms  (once per key and per file salt; not in the figures above)\n",
                    "key derivation", derivation * 1e3);
        shutdown_editor();
    }
}
BENCHMARK(BM_CryptBesidePlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One key derivation as a freshly started editor meets it, with none of the
// derivation's memory in use yet: timed in a child process.
double cold_derivation() {
    int result[2];
    if (::pipe(result) != 0) return 0;
    pid_t pid = ::fork();
    if (pid == 0) {
        auto start = Clock::now();
        CipherKey* key = make_cipher_key("a benchmark key");
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        [[maybe_unused]] ssize_t n = ::write(result[1], &seconds, sizeof seconds);
        free_cipher_key(key);
        ::_exit(0);
    }
    ::close(result[1]);
    double seconds = 0;
    if (::read(result[0], &seconds, sizeof seconds) != sizeof seconds) seconds = 0;
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    return seconds;
}

// What the user feels: the editor started with -k on the enciphered big file
// (made by the benchmark above), going to its end and quitting, then the
// same with a save, beside the plain file. The one key derivation of each
// run is measured apart and taken out of the figures.
void BM_WholeProgramCrypt(benchmark::State& state) {
    Files& f = files();
    std::string enciphered = (f.dir / "enciphered").string();
    std::string copy = (f.dir / "enciphered-copy").string();
    const std::string key_option = "-ka benchmark key";
    for (auto _ : state) {
        shutdown_editor();
        start_editor(quiet_terminal);
        double derivation = cold_derivation();
        CipherKey* key = make_cipher_key("a benchmark key");
        if (!std::filesystem::exists(enciphered)) {
            read_in(f.big, false);
            current_buffer->modes |= MODE_CRYPT;
            set_buffer_key(current_buffer, key);
            key = nullptr;
            write_out(enciphered, "w");
        }
        free_cipher_key(key);
        shutdown_editor();

        Outcome plain_load = median_of(3, [&] { return run_editor({f.big}, END_OF_FILE + QUIT); });
        Outcome crypt_load = median_of(3, [&] {
            return run_editor({key_option, enciphered}, END_OF_FILE + QUIT);
        });
        Outcome plain_save = median_of(3, [&] {
            fresh_copy(f.big, f.saved);
            return run_editor({f.saved}, END_OF_FILE + SAVE + QUIT);
        });
        Outcome crypt_save = median_of(3, [&] {
            fresh_copy(enciphered, copy);
            return run_editor({key_option, copy}, END_OF_FILE + SAVE + QUIT);
        });
        if (!plain_load.ok || !crypt_load.ok || !plain_save.ok || !crypt_save.ok) {
            state.SkipWithError("a run failed: is the editor built beside the benchmark?");
            return;
        }
        double crypt_open = crypt_load.seconds - derivation;
        state.SetIterationTime(crypt_open);
        std::printf("\nWhole program in CRYPT mode on the %.0f MB file, beside plain mode:\n",
                    f.megabytes());
        report("start, load, go to the end, quit", crypt_open, "plain", plain_load.seconds, 2.0);
        report("the save (same plus a save, less the above)",
               crypt_save.seconds - crypt_load.seconds, "plain",
               plain_save.seconds - plain_load.seconds, 2.0);
        std::printf("%-44s %9.1f ms  (once per run, in a fresh process; taken out above)\n",
                    "key derivation", derivation * 1e3);
    }
}
BENCHMARK(BM_WholeProgramCrypt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
