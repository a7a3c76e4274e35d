// The first stage of a row: text becomes cells. Characters are put into a
// virtual row one at a time, tabs expanded to their stops, control and 8-bit
// characters in their visible form, UTF-8 characters by their display width,
// and a line that goes on past the right edge marked with "$". Every cell a
// row gets here is plain: attributes are the layers' (layers.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "display/video.h"

namespace kelva {

struct TextLine;

// The virtual row, if it is one the windows may use (never the message line).
VideoRow* window_row(int row);
int screen_cols();

// Renders a line (nullptr for an empty row) into a row with its column
// `start` in the row's cell `left` (the cells left of it are a gutter's) and
// tab stops counted from the line's column `tabs`; the row is to be written
// in the colours fg and bg; with stop at 0 or more the row ends before the
// line's column stop (the next row of a wrapped line starts there). With
// offset, the row starts at that offset of the line when it is more than 0
// (its column being start), and the offset where the row ended is left there.
void render_row(int row, const TextLine* lp, int start, int tabs, int fg, int bg, int left = 0,
                int stop = -1, std::int32_t* offset = nullptr);
// Renders text character by character at the rendering position (vt_move).
void vt_puts(std::string_view text);
// The column the next character goes to.
int vt_column();
// The last column shows "$": a wide character it would cut loses its first
// column too, so that no half of one is left on the screen.
void mark_cut(VideoRow* v, int col);

void reset_cells_state();

}  // namespace kelva
