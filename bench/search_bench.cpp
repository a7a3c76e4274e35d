// Searching and replacing on large files, as a user feels it: the built
// editor started on a generated file, sent the keys, timed until it has
// exited; beside "grep -c" and "sed" on the same file. The scans alone are
// also timed in process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/patterns.h"
#include "commands/search.h"
#include "files/file_commands.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/lines.h"
#include "text/records.h"
#include "whole_program.h"

namespace {

using namespace kelva;
using namespace kelva::bench;

constexpr int BIG_LINES = 2'000'000;
constexpr int LINE_LENGTH = 49;  // and a line feed: 100,000,000 bytes
constexpr int REPLACE_LINES = 400'000;

const char* const WORDS = "the quick brown fox jumps over the lazy dog and on ";

std::string filler_line(int i, int length) {
    std::string line = std::to_string(i);
    const std::size_t n = std::char_traits<char>::length(WORDS);
    while (line.size() < static_cast<std::size_t>(length)) line += WORDS[(i + line.size()) % n];
    return line;
}

struct Files {
    std::filesystem::path dir;
    std::string big;     // 100 MB, "zebrafish" only on its last line
    std::string dated;   // the same size, a date only on its last line
    std::string words;   // 20 MB, "walrus" on every other line
    std::string edited;  // the copy the editor changes
    std::string by_sed;  // the copy sed changes
    Files() {
        char name[] = "/tmp/kelva-search-bench-XXXXXX";
        dir = ::mkdtemp(name);
        big = (dir / "big.txt").string();
        dated = (dir / "dated.txt").string();
        words = (dir / "words.txt").string();
        edited = (dir / "edited.txt").string();
        by_sed = (dir / "sed.txt").string();
        {
            std::ofstream out(big, std::ios::binary);
            for (int i = 0; i < BIG_LINES - 1; ++i) out << filler_line(i, LINE_LENGTH) << '\n';
            std::string last = "the last line holds the zebrafish";
            out << last << std::string(LINE_LENGTH - last.size(), '.') << '\n';
        }
        {
            std::ofstream out(dated, std::ios::binary);
            for (int i = 0; i < BIG_LINES - 1; ++i) out << filler_line(i, LINE_LENGTH) << '\n';
            std::string last = "released on 2027-01-03 at last";
            out << last << std::string(LINE_LENGTH - last.size(), '.') << '\n';
        }
        std::ofstream out(words, std::ios::binary);
        for (int i = 0; i < REPLACE_LINES; ++i)
            out << (i % 2 == 0 ? "a walrus on " + filler_line(i, 37) : filler_line(i, 49)) << '\n';
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

// Built at the first call and shared by the benchmarks, so the files are generated once, outside
// the timed runs, and removed when the program exits.
Files& files() {
    static Files f;
    return f;
}

// Each run of the editor gets an empty state directory of its own: no run
// opens a file where an earlier one left it, and the user's own is untouched.
std::vector<std::pair<std::string, std::string>> fresh_state() {
    const std::filesystem::path state = files().dir / "state";
    std::filesystem::remove_all(state);
    std::filesystem::create_directory(state);
    return {{"XDG_STATE_HOME", state.string()}};
}

double megabytes(const std::string& path) {
    return static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string QUIT = "\x18\x03";

// Times come in seconds and are printed in milliseconds; target bounds their ratio: 0.25 against
// 0.2 gives 1.25, met for a target of 1.5. A missed target is only printed and does not fail the
// benchmark.
void report(const char* what, double value, const char* against, double reference, double target) {
    double ratio = value / reference;
    std::printf("%-44s %9.1f ms  %-9s %7.1f ms  ratio %5.2f (target: at most %.1f) %s\n", what,
                value * 1e3, against, reference * 1e3, ratio, target,
                ratio <= target ? "met" : "NOT MET");
}

void beside(const char* what, double value, const char* against, double reference) {
    std::printf("%-44s %9.1f ms  %-9s %7.1f ms  ratio %5.2f\n", what, value * 1e3, against,
                reference * 1e3, value / reference);
}

// Start on the 100 MB file, search for the word on its last line, quit.
void BM_SearchBigFile(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        Outcome grep = median_of(5, [&] {
            return run_command({"grep", "-c", "zebrafish", f.big});
        });
        Outcome load = median_of(5, [&] { return run_editor({f.big}, QUIT, fresh_state()); });
        Outcome search = median_of(
            5, [&] { return run_editor({f.big}, "\x13zebrafish\x1b" + QUIT, fresh_state()); });
        if (!grep.ok || !load.ok || !search.ok) {
            state.SkipWithError("a run failed: is the editor built beside the benchmark?");
            return;
        }
        state.SetIterationTime(search.seconds);
        state.counters["search_ms"] = search.seconds * 1e3;
        state.counters["load_ms"] = load.seconds * 1e3;
        std::printf("\nSearch on a %.0f MB file of %d lines, the word on the last line:\n",
                    megabytes(f.big), BIG_LINES);
        beside("start, search, quit", search.seconds, "grep -c", grep.seconds);
        report("the same beside start and quit alone", search.seconds, "load", load.seconds, 1.5);
        std::printf("%-44s %9.1f ms  (target: at most 300 ms) %s\n", "start, search, quit",
                    search.seconds * 1e3, search.seconds <= 0.3 ? "met" : "NOT MET");
    }
}
BENCHMARK(BM_SearchBigFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Start on the 20 MB file, replace its 200,000 words, save, quit; the file
// must come out as sed makes it.
void BM_ReplaceAllAndSave(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        Outcome sed = median_of(5, [&] {
            fresh_copy(f.words, f.by_sed);
            return run_command({"sed", "-i", "s/walrus/seal/g", f.by_sed});
        });
        Outcome grep = median_of(5, [&] { return run_command({"grep", "-c", "walrus", f.words}); });
        Outcome replace = median_of(5, [&] {
            fresh_copy(f.words, f.edited);
            return run_editor({f.edited}, "\x1brwalrus\x1bseal\x1b\x18\x13" + QUIT, fresh_state());
        });
        if (!sed.ok || !grep.ok || !replace.ok) {
            state.SkipWithError("a run failed: is the editor built beside the benchmark?");
            return;
        }
        if (contents(f.edited) != contents(f.by_sed)) {
            state.SkipWithError("the saved file differs from what sed made");
            return;
        }
        state.SetIterationTime(replace.seconds);
        state.counters["replace_ms"] = replace.seconds * 1e3;
        std::printf("\nReplace %d words in a %.0f MB file and save (the result equals sed's):\n",
                    REPLACE_LINES / 2, megabytes(f.words));
        report("start, replace all, save, quit", replace.seconds, "sed -i", sed.seconds, 2.0);
        beside("the same beside counting the words", replace.seconds, "grep -c", grep.seconds);
    }
}
BENCHMARK(BM_ReplaceAllAndSave)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

NullTerminal quiet_terminal;

// The scan alone over the 100 MB buffer, with case folding as by default.
void BM_ScanBigBuffer(benchmark::State& state) {
    Files& f = files();
    shutdown_editor();
    start_editor(quiet_terminal);
    read_in(f.big, false);
    // The file holds the word in lower case only, so the upper-case text can match it only through
    // case folding.
    set_search_text(state.range(0) != 0 ? "zebrafish" : "ZEBRAFISH");
    for (auto _ : state) {
        // Back to the top for each pass, so that the whole buffer is scanned again and not just
        // what follows the previous match.
        current_window->point_line = current_buffer->first_line();
        current_window->point_offset = 0;
        if (find_match(search_pattern.plain_forward.data(), FORWARD, true, 1) != TRUE) {
            state.SkipWithError("the word was not found");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(megabytes(f.big) * 1e6));
    shutdown_editor();
}
BENCHMARK(BM_ScanBigBuffer)->Arg(1)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);

// A date found by a regular expression on the last line of the 100 MB file:
// start, turn REGEX mode on, search, quit; beside a peer editor that starts,
// searches for the same pattern in its own syntax and quits.
void BM_RegexSearchBigFile(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        const std::vector<std::string> vim = {"vim", "-u", "NONE", "-i", "NONE", "-N", "-n", "-es"};
        auto vim_with = [&](std::vector<std::string> commands) {
            std::vector<std::string> argv = vim;
            for (std::string& c : commands) {
                argv.push_back("-c");
                argv.push_back(std::move(c));
            }
            argv.push_back(f.dated);
            return argv;
        };
        Outcome vim_load = median_of(3, [&] { return run_command(vim_with({"q!"})); });
        Outcome vim_search = median_of(3, [&] {
            return run_command(vim_with({"/\\d\\{4}-\\d\\{2}-\\d\\{2}/", "q!"}));
        });
        Outcome search = median_of(3, [&] {
            return run_editor({f.dated}, "\x18MREGEX\r\x13\\d{4}-\\d{2}-\\d{2}\x1b" + QUIT,
                              fresh_state());
        });
        if (!vim_load.ok || !vim_search.ok) {
            state.SkipWithError("vim did not run: install it to compare");
            return;
        }
        if (!search.ok) {
            state.SkipWithError("a run failed: is the editor built beside the benchmark?");
            return;
        }
        state.SetIterationTime(search.seconds);
        state.counters["search_ms"] = search.seconds * 1e3;
        std::printf("\nA regular expression for a date on the last line of a %.0f MB file:\n",
                    megabytes(f.dated));
        report("start, REGEX search, quit", search.seconds, "vim", vim_search.seconds, 0.5);
        beside("vim: start and quit alone", vim_load.seconds, "search", vim_search.seconds);
    }
}
BENCHMARK(BM_RegexSearchBigFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The regular-expression scan alone over the 100 MB buffer.
void BM_RegexScanBigBuffer(benchmark::State& state) {
    Files& f = files();
    shutdown_editor();
    start_editor(quiet_terminal);
    read_in(f.dated, false);
    current_buffer->modes |= MODE_REGEX;
    set_search_text("\\d{4}-\\d{2}-\\d{2}");
    for (auto _ : state) {
        current_window->point_line = current_buffer->first_line();
        current_window->point_offset = 0;
        if (find_regex_match(FORWARD, true, 1) != TRUE) {
            state.SkipWithError("the date was not found");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(megabytes(f.dated) * 1e6));
    shutdown_editor();
}
BENCHMARK(BM_RegexScanBigBuffer)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
