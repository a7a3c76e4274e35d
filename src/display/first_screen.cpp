#include "display/first_screen.h"

#include <algorithm>
#include <utility>

#include "display/cells.h"
#include "display/display.h"
#include "display/windows.h"
#include "terminal/terminal.h"
#include "text/records.h"
#include "text/state.h"
#include "text/utf8.h"

namespace kelva {

bool firstscreen = true;

namespace {

std::vector<std::string> welcome;

void reset_first_screen_state() {
    welcome.clear();
    firstscreen = true;
}

const StateReset first_screen_state_reset{Floor::DISPLAY, "first screen", reset_first_screen_state};

}  // namespace

void show_first_screen(std::vector<std::string> lines) {
    welcome = std::move(lines);
    redraw_all_windows();
}

bool first_screen_shown() { return !welcome.empty(); }

void end_first_screen() {
    if (welcome.empty()) return;
    welcome.clear();
    redraw_all_windows();
}

void paint_first_screen() {
    if (welcome.empty() || current_window == nullptr) return;
    const Window& w = *current_window;
    const int rows = w.rows;
    const int cols = screen_cols();
    const int count = static_cast<int>(welcome.size());
    if (rows < count) return;
    std::size_t widest = 0;
    for (const std::string& line : welcome) widest = std::max(widest, line.size());
    const int left = std::max(0, (cols - static_cast<int>(widest)) / 2);
    const int top = w.top_row + (rows - count) / 2;
    for (int i = 0; i < count; ++i) {
        VideoRow* v = window_row(top + i);
        if (v == nullptr) continue;
        vt_move(top + i, left);
        for (const char c : welcome[static_cast<std::size_t>(i)]) {
            if (vt_column() >= cols) break;
            vt_putc(static_cast<unsigned char>(c));
        }
        v->flags |= ROW_CHANGED;
    }
}

}  // namespace kelva
