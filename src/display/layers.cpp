#include "display/layers.h"

#include <algorithm>
#include <array>
#include <vector>

#include "display/cells.h"
#include "display/decorations.h"
#include "display/display.h"
#include "display/match_layers.h"
#include "text/records.h"

namespace kelva {

namespace {

std::array<AttributeLayer*, LAYER_COUNT> initial_layers() {
    std::array<AttributeLayer*, LAYER_COUNT> slots{};
    slots[LAYER_WHITESPACE] = whitespace_layer();
    slots[LAYER_SEARCH_MATCHES] = search_matches_layer();
    slots[LAYER_REGION] = region_layer();
    return slots;
}

std::array<AttributeLayer*, LAYER_COUNT> layers = initial_layers();
// The windows some layer painted at the last update: their rows are painted
// again (plain, if nothing else) when no layer paints them any more.
std::vector<const Window*> painted_windows;

int text_rows(const Window& w) { return w.rows + (modeflag ? 0 : 1); }

// What the layers painted over each row of the screen at the last update,
// by row: a row whose text was not drawn again and whose layers would paint
// it as then keeps its attributes, unpainted and uncompared.
struct PaintedRow {
    const Window* window = nullptr;
    const TextLine* line = nullptr;
    int first = 0;
    int left = 0;
    const CellAttr* attrs = nullptr;  // the cells' attributes then
    std::array<const AttributeLayer*, LAYER_COUNT> layers{};
    std::array<std::uint64_t, LAYER_COUNT> tokens{};
    bool operator==(const PaintedRow&) const = default;
};
std::vector<PaintedRow> painted_rows;

bool same_attrs(const VideoRow& virt, const VideoRow& phys, int cols) {
    if (((virt.flags | phys.flags) & ROW_PAINTED) == 0 || virt.same_uniform(phys)) return true;
    for (int col = 0; col < cols; ++col) {
        const auto c = static_cast<std::size_t>(col);
        if (virt.attr_at(c) != phys.attr_at(c)) return false;
    }
    return true;
}

// The rows of a window whose lines wrap: each row paints its line's columns;
// `index` counts lines, as for unwrapped windows.
void paint_wrapped_window(const Window& w, AttributeLayer* const* active, int count) {
    const TextLine* header = w.buffer->header;
    const TextLine* lp = w.top_line;
    const int left = gutter_width(w);
    const int cols = screen_cols();
    std::size_t k = static_cast<std::size_t>(top_subrow(w));
    std::vector<std::int32_t> starts;
    row_starts(w, lp, starts);
    int index = 0;
    for (int i = 0; i < text_rows(w); ++i) {
        const TextLine* line = lp;
        const int first = starts[k];
        const int last = k + 1 < starts.size() ? starts[k + 1] : -1;
        if (lp != header && ++k >= starts.size()) {
            lp = lp->next;
            k = 0;
            row_starts(w, lp, starts);
            ++index;
        }
        const int row = w.top_row + i;
        VideoRow* v = window_row(row);
        if (v == nullptr) continue;
        v->clear_attrs();
        LayerRow layer_row{
            w,   line == header ? nullptr : line, index - (line != lp ? 1 : 0), first, left, *v,
            last};
        for (int n = 0; n < count; ++n) active[n]->paint(layer_row);
        const auto r = static_cast<std::size_t>(row);
        if (r < physical_image.size() &&
            !same_attrs(*v, physical_image[r],
                        std::min(cols, static_cast<int>(physical_image[r].text.size()))))
            v->flags |= ROW_CHANGED;
    }
}

void paint_window(const Window& w, AttributeLayer* const* active, int count) {
    if (wrapping()) {
        paint_wrapped_window(w, active, count);
        return;
    }
    const TextLine* header = w.buffer->header;
    const TextLine* lp = w.top_line;
    const int left = gutter_width(w);
    const int cols = screen_cols();
    for (int i = 0; i < text_rows(w); ++i) {
        const TextLine* line = lp;
        if (lp != header) lp = lp->next;
        const int row = w.top_row + i;
        VideoRow* v = window_row(row);
        if (v == nullptr) continue;
        const int first = w.first_column + ((v->flags & ROW_SHIFTED) ? current_line_shift() : 0);
        LayerRow layer_row{w, line == header ? nullptr : line, i, first, left, *v};
        PaintedRow now{&w, layer_row.line, first, left, nullptr, {}, {}};
        bool known = true;
        for (int k = 0; k < count; ++k) {
            const auto n = static_cast<std::size_t>(k);
            now.layers[n] = active[k];
            now.tokens[n] = active[k]->row_token(layer_row);
            known = known && now.tokens[n] != 0;
        }
        const auto r = static_cast<std::size_t>(row);
        if (painted_rows.size() <= r) painted_rows.resize(r + 1);
        PaintedRow& then = painted_rows[r];
        now.attrs = (v->flags & ROW_PAINTED) != 0 ? v->attrs.data() : nullptr;
        // Drawn again, its text lost what was painted over it.
        if (known && (v->flags & ROW_CHANGED) == 0 && then == now) continue;
        v->clear_attrs();
        for (int k = 0; k < count; ++k) active[k]->paint(layer_row);
        now.attrs = (v->flags & ROW_PAINTED) != 0 ? v->attrs.data() : nullptr;
        then = known ? now : PaintedRow{};
        // A row whose attributes differ from what the terminal shows is
        // written in this same update, even when its text is unchanged.
        if (r < physical_image.size() &&
            !same_attrs(*v, physical_image[r],
                        std::min(cols, static_cast<int>(physical_image[r].text.size()))))
            v->flags |= ROW_CHANGED;
    }
}

}  // namespace

void install_layer(LayerSlot slot, AttributeLayer* layer) {
    if (slot < LAYER_COUNT) layers[slot] = layer;
}

AttributeLayer* installed_layer(LayerSlot slot) {
    return slot < LAYER_COUNT ? layers[slot] : nullptr;
}

void paint_layers() {
    // Kept from one update to the next, so that no update allocates it.
    static std::vector<const Window*> painted_now;
    painted_now.clear();
    for (Window* w = window_list; w != nullptr; w = w->next) {
        std::array<AttributeLayer*, LAYER_COUNT> active{};
        int count = 0;
        for (AttributeLayer* layer : layers)
            if (layer != nullptr && layer->begin(*w))
                active[static_cast<std::size_t>(count++)] = layer;
        const bool was_painted =
            std::find(painted_windows.begin(), painted_windows.end(), w) != painted_windows.end();
        if (count == 0 && !was_painted) continue;
        if (count > 0) painted_now.push_back(w);
        paint_window(*w, active.data(), count);
    }
    painted_windows.swap(painted_now);
}

void reset_layers_state() {
    painted_windows.clear();
    painted_rows.clear();
    layers = initial_layers();
}

}  // namespace kelva
