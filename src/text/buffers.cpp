#include "text/buffers.h"

#include "core/input.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {

int any_changed_buffer() {
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) return TRUE;
    return FALSE;
}

int clear_buffer(Buffer* b) {
    if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) {
        int answer = ask_yes_no("Discard changes");
        if (answer != TRUE) return answer;
    }
    b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    // Freeing a line moves every window position on it to the next line, so
    // the windows showing the buffer end up on its header.
    while (b->first_line() != b->header) line_free_in(b, b->first_line());
    b->point_line = b->header;
    b->point_offset = 0;
    b->mark_line.fill(nullptr);
    b->mark_offset.fill(0);
    b->first_column = 0;
    undo_discard(b);
    return TRUE;
}

}  // namespace kelva
