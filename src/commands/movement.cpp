// Moving the point.
#include "core/commands.h"
#include "text/records.h"

namespace kelva {

int forward_character(int f, int n) {
    if (n < 0) return backward_character(f, -n);
    Window* w = current_window;
    while (n-- > 0) {
        if (w->point_offset == w->point_line->used) {
            if (w->point_line == w->buffer->header) return FALSE;
            w->point_line = w->point_line->next;
            w->point_offset = 0;
            w->flags |= REDRAW_CURSOR;
        } else {
            ++w->point_offset;
        }
    }
    return TRUE;
}

int backward_character(int f, int n) {
    if (n < 0) return forward_character(f, -n);
    Window* w = current_window;
    while (n-- > 0) {
        if (w->point_offset > 0) {
            --w->point_offset;
        } else {
            if (w->point_line->prev == w->buffer->header) return FALSE;
            w->point_line = w->point_line->prev;
            w->point_offset = w->point_line->used;
            w->flags |= REDRAW_CURSOR;
        }
    }
    return TRUE;
}

}  // namespace kelva
