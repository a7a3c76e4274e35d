#include "display/windows.h"

#include "display/display.h"
#include "terminal/terminal.h"
#include "text/memory.h"
#include "text/records.h"

namespace kelva {

Screen* create_screen(std::string_view name, Buffer* buffer) {
    Screen* s = memory_new<Screen>();
    if (s == nullptr) return nullptr;
    s->name = name;
    s->row_origin = term->row_origin;
    s->col_origin = term->col_origin;
    s->last_row = term->last_row;
    s->cols = term->cols;
    Window* w = memory_new<Window>();
    if (w == nullptr) {
        memory_delete(s);
        return nullptr;
    }
    w->buffer = buffer;
    ++buffer->window_count;
    w->top_line = buffer->header;
    w->point_line = buffer->point_line;
    w->point_offset = buffer->point_offset;
    w->rows = static_cast<std::int8_t>(term->last_row - 1);
    w->fg_color = global_fg_color;
    w->bg_color = global_bg_color;
    w->flags = REDRAW_ALL | REDRAW_MODELINE;
    s->windows = s->current_window = w;

    Screen** end = &screen_list;
    while (*end != nullptr) end = &(*end)->next;
    *end = s;
    return s;
}

void free_screen_record(Screen* s) {
    for (Window* w = s->windows; w != nullptr;) {
        Window* next = w->next;
        memory_delete(w);
        w = next;
    }
    memory_delete(s);
}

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
