// The region between marks $hilight and $hilight + 1 of the current window,
// shown in reverse video: the last match of a search and the region the
// mouse drags both end up there.
#include <algorithm>
#include <utility>

#include "display/display.h"
#include "display/layers.h"
#include "text/columns.h"
#include "text/records.h"

namespace kelva {

namespace {

constexpr int LAST_HILIGHT_MARK = NMARKS - 2;

class RegionLayer : public AttributeLayer {
public:
    bool begin(Window& w) override;
    void paint(LayerRow& row) override;

private:
    // The window rows (from 0, negative above the window) and columns of the
    // region's two ends, the first end first.
    int first_row_ = 0;
    int first_col_ = 0;
    int second_row_ = 0;
    int second_col_ = 0;
};

bool RegionLayer::begin(Window& w) {
    if (&w != current_window || hilight < 0 || hilight > LAST_HILIGHT_MARK) return false;
    const auto h = static_cast<std::size_t>(hilight);
    const TextLine* marks[2] = {w.mark_line[h], w.mark_line[h + 1]};
    if (marks[0] == nullptr || marks[1] == nullptr) return false;

    // Rows of the two marks, found walking down and up from the top line at once.
    const TextLine* header = w.buffer->header;
    int rows[2] = {0, 0};
    bool found[2] = {false, false};
    const TextLine* down = w.top_line;
    const TextLine* up = w.top_line->prev;
    bool down_live = true;
    bool up_live = up != header;
    int down_row = 0;
    int up_row = -1;
    auto note = [&](const TextLine* lp, int row) {
        for (int i = 0; i < 2; ++i)
            if (!found[i] && marks[i] == lp) {
                rows[i] = row;
                found[i] = true;
            }
    };
    while ((!found[0] || !found[1]) && (down_live || up_live)) {
        if (down_live) {
            note(down, down_row);
            if (down == header) {
                down_live = false;
            } else {
                down = down->next;
                ++down_row;
            }
        }
        if (up_live) {
            note(up, up_row);
            up = up->prev;
            --up_row;
            up_live = up != header;
        }
    }
    if (!found[0] || !found[1]) return false;

    const int nlines = w.rows + (modeflag ? 0 : 1);
    if ((rows[0] < 0 && rows[1] < 0) || (rows[0] >= nlines && rows[1] >= nlines)) return false;
    int cols_at[2] = {column_at(marks[0], w.mark_offset[h]),
                      column_at(marks[1], w.mark_offset[h + 1])};
    int first = 0;
    int second = 1;
    if (rows[1] < rows[0] || (rows[1] == rows[0] && cols_at[1] < cols_at[0]))
        std::swap(first, second);
    first_row_ = rows[first];
    first_col_ = cols_at[first];
    second_row_ = rows[second];
    second_col_ = cols_at[second];
    // The highlight is computed again on every update while it is shown.
    w.flags |= REDRAW_ALL;
    return true;
}

void RegionLayer::paint(LayerRow& row) {
    if (row.index < first_row_ || row.index > second_row_) return;
    const int start = row.index == first_row_ ? first_col_ : 0;
    int end = 0;
    if (row.index == second_row_)
        end = second_col_;
    else if (row.line != nullptr)
        end = column_at(row.line, row.line->used);
    row.paint(start, end, REVERSE_ATTR);
}

}  // namespace

AttributeLayer* region_layer() {
    static RegionLayer layer;
    return &layer;
}

}  // namespace kelva
