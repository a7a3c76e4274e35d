// What the journal costs: typing 100,000 characters and inserting a 10 MB
// text (a yank), each with the journal on and off, with the bytes the journal
// wrote beside the bytes the changes hold; and the recovery of a journal of
// 1,000,000 small records. Targets: at most 5 % more time, at most 1.2 times
// the bytes, and the recovery within 0.5 s. "Off" is the same run with
// KELVA_JOURNAL=off, which changes nothing else.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/kill_commands.h"
#include "commands/movement.h"
#include "commands/regions.h"
#include "files/file_commands.h"
#include "files/journal.h"
#include "files/journal_format.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"
#include "whole_program.h"

namespace {

using namespace kelva;
namespace fs = std::filesystem;

NullTerminal quiet_terminal;

struct StateDir {
    fs::path path = fs::temp_directory_path() / ("kelva-journal-bench-" + std::to_string(getpid()));
    StateDir() {
        fs::create_directories(path);
        ::setenv("XDG_STATE_HOME", path.c_str(), 1);
    }
    ~StateDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void clear() const {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directories(path, ignored);
    }
    std::uintmax_t journal_bytes() const {
        std::uintmax_t total = 0;
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(path, ignored))
            if (e.is_regular_file()) total += e.file_size();
        return total;
    }
};

void fresh_editor(bool journal) {
    shutdown_editor();
    start_editor(quiet_terminal);
    if (journal) journal_install();
    current_buffer->flags &= static_cast<std::uint8_t>(~BUF_INVISIBLE);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Types n characters as the command loop would, the key reader asking the
// journal before every key.
double type_characters(bool journal, int n) {
    fresh_editor(journal);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        journal_before_key(false);
        insert_chars(1, i % 64 == 63 ? ' ' : 'a' + i % 26);
    }
    journal_before_key(true);
    return seconds_since(start);
}

double insert_block(bool journal, const std::string& text) {
    fresh_editor(journal);
    auto start = std::chrono::steady_clock::now();
    insert_string(text);
    journal_before_key(true);
    return seconds_since(start);
}

void BM_JournalTyping100k(benchmark::State& state) {
    StateDir dir;
    constexpr int n = 100000;
    for (auto _ : state) {
        dir.clear();
        double off = type_characters(false, n);
        double on = type_characters(true, n);
        auto bytes = dir.journal_bytes();
        state.SetIterationTime(on);
        state.counters["off_ms"] = off * 1e3;
        state.counters["on_ms"] = on * 1e3;
        state.counters["time_ratio"] = on / off;
        state.counters["bytes_ratio"] = static_cast<double>(bytes) / n;
    }
    shutdown_editor();
}
BENCHMARK(BM_JournalTyping100k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_JournalYank10MB(benchmark::State& state) {
    StateDir dir;
    std::string text;
    while (text.size() < 10'000'000) text += "a line of text of some length to be yanked back\r";
    for (auto _ : state) {
        dir.clear();
        double off = insert_block(false, text);
        double on = insert_block(true, text);
        auto bytes = dir.journal_bytes();
        state.SetIterationTime(on);
        state.counters["off_ms"] = off * 1e3;
        state.counters["on_ms"] = on * 1e3;
        state.counters["time_ratio"] = on / off;
        state.counters["bytes_ratio"] =
            static_cast<double>(bytes) / static_cast<double>(text.size());
    }
    shutdown_editor();
}
BENCHMARK(BM_JournalYank10MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole program's 10 MB case in process, to show where its time goes: a
// file of one 10 MB line read, the line killed and yanked back twice (the
// keys), then the journal written as the editor waits (the write).
void BM_JournalKillAndYank10MB(benchmark::State& state) {
    StateDir dir;
    fs::path source = fs::temp_directory_path() / ("kelva-journal-big-" + std::to_string(getpid()));
    {
        std::ofstream out(source);
        std::string line;
        while (line.size() < 10'000'000) line += "a line of text of some length to be yanked back ";
        out << line << "\n";
    }
    auto keys = [&](bool journal, double* write) {
        dir.clear();
        fresh_editor(journal);
        auto start = std::chrono::steady_clock::now();
        read_in(source.string(), false);
        current_buffer->flags &= static_cast<std::uint8_t>(~BUF_INVISIBLE);
        beginning_of_file(FALSE, 1);
        set_mark(FALSE, 1);
        end_of_file(FALSE, 1);
        kill_region(FALSE, 1);
        yank(FALSE, 1);
        yank(FALSE, 1);
        double taken = seconds_since(start);
        start = std::chrono::steady_clock::now();
        journal_before_key(true);
        *write = seconds_since(start);
        return taken;
    };
    for (auto _ : state) {
        std::vector<double> off, on, write;
        for (int i = 0; i < 5; ++i) {
            double w = 0;
            off.push_back(keys(false, &w));
            on.push_back(keys(true, &w));
            write.push_back(w);
        }
        for (auto* v : {&off, &on, &write}) std::sort(v->begin(), v->end());
        state.SetIterationTime(on[2]);
        state.counters["keys_off_ms"] = off[2] * 1e3;
        state.counters["keys_on_ms"] = on[2] * 1e3;
        state.counters["keys_ratio"] = on[2] / off[2];
        state.counters["write_ms"] = write[2] * 1e3;
        state.counters["bytes_ratio"] = static_cast<double>(dir.journal_bytes()) / 2 /
                                        static_cast<double>(fs::file_size(source));
    }
    shutdown_editor();
    fs::remove(source);
}
BENCHMARK(BM_JournalKillAndYank10MB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JournalRecoveryOfAMillionRecords(benchmark::State& state) {
    JournalHeader header;
    header.buffer_name = "typed";
    std::string bytes = encode_header(header);
    JournalRecord r;
    r.kind = JOURNAL_INSERT;
    r.line_no = 1;
    for (int i = 0; i < 1000000; ++i) {
        r.offset = i;
        r.text.assign(1, static_cast<char>('a' + i % 26));
        bytes += encode_record(r);
    }
    for (auto _ : state) {
        fresh_editor(false);
        auto start = std::chrono::steady_clock::now();
        JournalContents contents = decode_journal(bytes);
        std::size_t applied = replay_journal(contents.records);
        state.SetIterationTime(seconds_since(start));
        if (applied != contents.records.size()) state.SkipWithError("not every record applied");
        state.counters["journal_MB"] = static_cast<double>(bytes.size()) / 1e6;
    }
    shutdown_editor();
}
BENCHMARK(BM_JournalRecoveryOfAMillionRecords)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The runs of a and b taken in turn, so that a change in the machine's load
// falls on both, each first every other time; the median of each, by the
// clock and by the processor time (the steadier figure on a busy machine),
// and the median of the ratios of the runs taken together.
struct InTurn {
    bench::Outcome a, b;          // the runs of median time
    double a_cpu = 0, b_cpu = 0;  // the median processor times
    double pair_ratio = 0;        // the median of a / b over the pairs, by the clock
    bool ok = true;
};

template <typename A, typename B>
InTurn medians_in_turn(int runs, A a, B b) {
    std::vector<bench::Outcome> as, bs;
    InTurn out;
    for (int i = 0; i < runs; ++i) {
        // Each goes first every other time: the run after another is not
        // quite the same as the one before it.
        if (i % 2 == 0) {
            as.push_back(a());
            bs.push_back(b());
        } else {
            bs.push_back(b());
            as.push_back(a());
        }
        if (!as.back().ok || !bs.back().ok) {
            out.ok = false;
            return out;
        }
    }
    auto median = [](std::vector<bench::Outcome> v, auto key) {
        std::sort(v.begin(), v.end(),
                  [key](const auto& x, const auto& y) { return key(x) < key(y); });
        return v[v.size() / 2];
    };
    auto wall = [](const bench::Outcome& o) { return o.seconds; };
    auto cpu = [](const bench::Outcome& o) { return o.cpu_seconds; };
    out.a = median(as, wall);
    out.b = median(bs, wall);
    out.a_cpu = median(as, cpu).cpu_seconds;
    out.b_cpu = median(bs, cpu).cpu_seconds;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < as.size(); ++i) ratios.push_back(as[i].seconds / bs[i].seconds);
    std::sort(ratios.begin(), ratios.end());
    out.pair_ratio = ratios[ratios.size() / 2];
    return out;
}

// The whole program as a user meets it: 100,000 characters typed (sent as
// typeahead, so that only the 200 ms rule writes the journal while they come)
// and a 10 MB line killed and yanked back twice, each with the journal (a
// normal run) and without (KELVA_JOURNAL=off).
void BM_WholeProgramWithAndWithoutTheJournal(benchmark::State& state) {
    StateDir dir;
    bench::PinnedRuns pinned;
    fs::path work = dir.path / "work";
    fs::create_directories(work);
    std::string small = (work / "small.txt").string();
    std::string big = (work / "big.txt").string();
    std::ofstream(small) << "start\n";
    {
        std::ofstream out(big);
        std::string line;
        while (line.size() < 10'000'000) line += "a line of text of some length to be yanked back ";
        out << line << "\n";
    }
    std::string typing;
    for (int i = 0; i < 100000; ++i)
        typing += i % 64 == 63 ? '\r' : static_cast<char>('a' + i % 26);
    const std::string leave = "\x18\x03y";
    const std::string yank = "\x1b<\x1b \x1b>\x17\x19\x19" + leave;
    const std::vector<std::pair<std::string, std::string>> off{{"KELVA_JOURNAL", "off"}};
    for (auto _ : state) {
        auto typed = medians_in_turn(
            61, [&] { return bench::run_editor({small}, typing + leave); },
            [&] { return bench::run_editor({small}, typing + leave, off); });
        auto yanked = medians_in_turn(
            151, [&] { return bench::run_editor({big}, yank); },
            [&] { return bench::run_editor({big}, yank, off); });
        if (!typed.ok || !yanked.ok) state.SkipWithError("a run of the editor failed");
        state.SetIterationTime(typed.a.seconds);
        state.counters["type_on_ms"] = typed.a.seconds * 1e3;
        state.counters["type_off_ms"] = typed.b.seconds * 1e3;
        state.counters["type_ratio"] = typed.a.seconds / typed.b.seconds;
        state.counters["type_cpu_ratio"] = typed.a_cpu / typed.b_cpu;
        state.counters["type_pair_ratio"] = typed.pair_ratio;
        state.counters["yank_on_ms"] = yanked.a.seconds * 1e3;
        state.counters["yank_off_ms"] = yanked.b.seconds * 1e3;
        state.counters["yank_ratio"] = yanked.a.seconds / yanked.b.seconds;
        state.counters["yank_cpu_ratio"] = yanked.a_cpu / yanked.b_cpu;
        state.counters["yank_pair_ratio"] = yanked.pair_ratio;
    }
}
BENCHMARK(BM_WholeProgramWithAndWithoutTheJournal)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
