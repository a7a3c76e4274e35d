// Bytes the redisplay sends a terminal for the common changes of an 80x24
// screen of text. Each benchmark reports its count in the "bytes" column and
// its target in the label. The counting terminal charges every put_char one
// byte and every operation the length of xterm's string for it: "cm" as
// ESC [ row ; col H with the row and column in decimal, "ce" ESC [ K (3),
// "cl" ESC [ H ESC [ 2 J (7), "so" ESC [ 7 m (4), "se" ESC [ 2 7 m (5); xterm
// has no colour strings, so colours cost nothing; the other styles cost
// ESC [ and m with two bytes for each style.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "commands/movement.h"
#include "commands/search.h"
#include "core/command_loop.h"
#include "display/decorations.h"
#include "display/display.h"
#include "display/match_layers.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/buffers.h"
#include "text/lines.h"
#include "text/records.h"

namespace {

using namespace kelva;

struct OutOfKeys {};

class CountingTerminal : public NullTerminal {
public:
    long bytes = 0;
    std::deque<int> keys;

    int open() override {
        NullTerminal::open();
        reverse_video_available = true;
        erase_eol_available = true;
        styles_available = STYLE_ALL;
        return 0;
    }
    // Styles besides reverse video as one ESC [ ... m with two bytes for each.
    int set_attributes(const CellAttr& attr) override {
        const int others = std::popcount(static_cast<unsigned>(attr.style & ~STYLE_REVERSE));
        if (others == 0) return reverse(attr.reverse() ? 1 : 0);
        bytes += 3 + 2 * (others + (attr.reverse() ? 1 : 0));
        return 0;
    }
    int put_char(int) override {
        ++bytes;
        return 0;
    }
    int move(int row, int col) override {
        bytes +=
            static_cast<long>(4 + std::to_string(row + 1).size() + std::to_string(col + 1).size());
        return 0;
    }
    int erase_eol() override {
        bytes += 3;
        return 0;
    }
    int erase_eop() override {
        bytes += 7;
        return 0;
    }
    int clear_desk() override { return erase_eop(); }
    int reverse(int state) override {
        bytes += state ? 4 : 5;
        return 0;
    }
    int get_char() override {
        if (keys.empty()) throw OutOfKeys{};
        int c = keys.front();
        keys.pop_front();
        return c;
    }
    int typeahead() override { return keys.empty() ? 0 : 1; }
};

CountingTerminal terminal;

constexpr const char* WORDS[] = {"the",  "quick", "brown", "fox",    "jumps", "over",
                                 "lazy", "dog",   "while", "editor", "draws", "rows"};

// A fresh editor with 60 lines of distinct text of about 60 characters,
// drawn once, the point at the start.
void screen_of_text() {
    shutdown_editor();
    terminal.keys.clear();
    start_editor(terminal);
    unsigned seed = 1;
    for (int i = 0; i < 60; ++i) {
        std::string line = std::to_string(i + 1) + ":";
        while (line.size() < 56) {
            seed = seed * 1103515245u + 12345u;
            line += " ";
            line += WORDS[(seed >> 16) % std::size(WORDS)];
        }
        append_line(current_buffer, line);
    }
    current_window->top_line = current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
}

TextLine* line_at(int index) {
    TextLine* lp = current_buffer->first_line();
    while (index-- > 0) lp = lp->next;
    return lp;
}

// The figure in the "bytes" column, its target (if any) in the label.
void report(benchmark::State& state, double value, double target, const char* unit = "bytes") {
    state.counters["bytes"] = value;
    char label[128];
    if (target > 0)
        std::snprintf(label, sizeof label, "target: at most %g %s (%s)", target, unit,
                      value <= target ? "met" : "NOT MET");
    else
        std::snprintf(label, sizeof label, "no target");
    state.SetLabel(label);
}

void BM_FirstFullDraw(benchmark::State& state) {
    long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen_of_text();
        terminal.bytes = 0;
        state.ResumeTiming();
        update(false);
        bytes = terminal.bytes;
    }
    report(state, static_cast<double>(bytes), 0);
    state.SetLabel("no target; bytes at xterm's costs: cm ESC[r;cH, ce 3, cl 7, so 4, se 5");
}
BENCHMARK(BM_FirstFullDraw);

// A full screen drawn, with the point moved to a line in its middle, at the
// offset given (-1: the end of the line).
void drawn_screen_with_point(std::int32_t offset) {
    screen_of_text();
    update(false);
    current_window->point_line = line_at(11);
    current_window->point_offset = offset < 0 ? current_window->point_line->used : offset;
    current_window->flags |= REDRAW_CURSOR;
}

// Typing at the end of the line in the middle of the screen: the first
// character also marks the buffer changed on the mode line.
void BM_TypeAtLineEnd(benchmark::State& state) {
    long first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drawn_screen_with_point(-1);
        update(false);
        state.ResumeTiming();
        terminal.bytes = 0;
        execute_key('x', FALSE, 1);
        update(false);
        first = terminal.bytes;
    }
    report(state, static_cast<double>(first), 40);
}
BENCHMARK(BM_TypeAtLineEnd);

void BM_TypeFollowingCharacters(benchmark::State& state) {
    long following = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drawn_screen_with_point(-1);
        execute_key('x', FALSE, 1);
        update(false);
        state.ResumeTiming();
        following = 0;
        for (int i = 0; i < 10; ++i) {
            terminal.bytes = 0;
            execute_key('a' + i, FALSE, 1);
            update(false);
            following = std::max(following, terminal.bytes);
        }
    }
    // The largest of ten characters typed after the first.
    report(state, static_cast<double>(following), 12);
}
BENCHMARK(BM_TypeFollowingCharacters);

void BM_LineDown(benchmark::State& state) {
    long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drawn_screen_with_point(5);
        update(false);
        state.ResumeTiming();
        terminal.bytes = 0;
        next_line(FALSE, 1);
        update(false);
        bytes = terminal.bytes;
    }
    report(state, static_cast<double>(bytes), 12);
}
BENCHMARK(BM_LineDown);

// One page forward as the page command moves: the window's rows less the
// overlap, the point to the new top line.
void BM_ScrollOnePage(benchmark::State& state) {
    long bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen_of_text();
        update(false);
        state.ResumeTiming();
        terminal.bytes = 0;
        Window* w = current_window;
        w->top_line = line_at(w->rows - overlap);
        w->point_line = w->top_line;
        w->point_offset = 0;
        w->flags |= REDRAW_ALL;
        update(false);
        bytes = terminal.bytes;
    }
    report(state, static_cast<double>(bytes), 0);
}
BENCHMARK(BM_ScrollOnePage);

// Bytes per key for ten characters typed right after a search for a word
// with matches all over the screen, with every match highlighted or not.
double bytes_per_key_after_search(bool all) {
    screen_of_text();
    allmatches = all;
    set_search_text("the");
    update(false);
    this_command_flags = 0;
    hunt_forward(FALSE, 1);
    last_command_flags = this_command_flags;
    update(false);
    terminal.bytes = 0;
    for (int i = 0; i < 10; ++i) {
        execute_key('a' + i, FALSE, 1);
        update(false);
    }
    allmatches = true;
    return static_cast<double>(terminal.bytes) / 10;
}

// The first key after the search takes the highlights away; the ratio of
// the bytes per key with them to the bytes without.
void BM_TypeAfterSearchWithAllMatches(benchmark::State& state) {
    double ratio = 0;
    for (auto _ : state) {
        const double off = bytes_per_key_after_search(false);
        const double on = bytes_per_key_after_search(true);
        ratio = off > 0 ? on / off : 0;
        state.counters["off"] = off;
        state.counters["on"] = on;
    }
    report(state, ratio, 2, "times the bytes with highlighting off");
}
BENCHMARK(BM_TypeAfterSearchWithAllMatches);
// Line numbers and soft wrap on or off, as set from a start-up file.
void decorate(bool on) {
    linenums = on;
    softwrap = on;
    decorations_changed();
}

// The bytes of ten characters typed after a first one at the end of a line
// in the middle of the screen.
long typing_bytes(bool decorated) {
    drawn_screen_with_point(-1);
    decorate(decorated);
    update(false);
    execute_key('x', FALSE, 1);
    update(false);
    long total = 0;
    for (int i = 0; i < 10; ++i) {
        terminal.bytes = 0;
        execute_key('a' + i, FALSE, 1);
        update(false);
        total += terminal.bytes;
    }
    decorate(false);
    return total;
}

// Typing with line numbers and soft wrap on, against typing with them off:
// the figure is the ratio of bytes per key.
void BM_TypeWithNumbersAndWrap(benchmark::State& state) {
    double ratio = 0;
    for (auto _ : state) {
        const long plain = typing_bytes(false);
        const long decorated = typing_bytes(true);
        ratio = plain > 0 ? static_cast<double>(decorated) / static_cast<double>(plain) : 0;
    }
    report(state, ratio, 2, "times the bytes per key without them");
}
BENCHMARK(BM_TypeWithNumbersAndWrap);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A command and its redisplay at line 2,000,000 against line 1 of a buffer
// of that many lines, with line numbers and soft wrap on: the figure is the ratio.
void BM_NumberedCommandAtTheLastLine(benchmark::State& state) {
    constexpr int lines = 2'000'000;
    shutdown_editor();
    terminal.keys.clear();
    start_editor(terminal);
    for (int i = 0; i < lines; ++i)
        append_line(current_buffer, "the quick brown fox jumps over it");
    decorate(true);
    auto at_line = [&](int line) {
        current_window->point_line = current_buffer->first_line();
        current_window->point_offset = 0;
        current_window->top_line = current_window->point_line;
        if (line > 1) next_line(TRUE, line - 1);
        update(true);
        constexpr int rounds = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            execute_key('x', FALSE, 1);
            update(true);
            execute_key(KEY_CTRL | '_', FALSE, 1);
            update(true);
        }
        return seconds_since(start) / rounds;
    };
    double ratio = 0;
    for (auto _ : state) {
        const double first = at_line(1);
        const double last = at_line(lines);
        ratio = first > 0 ? last / first : 0;
    }
    decorate(false);
    report(state, ratio, 1.5, "times the cost at line 1");
}
BENCHMARK(BM_NumberedCommandAtTheLastLine)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seconds per page over 10 MB of lines of 1,000 characters, paging from the
// start for as many pages as the file has (with wrap, each page shows rows).
double paging_seconds(bool wrap) {
    shutdown_editor();
    terminal.keys.clear();
    start_editor(terminal);
    // Lines of words in an order of their own, so that every row of every
    // page differs from the row it replaces, wrapped or not.
    unsigned seed = 7;
    for (int i = 0; i < 10'000; ++i) {
        std::string line = std::to_string(i) + ":";
        while (line.size() < 1000) {
            seed = seed * 1103515245u + 12345u;
            line += " ";
            line += WORDS[(seed >> 16) % std::size(WORDS)];
        }
        line.resize(1000);
        append_line(current_buffer, line);
    }
    softwrap = wrap;
    decorations_changed();
    current_window->top_line = current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    update(true);
    int pages = 0;
    const auto start = std::chrono::steady_clock::now();
    // A page without wrap may land past the last line, on the end of the buffer.
    while (current_window->point_line != current_buffer->last_line() &&
           current_window->point_line != current_buffer->header && pages < 200'000) {
        next_page(FALSE, 1);
        update(true);
        ++pages;
    }
    const double seconds = seconds_since(start);
    softwrap = false;
    decorations_changed();
    return pages > 0 ? seconds / pages : 0;
}

void BM_PagingWrappedLines(benchmark::State& state) {
    double ratio = 0;
    for (auto _ : state) {
        const double plain = paging_seconds(false);
        const double wrapped = paging_seconds(true);
        ratio = plain > 0 ? wrapped / plain : 0;
    }
    report(state, ratio, 2, "times a page without wrap");
}
BENCHMARK(BM_PagingWrappedLines)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10,000 keys typed ahead through the command loop: lines of 70 characters
// ended by RET. The update gives way to the keys still waiting.
void BM_TypeaheadBurst(benchmark::State& state) {
    constexpr int total = 10'000;
    double per_key = 0;
    for (auto _ : state) {
        state.PauseTiming();
        screen_of_text();
        update(false);
        for (int i = 0; i < total; ++i) terminal.keys.push_back(i % 71 == 70 ? '\r' : 'a' + i % 26);
        terminal.bytes = 0;
        state.ResumeTiming();
        try {
            run_until_exit();
        } catch (const OutOfKeys&) {
        }
        per_key = static_cast<double>(terminal.bytes) / total;
    }
    report(state, per_key, 1.5, "bytes per key");
}
BENCHMARK(BM_TypeaheadBurst)->Unit(benchmark::kMillisecond);

}  // namespace
