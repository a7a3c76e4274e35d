// What the journal costs: typing 100,000 characters and inserting a 10 MB
// text (a yank), each with the journal on and off, with the bytes the journal
// wrote beside the bytes the changes hold; and the recovery of a journal of
// 1,000,000 small records. Targets: at most 5 % more time, at most 1.2 times
// the bytes, and the recovery within 0.5 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// The whole program as a user meets it: 100,000 characters typed (sent as
// typeahead, so that only the 200 ms rule writes the journal while they come)
// and a 10 MB line killed and yanked back twice, each with the journal (a
// normal run) and without (restricted mode, which journals nothing).
void BM_WholeProgramWithAndWithoutTheJournal(benchmark::State& state) {
    StateDir dir;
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
    for (auto _ : state) {
        auto typed_on =
            bench::median_of(3, [&] { return bench::run_editor({small}, typing + leave); });
        auto typed_off = bench::median_of(3, [&] {
            return bench::run_editor({"-r", small}, typing + leave);
        });
        auto yank_on = bench::median_of(3, [&] { return bench::run_editor({big}, yank); });
        auto yank_off = bench::median_of(3, [&] { return bench::run_editor({"-r", big}, yank); });
        if (!typed_on.ok || !typed_off.ok || !yank_on.ok || !yank_off.ok)
            state.SkipWithError("a run of the editor failed");
        state.SetIterationTime(typed_on.seconds);
        state.counters["type_on_ms"] = typed_on.seconds * 1e3;
        state.counters["type_off_ms"] = typed_off.seconds * 1e3;
        state.counters["type_ratio"] = typed_on.seconds / typed_off.seconds;
        state.counters["yank_on_ms"] = yank_on.seconds * 1e3;
        state.counters["yank_off_ms"] = yank_off.seconds * 1e3;
        state.counters["yank_ratio"] = yank_on.seconds / yank_off.seconds;
    }
}
BENCHMARK(BM_WholeProgramWithAndWithoutTheJournal)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
