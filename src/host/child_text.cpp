#include "host/child_text.h"

#include <algorithm>

#include "display/windows.h"
#include "text/changes.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {

int replace_buffer_text(LineCollector& collected) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    TextLine* old_first = b->first_line();
    std::int64_t old_characters = 0;
    for (TextLine* lp = old_first; lp != b->header; lp = lp->next)
        old_characters += static_cast<std::int64_t>(lp->used) + 1;

    undo_record_at(UNDO_CPOS, 0, {}, line_number(b, w->point_line), w->point_offset);
    int status = insert_lines(old_first, collected.lines());
    if (status != TRUE) return status;
    mark_changed(REDRAW_ALL);

    // Deleting from the start of each old line onwards joins only emptied
    // lines, so no line grows on the way.
    w->point_line = old_first;
    w->point_offset = 0;
    while (old_characters > 0 && status == TRUE) {
        std::int32_t step =
            static_cast<std::int32_t>(std::min<std::int64_t>(old_characters, INT32_MAX));
        status = delete_chars(step, false);
        old_characters -= step;
    }

    w->point_line = b->first_line();
    w->point_offset = 0;
    w->top_line = b->first_line();
    for_each_window([b](Window* other) {
        if (other->buffer == b) other->flags |= REDRAW_ALL | REDRAW_MODELINE;
    });
    b->flags |= BUF_CHANGED;
    return status;
}

std::string region_for_child(const Region& region) {
    Buffer* b = current_buffer;
    const std::string_view terminator = line_terminator_for(b);
    std::string text;
    TextLine* lp = region.start_line;
    std::int32_t offset = region.start_offset;
    for (std::int64_t left = region.size; left > 0 && lp != b->header;) {
        if (offset == lp->used) {
            text.append(terminator);
            lp = lp->next;
            offset = 0;
            --left;
        } else {
            auto k = static_cast<std::int32_t>(std::min<std::int64_t>(left, lp->used - offset));
            text.append(lp->text() + offset, static_cast<std::size_t>(k));
            offset += k;
            left -= k;
        }
    }
    return text;
}

std::string output_as_text(std::string_view output) {
    std::string text;
    text.reserve(output.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n') ++i;
        text.push_back(c == '\n' ? '\r' : c);
    }
    return text;
}

}  // namespace kelva
