// Tabs: inserting them, and converting a run of lines between tabs and spaces.
#include <cstdlib>

#include "commands/editing.h"
#include "commands/movement.h"
#include "commands/regions.h"
#include "core/command_loop.h"
#include "text/columns.h"
#include "text/lines.h"
#include "text/state.h"

namespace kelva {

int softtab = 0;

namespace {

bool is_blank(int c) { return c == ' ' || c == '\t'; }

// Runs convert on each line the command covers: without an argument the
// region's lines, from its start; with one, n lines from the point's line,
// upwards for a negative n. The point moves between lines with the line
// moves, so the goal column is theirs.
template <typename Convert>
int for_each_covered_line(int f, int n, bool end_at_line_start, Convert convert) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    std::int32_t count = f ? std::abs(n) : region_lines();
    bool upwards = f && n < 0;
    for (std::int32_t i = 0; i < count; ++i) {
        convert();
        if ((upwards ? previous_line(FALSE, 1) : next_line(FALSE, 1)) != TRUE) break;
    }
    if (end_at_line_start) current_window->point_offset = 0;
    this_command_flags &= ~CMD_LINE_MOVE;
    mark_changed(REDRAW_ALL);
    return TRUE;
}

void detab_line() {
    Window* w = current_window;
    w->point_offset = 0;
    while (w->point_offset < w->point_line->used) {
        std::int32_t i = w->point_offset;
        if (w->point_line->at(i) == '\t') {
            delete_chars(1, false);
            insert_chars(hardtab - i % hardtab, ' ');
        } else {
            ++w->point_offset;
        }
    }
    w->point_offset = 0;
}

void entab_line() {
    Window* w = current_window;
    w->point_offset = 0;
    std::int32_t column = 0;
    std::int32_t run = -1;  // column where the open run of spaces starts
    while (w->point_offset < w->point_line->used) {
        if (run >= 0 && run - run % hardtab + hardtab <= column) {
            // The run reaches a tab stop: two or more spaces become one tab.
            std::int32_t length = column - run;
            if (length >= 2) {
                w->point_offset -= length;
                delete_chars(length, false);
                insert_chars(1, '\t');
            }
            run = -1;
        }
        if (w->point_line->at(w->point_offset) == '\t') {
            std::int32_t at = w->point_offset;
            delete_chars(1, false);
            insert_chars(hardtab - column % hardtab, ' ');
            w->point_offset = at;
        }
        if (w->point_line->at(w->point_offset) == ' ') {
            if (run < 0) run = column;
        } else {
            run = -1;
        }
        ++w->point_offset;
        ++column;
    }
    w->point_offset = 0;
}

// Removes the blanks at the end of the point's line, never before the point.
void trim_line() {
    Window* w = current_window;
    TextLine* lp = w->point_line;
    std::int32_t end = lp->used;
    while (end > w->point_offset && is_blank(lp->at(end - 1))) --end;
    if (end == lp->used) return;
    std::int32_t saved = w->point_offset;
    w->point_offset = end;
    delete_chars(lp->used - end, false);
    w->point_offset = saved;
}

}  // namespace

int handle_tab(int /*f*/, int n) {
    if (n < 0) return FALSE;
    if (n != 1) {
        softtab = n;
        return TRUE;
    }
    if (softtab == 0) return insert_chars(1, '\t');
    return insert_chars(softtab - current_column() % softtab, ' ');
}

int detab_region(int f, int n) {
    if (hardtab == 0) return FALSE;
    return for_each_covered_line(f, n, true, detab_line);
}

int entab_region(int f, int n) {
    if (hardtab == 0) return FALSE;
    return for_each_covered_line(f, n, true, entab_line);
}

int trim_region(int f, int n) { return for_each_covered_line(f, n, false, trim_line); }

void reset_tabs_state() { softtab = 0; }

const StateReset tabs_state_reset{Floor::COMMANDS, "tabs", reset_tabs_state};

}  // namespace kelva
