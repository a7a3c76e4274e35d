// The third stage of a row: decorations around the text and its layers. A
// gutter takes the cells left of the text (line numbers, marks); continuation
// rows show the rest of a line wider than the window. With nothing installed
// the gutter is 0 cells wide and every line takes one row.
#pragma once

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
};

// Installs a decoration (nullptr removes it); the caller keeps it alive.
void install_gutter(Gutter* gutter);
void install_continuation_rows(ContinuationRows* rows);

int gutter_width(const Window& window);
void draw_gutter(const Window& window, const TextLine* line, bool continuation, VideoRow& row);
int line_rows(const Window& window, const TextLine* line);

void reset_decorations_state();

}  // namespace kelva
