// Keeping and restoring the undo history of 100,000 changes, as a save and
// the next reading of the file do (targets: at most 50 ms to keep, 20 ms to
// restore).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "files/journal.h"
#include "files/undo_history.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

namespace {

using namespace kelva;
namespace fs = std::filesystem;

NullTerminal history_terminal;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UndoHistory100kChanges(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("kelva-undo-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    double worst_keep = 0, worst_restore = 0;
    for (auto _ : state) {
        shutdown_editor();
        start_editor(history_terminal);
        journal_install();
        current_buffer->file_name = (dir / "text.txt").string();
        // 100,000 changes, each a command of its own: characters typed, a
        // line break after every 79.
        for (int i = 0; i < 100'000; ++i) {
            undo_record(UNDO_CMND, 0);
            if (i % 80 == 79)
                insert_newline();
            else
                insert_chars(1, 'a' + i % 26);
        }
        const std::int32_t records = current_buffer->undo_count;
        auto start = std::chrono::steady_clock::now();
        undo_history_keep(current_buffer);
        double keep = seconds_since(start);
        undo_discard(current_buffer);
        start = std::chrono::steady_clock::now();
        undo_history_restore(current_buffer);
        double restore = seconds_since(start);
        if (current_buffer->undo_count != records) state.SkipWithError("history not restored");
        state.SetIterationTime(keep + restore);
        state.counters["keep_ms"] = keep * 1e3;
        state.counters["restore_ms"] = restore * 1e3;
        worst_keep = std::max(worst_keep, keep);
        worst_restore = std::max(worst_restore, restore);
    }
    std::printf(
        "undo history of 100,000 changes: keep %.1f ms (target: at most 50) %s, "
        "restore %.1f ms (target: at most 20) %s\n",
        worst_keep * 1e3, worst_keep <= 0.05 ? "met" : "NOT MET", worst_restore * 1e3,
        worst_restore <= 0.02 ? "met" : "NOT MET");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_UndoHistory100kChanges)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
