// Filtering a large buffer: a generated 100 MB buffer of 2,000,000 lines sent
// through "cat" with filter-buffer and taken back with undo, beside "cat"
// copying the same bytes from one file to another, timed in the same run.
// The counters give the filter's and the undo's time and their ratio to the
// plain copy; a run whose text does not come back byte for byte fails.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/undo_commands.h"
#include "core/arguments.h"
#include "core/runtime_seam.h"
#include "files/file_commands.h"
#include "host/shell.h"
#include "null_terminal.h"
#include "program/program.h"
#include "text/lines.h"
#include "text/records.h"

namespace {

using namespace kelva;
using Clock = std::chrono::steady_clock;

constexpr int LINES = 2'000'000;
constexpr int LINE_LENGTH = 49;  // and a line feed: 100,000,000 bytes

struct BigFile {
    std::filesystem::path dir;
    std::string path;
    BigFile() {
        char name[] = "/tmp/kelva-host-bench-XXXXXX";
        dir = ::mkdtemp(name);
        path = (dir / "big.txt").string();
        std::ofstream out(path, std::ios::binary);
        static const char words[] = "the quick brown fox jumps over the lazy dog and on ";
        std::string line;
        for (int i = 0; i < LINES; ++i) {
            line = std::to_string(i);
            while (line.size() < LINE_LENGTH) line += words[(i + line.size()) % (sizeof words - 1)];
            line += '\n';
            out << line;
        }
    }
    ~BigFile() { std::filesystem::remove_all(dir); }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

NullTerminal quiet_terminal;

// The filter's reply, as a command line would give it.
int reply_cat(std::string& value, std::size_t) {
    value = "cat";
    return TRUE;
}

void BM_FilterBigBufferThroughCat(benchmark::State& state) {
    BigFile big;
    start_editor(quiet_terminal);
    read_in(big.path, false);
    const std::string copy = (big.dir / "copy.txt").string();
    const std::string before = buffer_text(current_buffer);
    for (auto _ : state) {
        auto start = Clock::now();
        std::string command = "cat '" + big.path + "' >'" + copy + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
        double reference = seconds_since(start);

        runtime_seam.read_argument = reply_cat;
        from_command_line = true;
        start = Clock::now();
        int status = filter_buffer(FALSE, 1);
        double filtered = seconds_since(start);
        from_command_line = false;
        if (status != TRUE) state.SkipWithError("the filter failed");
        if (buffer_text(current_buffer) != before) state.SkipWithError("the filter lost bytes");

        start = Clock::now();
        undo(FALSE, 1);
        double undone = seconds_since(start);
        if (buffer_text(current_buffer) != before) state.SkipWithError("undo lost bytes");

        state.SetIterationTime(filtered);
        state.counters["cat_copy_ms"] = reference * 1e3;
        state.counters["filter_ms"] = filtered * 1e3;
        state.counters["undo_ms"] = undone * 1e3;
        state.counters["filter_vs_cat"] = filtered / reference;
        state.counters["undo_vs_cat"] = undone / reference;
    }
}
BENCHMARK(BM_FilterBigBufferThroughCat)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
