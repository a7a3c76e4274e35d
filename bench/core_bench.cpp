// In-process costs of the editor's core: typing with undo recording, and a
// command's cost at the top and at the bottom of a very long buffer, which
// must not grow with the point's distance from the first line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "commands/kill_commands.h"
#include "commands/movement.h"
#include "commands/undo_commands.h"
#include "core/command_loop.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

namespace {

using namespace kelva;

NullTerminal null_terminal;

void fresh_editor() {
    shutdown_editor();
    start_editor(null_terminal);
}

// Typing 1,000,000 characters, 79 to a line, with undo recording on.
void BM_Typing(benchmark::State& state) {
    constexpr int total = 1'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_editor();
        state.ResumeTiming();
        for (int i = 0; i < total; ++i) {
            if (i % 80 == 79)
                insert_newline();
            else
                execute_key('a' + i % 26, FALSE, 1);
        }
        benchmark::DoNotOptimize(current_buffer->undo_count);
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_Typing)->Unit(benchmark::kMillisecond);

constexpr int LINES = 2'000'000;

// A 2,000,000-line buffer with the point moved to the line given by the
// argument with next-line, as a user would get there.
void prepare_long_buffer(int line) {
    fresh_editor();
    for (int i = 0; i < LINES; ++i)
        append_line(current_buffer, "the quick brown fox jumps over it");
    current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    if (line > 1) next_line(TRUE, line - 1);
}

// One command that changes text and one that undoes it, at the point: both
// need the point's line number for their undo records.
void BM_CommandAtLine(benchmark::State& state) {
    prepare_long_buffer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        execute_key('x', FALSE, 1);
        execute_key(KEY_CTRL | '_', FALSE, 1);
    }
    if (buffer_text(current_buffer).size() == 0) state.SkipWithError("buffer lost");
}
BENCHMARK(BM_CommandAtLine)->Arg(1)->Arg(LINES / 2)->Arg(LINES);

// Redo of a 10 MB yank of many lines: the yank and its undo untimed, the
// redo that puts the text back timed (target: under 0.2 s).
void BM_RedoYank10MB(benchmark::State& state) {
    std::string text;
    while (text.size() < 10'000'000) text += "a line of text of some length to be yanked back\r";
    double slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_editor();
        kill_start();
        kill_insert_text(KILL_FORWARD, text);
        yank(FALSE, 1);
        undo(FALSE, 1);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        redo(FALSE, 1);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        if (buffer_text(current_buffer).size() < text.size()) state.SkipWithError("text lost");
    }
    std::printf("redo of a 10 MB yank: %.3f s at most (target: under 0.200) %s\n", slowest,
                slowest < 0.2 ? "met" : "NOT MET");
}
BENCHMARK(BM_RedoYank10MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Collects the per-iteration times so that the ratio can be printed beside them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_name.function_name == "BM_CommandAtLine" &&
                run.run_type == Run::RT_Iteration)
                per_line[run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> per_line;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto first = reporter.per_line.find("1");
    auto last = reporter.per_line.find(std::to_string(LINES));
    if (first != reporter.per_line.end() && last != reporter.per_line.end() && first->second > 0) {
        double ratio = last->second / first->second;
        std::printf("command at line %d / command at line 1: %.2f (target: at most 1.50) %s\n",
                    LINES, ratio, ratio <= 1.5 ? "met" : "NOT MET");
        auto middle = reporter.per_line.find(std::to_string(LINES / 2));
        if (middle != reporter.per_line.end())
            std::printf("command at line %d / command at line 1: %.2f\n", LINES / 2,
                        middle->second / first->second);
    }
    shutdown_editor();
    benchmark::Shutdown();
    return 0;
}
