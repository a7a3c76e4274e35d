// Bytes written to the terminal for window and screen changes on an 80x24
// screen of text, each beside the bytes of a full redraw of the same screen
// measured in the same run. The counting terminal charges xterm's string
// lengths, as the display benchmarks do: "cm" ESC [ row ; col H, "ce" 3,
// "cl" 7, "so" 4, "se" 5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "display/display.h"
#include "display/screens.h"
#include "display/windows.h"
#include "null_terminal.h"
#include "program/init.h"
#include "program/program.h"
#include "text/lines.h"
#include "text/records.h"

namespace {

using namespace kelva;

class CountingTerminal : public NullTerminal {
public:
    long bytes = 0;

    int open() override {
        NullTerminal::open();
        reverse_video_available = true;
        erase_eol_available = true;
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
    int typeahead() override { return 0; }
};

CountingTerminal terminal;

// A fresh editor on 200 lines of distinct text, drawn once.
void screen_of_text() {
    shutdown_editor();
    start_editor(terminal);
    for (int i = 0; i < 200; ++i) {
        std::string line = std::to_string(i + 1) + ": the quick brown fox jumps over the lazy dog";
        append_line(current_buffer, line);
    }
    current_window->top_line = current_window->point_line = current_buffer->first_line();
    current_window->point_offset = 0;
    update(true);
}

// Bytes of one update after the change.
template <typename Change>
long bytes_of(Change change) {
    terminal.bytes = 0;
    change();
    update(true);
    return terminal.bytes;
}

long full_redraw_bytes() {
    screen_of_text();
    return bytes_of([] { full_redraw = true; });
}

void report(benchmark::State& state, long bytes, long full, bool must_be_less) {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["full_redraw"] = static_cast<double>(full);
    char label[128];
    double ratio = full > 0 ? static_cast<double>(bytes) / static_cast<double>(full) : 0;
    if (must_be_less)
        std::snprintf(label, sizeof label, "%.2f of a full redraw (%ld); target below 1 (%s)",
                      ratio, full, bytes < full ? "met" : "NOT MET");
    else
        std::snprintf(label, sizeof label, "%.2f of a full redraw (%ld)", ratio, full);
    state.SetLabel(label);
}

void BM_SplitFullWindow(benchmark::State& state) {
    long bytes = 0;
    long full = 0;
    for (auto _ : state) {
        state.PauseTiming();
        full = full_redraw_bytes();
        screen_of_text();
        state.ResumeTiming();
        bytes = bytes_of([] { split_current_window(FALSE, 1); });
    }
    report(state, bytes, full, false);
}
BENCHMARK(BM_SplitFullWindow);

// Two windows on different parts of the text; the switch redraws mode lines.
void BM_SwitchWindows(benchmark::State& state) {
    long bytes = 0;
    long full = 0;
    for (auto _ : state) {
        state.PauseTiming();
        full = full_redraw_bytes();
        screen_of_text();
        split_current_window(FALSE, 1);
        move_window_down(TRUE, 50);
        update(true);
        state.ResumeTiming();
        bytes = bytes_of([] { next_window(FALSE, 1); });
    }
    report(state, bytes, full, true);
}
BENCHMARK(BM_SwitchWindows);

// Two screens of the same size on different parts of the text.
void BM_SwitchScreens(benchmark::State& state) {
    long bytes = 0;
    long full = 0;
    for (auto _ : state) {
        state.PauseTiming();
        full = full_redraw_bytes();
        screen_of_text();
        current_buffer->point_line = current_window->point_line;
        Screen* other = create_screen("OTHER", current_buffer);
        select_screen(other, false);
        split_current_window(FALSE, 1);
        move_window_down(TRUE, 30);
        update(true);
        state.ResumeTiming();
        bytes = bytes_of([] { select_screen(find_screen("MAIN"), false); });
    }
    report(state, bytes, full, true);
}
BENCHMARK(BM_SwitchScreens);

// The terminal grows to 30x100: everything is drawn again at the new size.
void BM_ResizeRedraw(benchmark::State& state) {
    long bytes = 0;
    long full = 0;
    for (auto _ : state) {
        state.PauseTiming();
        full = full_redraw_bytes();
        screen_of_text();
        state.ResumeTiming();
        terminal.bytes = 0;
        terminal_resized(30, 100);
        bytes = terminal.bytes;
    }
    report(state, bytes, full, false);
}
BENCHMARK(BM_ResizeRedraw);

}  // namespace
