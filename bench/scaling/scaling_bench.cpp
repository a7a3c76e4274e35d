// Does every big operation cost time in proportion to the text it touches?
// Each row runs one operation at three sizes, the largest at least 30 times
// the smallest, through the command loop's own key execution (and the
// redisplay where a user would see it), and prints the time per byte (or per
// line, key, word or file) at each size beside that at the smallest. Target:
// at the largest size at most 2 times the smallest's, and the 10 MB yank and
// its undo under 0.2 s each. Each figure is the median of three runs.
//
// Beside each figure: the page faults its timed part took, since first
// touches of fresh memory are a good part of the largest sizes' time.
//
// KELVA_SCALING_ROWS picks rows by a part of their names ("yank", "kill" ...);
// KELVA_SCALING_LIMIT (seconds, default 60) skips the larger sizes of a row
// once one of its runs took longer.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "display/display.h"
#include "files/file_commands.h"
#include "null_terminal.h"
#include "program/command_line.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/keys.h"
#include "text/lines.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/undo.h"

namespace {

using namespace kelva;
using Clock = std::chrono::steady_clock;

NullTerminal null_terminal;

void fresh_editor() {
    shutdown_editor();
    start_editor(null_terminal);
}

// Runs the keys given in key notation ("M-<", "^W"), each as its own command.
void run_keys(std::initializer_list<const char*> keys, int f = FALSE, int n = 1) {
    for (const char* k : keys) {
        last_command_flags = 0;
        execute_key(text_to_key(k), f, n);
    }
}

// Page faults so far: first touches of fresh memory, which the kernel fills
// with zeros, cost time that grows with the memory a large text needs.
long page_faults() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The start of a timed part: its seconds, and the page faults it took, which
// the run's report picks up.
long timed_faults = 0;
struct Timed {
    Clock::time_point at = Clock::now();
    long faults = page_faults();
    double seconds() const {
        timed_faults = page_faults() - faults;
        return std::chrono::duration<double>(Clock::now() - at).count();
    }
};

// The bytes the allocator has handed out and not had back (the line pool's
// slabs count whole, so freed lines do not make room look free), with the
// editor's own large blocks, which the system allocator does not see.
double allocated_bytes() {
    struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd + large_block_bytes());
}

constexpr const char* WORDS[] = {"the",  "quick", "brown", "fox",    "jumps", "over",
                                 "lazy", "dog",   "while", "editor", "draws", "rows"};

// A line of about 50 characters of words.
std::string words_line(unsigned& seed) {
    std::string line;
    while (line.size() < 44) {
        seed = seed * 1103515245u + 12345u;
        if (!line.empty()) line += ' ';
        line += WORDS[(seed >> 16) % std::size(WORDS)];
    }
    return line;
}

void buffer_of_lines(long lines) {
    fresh_editor();
    unsigned seed = 1;
    for (long i = 0; i < lines; ++i) append_line(current_buffer, words_line(seed));
    current_window->top_line = current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
}

void buffer_of_one_line(long bytes) {
    fresh_editor();
    append_line(current_buffer, std::string(static_cast<std::size_t>(bytes), 'x'));
    current_window->top_line = current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
}

// One measurement: the seconds the timed part took and the units it handled.
struct Sample {
    double seconds = 0;
    double units = 0;
    double memory = -1;  // bytes added, when measured
};

struct Row {
    const char* name;
    const char* unit;
    std::vector<long> sizes;
    std::function<Sample(long)> run;
    double limit = 0;  // seconds the largest size must stay under, when given
};

// Kills a whole buffer (M-< M-space M-> ^W) to have its text in the kill ring.
void kill_whole_buffer() { run_keys({"M-<", "M- ", "M->", "^W"}); }

Sample yank_line(long bytes) {
    buffer_of_one_line(bytes);
    kill_whole_buffer();
    Timed start;
    run_keys({"^Y"});
    update(true);
    return {start.seconds(), static_cast<double>(bytes)};
}

Sample undo_yank_line(long bytes) {
    buffer_of_one_line(bytes);
    kill_whole_buffer();
    run_keys({"^Y"});
    update(true);
    Timed start;
    run_keys({"^_"});
    update(true);
    return {start.seconds(), static_cast<double>(bytes)};
}

Sample yank_lines(long lines) {
    buffer_of_lines(lines);
    kill_whole_buffer();
    Timed start;
    run_keys({"^Y"});
    update(true);
    return {start.seconds(), static_cast<double>(lines)};
}

// Typing into one line, the screen brought up to date after every key.
Sample type_one_line(long keys) {
    fresh_editor();
    Timed start;
    for (long i = 0; i < keys; ++i) {
        last_command_flags = 0;
        execute_key('a' + static_cast<int>(i % 26), FALSE, 1);
        update(false);
    }
    return {start.seconds(), static_cast<double>(keys)};
}

// 2,000 characters typed at the end of a line of the given size.
Sample type_at_end_of(long bytes) {
    constexpr int KEYS = 2000;
    buffer_of_one_line(bytes);
    run_keys({"^E"});
    update(true);
    Timed start;
    for (int i = 0; i < KEYS; ++i) {
        execute_key('a' + i % 26, FALSE, 1);
        update(false);
    }
    // Per key: the size of the line must not matter.
    return {start.seconds(), static_cast<double>(KEYS)};
}

// One paragraph of the given number of words, on lines of about 50
// characters, filled.
Sample fill_words(long words) {
    fresh_editor();
    unsigned seed = 7;
    long left = words;
    std::string line;
    while (left > 0) {
        seed = seed * 1103515245u + 12345u;
        if (!line.empty()) line += ' ';
        line += WORDS[(seed >> 16) % std::size(WORDS)];
        --left;
        if (line.size() > 44 || left == 0) {
            append_line(current_buffer, line);
            line.clear();
        }
    }
    current_window->top_line = current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    Timed start;
    run_keys({"M-Q"});
    update(true);
    return {start.seconds(), static_cast<double>(words)};
}

// ^U n ^K in a buffer of 2n lines, and the memory the kill added.
Sample kill_lines(long lines) {
    buffer_of_lines(2 * lines);
    double before = allocated_bytes();
    Timed start;
    last_command_flags = 0;
    execute_key(text_to_key("^K"), TRUE, static_cast<int>(lines));
    update(true);
    Sample s{start.seconds(), static_cast<double>(lines)};
    s.memory = allocated_bytes() - before;
    return s;
}

Sample undo_kill_lines(long lines) {
    buffer_of_lines(2 * lines);
    last_command_flags = 0;
    execute_key(text_to_key("^K"), TRUE, static_cast<int>(lines));
    Timed start;
    run_keys({"^_"});
    update(true);
    return {start.seconds(), static_cast<double>(lines)};
}

// Words counted and case changed over a whole buffer of lines.
Sample region_command(long lines, const char* key) {
    buffer_of_lines(lines);
    run_keys({"M-<", "M- ", "M->"});
    Timed start;
    run_keys({key});
    update(true);
    return {start.seconds(), static_cast<double>(lines)};
}

Sample undo_upper_case(long lines) {
    region_command(lines, "^X^U");
    Timed start;
    run_keys({"^_"});
    update(true);
    return {start.seconds(), static_cast<double>(lines)};
}

// Files of one base name in directories of their own, named on the command
// line: each gets a buffer whose name needs a number of its own.
Sample open_files(long files) {
    fresh_editor();
    char pattern[] = "/tmp/kelva-scaling-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern);
    std::vector<std::string> names{"kelva"};
    for (long i = 0; i < files; ++i) {
        std::filesystem::path sub = dir / std::to_string(i);
        std::filesystem::create_directory(sub);
        std::string name = (sub / "notes.txt").string();
        std::ofstream(name) << "a line of notes\n";
        names.push_back(name);
    }
    std::vector<const char*> argv;
    for (const std::string& name : names) argv.push_back(name.c_str());
    Timed start;
    process_command_line(static_cast<int>(argv.size()), argv.data());
    Sample s{start.seconds(), static_cast<double>(files)};
    std::filesystem::remove_all(dir);
    return s;
}

// Files of names of their own found one after another as find-file does:
// each looks for a buffer already holding its file first, and reading it
// looks in its directory for a copy an unfinished save left. Either each file
// in a directory of its own, or all in one.
Sample find_files_in(long files, bool one_directory) {
    fresh_editor();
    char pattern[] = "/tmp/kelva-scaling-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(pattern);
    std::vector<std::string> names;
    for (long i = 0; i < files; ++i) {
        std::filesystem::path sub = one_directory ? dir : dir / std::to_string(i);
        std::filesystem::create_directories(sub);
        std::string name = (sub / ("notes" + std::to_string(i) + ".txt")).string();
        std::ofstream(name) << "a line of notes\n";
        names.push_back(name);
    }
    Timed start;
    for (const std::string& name : names) get_file(name, true);
    Sample s{start.seconds(), static_cast<double>(files)};
    fresh_editor();
    std::filesystem::remove_all(dir);
    return s;
}

Sample find_files(long files) { return find_files_in(files, false); }
Sample find_files_in_one_directory(long files) { return find_files_in(files, true); }

std::vector<Row> rows() {
    return {
        {"yank a killed line", "byte", {100'000, 1'000'000, 10'000'000}, yank_line, 0.2},
        {"undo the yank of a line", "byte", {100'000, 1'000'000, 10'000'000}, undo_yank_line, 0.2},
        {"yank a region of lines", "line", {10'000, 100'000, 1'000'000}, yank_lines},
        {"type into one line", "key", {3'000, 30'000, 100'000}, type_one_line},
        {"type 2,000 keys at the end of a line of",
         "key",
         {1'000, 1'000'000, 100'000'000},
         type_at_end_of},
        {"fill a paragraph", "word", {10'000, 100'000, 1'000'000}, fill_words},
        {"kill lines", "line", {10'000, 100'000, 1'000'000}, kill_lines},
        {"undo the kill of lines", "line", {10'000, 100'000, 1'000'000}, undo_kill_lines},
        {"count words",
         "line",
         {10'000, 100'000, 1'000'000},
         [](long n) { return region_command(n, "M-^C"); }},
        {"upper-case a region",
         "line",
         {10'000, 100'000, 1'000'000},
         [](long n) { return region_command(n, "^X^U"); }},
        {"undo the upper-casing", "line", {10'000, 100'000, 1'000'000}, undo_upper_case},
        {"open files of one base name", "file", {100, 300, 1'000}, open_files},
        {"find files one after another", "file", {300, 3'000, 10'000}, find_files},
        {"find files of one directory", "file", {300, 3'000, 10'000}, find_files_in_one_directory},
    };
}

}  // namespace

int main() {
    const char* only = std::getenv("KELVA_SCALING_ROWS");
    const char* limit_text = std::getenv("KELVA_SCALING_LIMIT");
    double limit = limit_text != nullptr ? std::atof(limit_text) : 60;
    bool all_met = true;
    std::printf("%-42s %12s %10s %14s %8s\n", "operation", "size", "seconds", "ns per unit",
                "ratio");
    for (const Row& row : rows()) {
        if (only != nullptr && std::string(row.name).find(only) == std::string::npos) continue;
        double first_per_unit = 0;
        double last_ratio = 0;
        double last_seconds = 0;
        bool skipped = false;
        for (long size : row.sizes) {
            if (skipped) {
                std::printf("%-42s %12ld %10s\n", row.name, size, "skipped");
                continue;
            }
            std::vector<Sample> samples;
            long faults = 0;
            for (int i = 0; i < 3; ++i) {
                samples.push_back(row.run(size));
                faults += timed_faults;
                if (samples.back().seconds > limit) break;
            }
            faults /= static_cast<long>(samples.size());
            std::sort(samples.begin(), samples.end(),
                      [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
            const Sample& median = samples[samples.size() / 2];
            double per_unit = median.seconds / median.units;
            if (first_per_unit == 0) first_per_unit = per_unit;
            last_ratio = per_unit / first_per_unit;
            last_seconds = median.seconds;
            std::printf("%-42s %12ld %10.4f %14.1f %8.2f", row.name, size, median.seconds,
                        per_unit * 1e9, last_ratio);
            std::printf("   %ld page faults a run", faults);
            if (median.memory >= 0) std::printf(", %.1f MB added", median.memory / 1e6);
            std::printf("\n");
            skipped = median.seconds > limit;
        }
        bool met = !skipped && last_ratio <= 2.0 && (row.limit == 0 || last_seconds < row.limit);
        all_met = all_met && met;
        std::printf("%-42s %s (per %s at the largest size at most 2 times the smallest's%s)\n\n",
                    row.name, met ? "met" : "NOT MET", row.unit,
                    row.limit > 0 ? ", under 0.2 s" : "");
        std::fflush(stdout);
    }
    shutdown_editor();
    std::printf("%s\n", all_met ? "every row is linear" : "NOT every row is linear");
    return 0;
}
