// The macro interpreter's cost per command line: 'set %i &add %i 1' executed
// 1,000,000 times, against a target of 1 microsecond per execution; the same
// statement in a !while loop of a command file, among many variables, and in
// a procedure that such a loop calls; and what a 300-line start-up file adds
// to the start (target: at most 2 ms), in process and as the whole program
// started and quit on a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/arguments.h"
#include "macro/command_lines.h"
#include "macro/variables.h"
#include "null_terminal.h"
#include "program/command_line.h"
#include "program/init.h"
#include "program/program.h"
#include "whole_program.h"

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

// A fresh directory for a benchmark's files; empty when none can be made.
std::string scratch_directory() {
    char dir[] = "/tmp/kelva-bench-XXXXXX";
    return ::mkdtemp(dir) != nullptr ? dir : "";
}

// The command file of the loop benchmarks: a !while loop counting to 1,000,000.
constexpr const char* COUNT_TO_A_MILLION =
    "set %i 0\n!while &less %i 1000000\n    set %i &add %i 1\n!endwhile\n";

// A command file run by execute-file in a fresh editor each time; counted
// tells whether it counted right, label says what a line's time is per.
void run_command_file(benchmark::State& state, const std::string& name, const std::string& text,
                      const std::function<bool()>& counted, const char* label) {
    const std::string dir = scratch_directory();
    if (dir.empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_editor();
        state.ResumeTiming();
        timed([&] { run_command_line("execute-file " + path); });
        if (!counted()) state.SkipWithError("wrong count");
    }
    report(state);
    state.SetLabel(label);
    std::filesystem::remove_all(dir);
}

// A command file whose !while loop counts to 1,000,000.
void BM_WhileLoopFile(benchmark::State& state) {
    run_command_file(
        state, "loop.cmd", COUNT_TO_A_MILLION, [] { return user_value("i") == "1000000"; },
        "ns_per_line is per loop iteration: the !while line and the set");
}
BENCHMARK(BM_WhileLoopFile)->Unit(benchmark::kMillisecond);

// A stored procedure called from a !while loop 1,000,000 times: what a call
// costs beyond the line it runs.
void BM_ProcedureCallLoop(benchmark::State& state) {
    run_command_file(
        state, "calls.cmd",
        "store-procedure bump\nset %i &add %i 1\n!endm\n"
        "set %i 0\n!while &less %i 1000000\n    bump\n!endwhile\n",
        [] { return user_value("i") == "1000000"; },
        "ns_per_line is per call: the !while line, the call and the set");
}
BENCHMARK(BM_ProcedureCallLoop)->Unit(benchmark::kMillisecond);

// The counting loop among 300 global variables, counting in the last one
// made: what finding a name costs when many are declared.
void BM_WhileLoopManyVariables(benchmark::State& state) {
    run_command_file(
        state, "many.cmd",
        "set %k 0\n!while &less %k 300\n"
        "    set &ind &cat ~%v %k 0\n    set %k &add %k 1\n!endwhile\n"
        "!while &less %v299 1000000\n    set %v299 &add %v299 1\n!endwhile\n",
        [] { return user_value("v299") == "1000000" && user_value("v0") == "0"; },
        "ns_per_line is per loop iteration: the !while line and the set");
}
BENCHMARK(BM_WhileLoopManyVariables)->Unit(benchmark::kMillisecond);

// The same loop in the whole program: started with a start-up file that runs
// the command file and leaves. When $KELVA_REFERENCE_LOOP holds a shell
// command (the same loop in another interpreter), it is timed in the same run
// and the ratio printed; the benchmark runs no other program by itself.
void BM_WhileLoopWholeProgram(benchmark::State& state) {
    const std::string dir = scratch_directory();
    if (dir.empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string loop = dir + "/loop.cmd";
    std::ofstream(loop) << COUNT_TO_A_MILLION;
    const std::string driver = dir + "/driver.cmd";
    std::ofstream(driver) << "execute-file " << loop << "\nexit-kelva\n";
    const std::vector<std::pair<std::string, std::string>> env{{"HOME", dir}};
    const char* reference = std::getenv("KELVA_REFERENCE_LOOP");
    for (auto _ : state) {
        bench::Outcome ours =
            bench::median_of(3, [&] { return bench::run_editor({"@" + driver}, "", env); });
        if (!ours.ok) {
            state.SkipWithError("the editor did not run the loop and leave");
            break;
        }
        state.counters["kelva_ms"] = ours.seconds * 1000.0;
        if (reference != nullptr && *reference != '\0') {
            bench::Outcome ref = bench::median_of(3, [&] {
                return bench::run_command({"/bin/sh", "-c", reference});
            });
            if (ref.ok && ref.seconds > 0) {
                state.counters["reference_ms"] = ref.seconds * 1000.0;
                state.counters["ratio"] = ours.seconds / ref.seconds;
            }
        }
    }
    state.SetLabel("1,000,000 iterations through execute-file, start to exit");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WhileLoopWholeProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 300-line start-up file of bindings, settings and procedures.
std::string startup_file(const std::string& dir) {
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "set $fillcol " + std::to_string(60 + i % 20) + "\n";
        text += "bind-to-key forward-character FN" + std::to_string(i % 10) + "\n";
    }
    for (int i = 0; i < 20; ++i) {
        text += "store-procedure p" + std::to_string(i) + " %a\n";
        text += "!if &equal %a 1\n    insert-string %a\n!endif\n";
        text += "!endm\n";
    }
    const std::string path = dir + "/start.cmd";
    std::ofstream(path) << text;
    return path;
}

void BM_StartUp(benchmark::State& state) {
    const std::string dir = scratch_directory();
    if (dir.empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string file = "@" + startup_file(dir);
    // HOME is the scratch directory while this runs, so that no start-up
    // file of the machine's user is read; then it is as it was.
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home != nullptr ? old_home : "";
    ::setenv("HOME", dir.c_str(), 1);
    const bool with_file = state.range(0) != 0;
    const char* argv_with[] = {"kelva", file.c_str()};
    const char* argv_without[] = {"kelva"};
    for (auto _ : state) {
        shutdown_editor();
        start_editor(null_terminal);
        if (with_file)
            process_command_line(2, argv_with);
        else
            process_command_line(1, argv_without);
    }
    state.SetLabel(with_file ? "300-line start-up file" : "no start-up file");
    if (old_home != nullptr)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole program started on a pseudo-terminal and quit at once, with the
// start-up file given as "@file" and without one, in alternation so that the
// machine's other work falls on both alike; the figure is the median of each.
void BM_WholeProgramStartUp(benchmark::State& state) {
    const std::string dir = scratch_directory();
    if (dir.empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string file = "@" + startup_file(dir);
    const std::vector<std::pair<std::string, std::string>> env{{"HOME", dir}};
    const std::string quit = "\x18\x03";
    constexpr int RUNS = 41;
    std::vector<double> with_file;
    std::vector<double> without;
    for (auto _ : state) {
        for (int i = 0; i < RUNS; ++i) {
            bench::Outcome a = bench::run_editor({file}, quit, env);
            bench::Outcome b = bench::run_editor({}, quit, env);
            if (!a.ok || !b.ok) {
                state.SkipWithError("the editor did not start and quit");
                break;
            }
            with_file.push_back(a.seconds);
            without.push_back(b.seconds);
        }
    }
    auto median_ms = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2] * 1000.0;
    };
    const double on = median_ms(with_file);
    const double off = median_ms(without);
    state.counters["with_file_ms"] = on;
    state.counters["without_ms"] = off;
    state.counters["added_ms"] = on - off;
    state.counters["target_added_ms"] = 2.0;
    state.SetLabel("start and quit, 300-line start-up file against none");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeProgramStartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
