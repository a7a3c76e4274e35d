// The second stage of a row: attribute layers paint spans over the cells
// that the text became (cells.h). Each layer knows only its own spans; the
// order they paint in is fixed here, a later layer's colours winning over an
// earlier one's and every layer's styles adding up. A slot with no layer
// installed paints nothing and costs nothing.
#pragma once

#include <cstdint>

#include "display/video.h"
#include "terminal/attributes.h"

namespace kelva {

struct TextLine;
struct Window;

// The layers, in the order they paint.
enum LayerSlot : std::uint8_t {
    LAYER_SYNTAX,          // the colours of the buffer's language
    LAYER_WHITESPACE,      // marks on tabs and trailing blanks
    LAYER_SEARCH_MATCHES,  // every visible match of the search
    LAYER_REGION,          // the region between the highlight marks, which the mouse drags too
    LAYER_POINT_MATCH,     // the match at the point
    LAYER_COUNT
};

// One text row of a window, as a layer paints it.
struct LayerRow {
    const Window& window;
    const TextLine* line;  // the line shown, nullptr past the buffer's end
    int index;             // the window's row, from 0
    int first_column;      // the line's display column shown in the row's first text cell
    int left;              // that first text cell (a gutter takes the cells before it)
    VideoRow& cells;
    int last_column = -1;  // a wrapped line's next row starts at this column (-1: none)

    // Paints the line's display columns [from, to) that the row shows.
    void paint(int from, int to, const CellAttr& attr) {
        if (last_column >= 0) to = std::min(to, last_column);
        const int shift = left - first_column;
        cells.paint(std::max(from + shift, left), to + shift, attr);
    }
};

class AttributeLayer {
public:
    virtual ~AttributeLayer() = default;
    // Asked once for each window on every update, before its rows are
    // painted: whether this layer paints anything over the window now.
    virtual bool begin(Window& window) = 0;
    // Paints the layer's spans over one of the window's text rows.
    virtual void paint(LayerRow& row) = 0;
    // A number that stands for what paint() would paint over the row now:
    // equal numbers at two updates mean equal paint for the same line at the
    // same columns. 0, as here, says nothing, and the row is painted.
    virtual std::uint64_t row_token(const LayerRow&) { return 0; }
};

// Puts a layer in its slot (nullptr empties it); the caller keeps it alive
// while it is installed.
void install_layer(LayerSlot slot, AttributeLayer* layer);
AttributeLayer* installed_layer(LayerSlot slot);

// Paints every window of the current screen over the cells rendered so far,
// after every row of this update has been rendered; a row whose attributes
// now differ from the terminal's is marked changed.
void paint_layers();

// The layer of the region between marks $hilight and $hilight + 1 of the
// current window, in reverse video; installed from the start.
AttributeLayer* region_layer();

// Every slot as at start.
void reset_layers_state();

}  // namespace kelva
