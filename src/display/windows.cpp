#include "display/windows.h"

#include "core/commands.h"
#include "display/display.h"
#include "text/records.h"

namespace kelva {

namespace {

bool shown_on_screen(const Buffer* b) {
    for (const Window* w = window_list; w != nullptr; w = w->next)
        if (w->buffer == b) return true;
    return false;
}

// Takes a window off its buffer, which keeps the window's view when it was the last one.
void detach_window(Window* w) {
    Buffer* b = w->buffer;
    if (--b->window_count == 0) {
        b->point_line = w->point_line;
        b->point_offset = w->point_offset;
        b->mark_line = w->mark_line;
        b->mark_offset = w->mark_offset;
        b->first_column = w->first_column;
    }
}

}  // namespace

int popup_buffer(Buffer* b) {
    if (!shown_on_screen(b)) {
        if (popflag) return pop_buffer(b);
        if (window_list->next == nullptr && split_current_window(FALSE, 1) != TRUE) return FALSE;
        Window* w = window_list;
        while (w != nullptr && w == current_window) w = w->next;
        if (w == nullptr) return FALSE;
        detach_window(w);
        w->buffer = b;
        ++b->window_count;
    }
    for (Window* w = window_list; w != nullptr; w = w->next) {
        if (w->buffer != b) continue;
        w->top_line = w->point_line = b->first_line();
        w->point_offset = 0;
        w->mark_line.fill(nullptr);
        w->mark_offset.fill(0);
        w->flags |= REDRAW_ALL | REDRAW_MODELINE;
    }
    b->modes |= MODE_VIEW;
    redraw_mode_lines();
    return TRUE;
}

}  // namespace kelva
