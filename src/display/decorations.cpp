#include "display/decorations.h"

#include <algorithm>

namespace kelva {

namespace {
Gutter* gutter = nullptr;
ContinuationRows* continuation = nullptr;
}  // namespace

void install_gutter(Gutter* g) { gutter = g; }
void install_continuation_rows(ContinuationRows* rows) { continuation = rows; }

int gutter_width(const Window& window) {
    return gutter != nullptr ? std::max(gutter->width(window), 0) : 0;
}

void draw_gutter(const Window& window, const TextLine* line, bool is_continuation, VideoRow& row) {
    if (gutter != nullptr && gutter->width(window) > 0)
        gutter->draw(window, line, is_continuation, row);
}

int line_rows(const Window& window, const TextLine* line) {
    return continuation != nullptr ? std::max(continuation->rows(window, line), 1) : 1;
}

void reset_decorations_state() {
    gutter = nullptr;
    continuation = nullptr;
}

}  // namespace kelva
