// The macro interpreter's cost per command line: 'set %i &add %i 1' executed
// 1,000,000 times, against a target of 1 microsecond per execution.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/arguments.h"
#include "macro/command_lines.h"
#include "macro/variables.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"

namespace {

using namespace kelva;

NullTerminal null_terminal;
constexpr int EXECUTIONS = 1'000'000;
constexpr double TARGET_NS = 1000.0;

// Time measured around the executions only, so that making a fresh editor
// does not count.
double elapsed_ns = 0;

template <typename Fn>
void timed(Fn fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    elapsed_ns +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * EXECUTIONS);
    const double per_line = elapsed_ns / (static_cast<double>(state.iterations()) * EXECUTIONS);
    state.counters["ns_per_line"] = per_line;
    state.counters["target_ns"] = TARGET_NS;
    state.counters["ratio_to_target"] = per_line / TARGET_NS;
    elapsed_ns = 0;
}

void fresh_editor() {
    shutdown_editor();
    start_editor(null_terminal);
    run_command_line("set %i 0");
}

// The line handed to execute-command-line as its argument, the way a
// procedure would run it.
void BM_ExecuteCommandLine(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_editor();
        state.ResumeTiming();
        timed([] {
            for (int i = 0; i < EXECUTIONS; ++i) {
                from_command_line = true;
                line_cursor = "\"set %i &add %i 1";
                execute_command_line(FALSE, 1);
            }
        });
        from_command_line = false;
        if (user_value("i") != std::to_string(EXECUTIONS)) state.SkipWithError("wrong count");
    }
    report(state);
}
BENCHMARK(BM_ExecuteCommandLine)->Unit(benchmark::kMillisecond);

// The interpreter alone.
void BM_RunCommandLine(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_editor();
        state.ResumeTiming();
        timed([] {
            for (int i = 0; i < EXECUTIONS; ++i) run_command_line("set %i &add %i 1");
        });
        if (user_value("i") != std::to_string(EXECUTIONS)) state.SkipWithError("wrong count");
    }
    report(state);
}
BENCHMARK(BM_RunCommandLine)->Unit(benchmark::kMillisecond);

}  // namespace
