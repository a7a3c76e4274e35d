// The third stage of a row: decorations around the text and its layers. A
// gutter takes the cells left of the text (line numbers, marks); continuation
// rows show the rest of a line wider than the window. With nothing installed
// the gutter is 0 cells wide and every line takes one row.
#pragma once

#include <cstdint>
#include <vector>

namespace kelva {

struct TextLine;
struct VideoRow;
struct Window;

class Gutter {
public:
    virtual ~Gutter() = default;
    // The cells the gutter takes left of the window's text.
    virtual int width(const Window& window) = 0;
    // Draws the gutter's cells of one window row showing the line (nullptr
    // past the buffer's end); `continuation` is true on a line's later rows.
    virtual void draw(const Window& window, const TextLine* line, bool continuation,
                      VideoRow& row) = 0;
};

class ContinuationRows {
public:
    virtual ~ContinuationRows() = default;
    // The rows the line takes in the window, at least 1.
    virtual int rows(const Window& window, const TextLine* line) = 0;
    // The line's display column that starts each of its rows, the first 0.
    virtual void starts(const Window& window, const TextLine* line,
                        std::vector<std::int32_t>& columns) = 0;
};

// Installs a decoration (nullptr removes it); the caller keeps it alive.
void install_gutter(Gutter* gutter);
void install_continuation_rows(ContinuationRows* rows);

int gutter_width(const Window& window);
void draw_gutter(const Window& window, const TextLine* line, bool continuation, VideoRow& row);
int line_rows(const Window& window, const TextLine* line);
// The display columns that start the line's rows ({0} without wrapping).
void row_starts(const Window& window, const TextLine* line, std::vector<std::int32_t>& columns);
// Whether lines may take more than one row.
bool wrapping();

// The settings of the decorations.
extern bool linenums;  // $linenums: line numbers in buffers that do not say otherwise
extern bool relnums;   // $relnums: numbers counted from the point's line
extern bool softwrap;  // $softwrap: lines wider than the window go on over more rows

// Whether the window's buffer shows line numbers.
bool shows_line_numbers(const Window& window);
// The gutter's width for a buffer of that many lines in a window of that
// many columns: the digits of the count (at least 3) and a separator, or 0
// when that would leave the text fewer columns than the gutter.
int line_number_width(std::int32_t lines, int columns);
// The columns of text a row of the window holds when lines wrap: the
// window's width less the gutter and the cursor's column at the right edge.
int wrap_width(const Window& window);
// Breaks a line of that text into rows of at most width columns, after the
// last blank that fits or else before the first character that does not
// (never inside a character); the start column of each row.
void wrap_line(const TextLine* line, int width, std::vector<std::int32_t>& columns);

// The row of the window (from 0, counting continuation rows) on which the
// point is shown, or -1 when it is not shown.
int point_window_row(const Window& window);
// The row of a line (from 0) that shows the column.
int row_of_column(const std::vector<std::int32_t>& starts, std::int32_t column);
// Moves a position (a line and one of its rows) n rows down the window's
// buffer (up for a negative n), stopping at the first and the last line;
// the rows actually moved.
int move_rows(const Window& window, TextLine*& line, int& row, int n);
// The window's first shown row of its top line.
int top_subrow(const Window& window);
void set_top(Window& window, TextLine* line, int subrow);

// Installs or removes the built-in gutter and continuation rows as the
// settings say; every window is redrawn.
void decorations_changed();
// Whether the window must be redrawn whole because its gutter's width or,
// with relative numbers, its point's line changed since it was last asked.
bool decorations_need_redraw(const Window& window);
// Called as an update starts: what the gutter knew of line numbers may have changed.
void decorations_begin_update();

void reset_decorations_state();

}  // namespace kelva
