// Making a buffer current in the current window (reading its file the first
// time it is shown), deleting a buffer, and finding the next one to show.
#include "files/buffer_switch.h"

#include <cstdint>

#include "core/bindings.h"
#include "core/buffer_clear.h"
#include "core/command_loop.h"
#include "core/input.h"
#include "core/prompts.h"
#include "display/message.h"
#include "files/file_commands.h"
#include "files/places.h"
#include "files/save.h"
#include "text/buffers.h"
#include "text/memory.h"
#include "text/records.h"
#include "text/undo.h"

namespace kelva {

namespace {

// The same five fields exist in windows and buffers, so one template saves a view to the buffer
// and restores it to a window.
template <typename From, typename To>
void copy_view(const From& from, To& to) {
    to.point_line = from.point_line;
    to.point_offset = from.point_offset;
    to.mark_line = from.mark_line;
    to.mark_offset = from.mark_offset;
    to.first_column = from.first_column;
}

}  // namespace

int switch_buffer(Buffer* b) {
    run_hook(exbhook);
    Window* w = current_window;
    Buffer* old = current_buffer;
    if (old->window_count > 0 && --old->window_count == 0) copy_view(*w, *old);

    current_buffer = b;
    b->last_used = ++buffer_switch_counter;
    const bool first_read = !b->active;
    if (first_read) {
        read_in(b->file_name.view(), !b->has_mode(MODE_VIEW));
        b->point_line = b->first_line();
        b->point_offset = 0;
        b->active = 1;
    } else if (!b->file_name.empty() &&
               disk_change(b->disk, file_stamp(b->file_name.view())) != DISK_SAME) {
        message("[File changed on disk since it was read]");
    }

    w->buffer = b;
    w->top_line = b->header;
    w->flags |= REDRAW_REFRAME | REDRAW_ALL | REDRAW_MODELINE;
    if (b->window_count++ == 0) {
        copy_view(*b, *w);
    } else {
        for (Screen* s = screen_list; s != nullptr; s = s->next) {
            for (Window* other = s->windows; other != nullptr; other = other->next) {
                if (other == w || other->buffer != b) continue;
                copy_view(*other, *w);
                break;
            }
        }
    }
    // The window is the buffer's now: the place its file was left goes to it.
    if (first_read) restore_place(b);
    run_hook(bufhook);
    return TRUE;
}

int destroy_buffer(Buffer* b) {
    if (b->window_count > 0 || b == current_buffer) {
        message("Buffer is being displayed");
        return FALSE;
    }
    if (b->exec_count > 0) {
        message("%%Can not kill an executing buffer");
        return FALSE;
    }
    // Ask before anything is given up, so that a "no" leaves the buffer whole,
    // its undo history and procedure bindings included.
    if ((b->flags & BUF_INVISIBLE) == 0 && (b->flags & BUF_CHANGED) != 0) {
        int answer = ask_yes_no("Discard changes");
        if (answer != TRUE) return answer;
        b->flags &= static_cast<std::uint8_t>(~BUF_CHANGED);
    }
    for (ProcedureParam* p = b->params; p != nullptr;) {
        ProcedureParam* next = p->next;
        memory_delete(p);
        p = next;
    }
    b->params = nullptr;
    b->param_count = -1;
    unbind_procedure(b);
    undo_discard(b);
    int status = clear_buffer(b);
    if (status != TRUE) return status;

    // Walking the address of each link unlinks the head and later records the same way. It comes
    // after clear_buffer, whose failure returns with the buffer still on the list.
    Buffer** link = &buffer_list;
    while (*link != nullptr && *link != b) link = &(*link)->next;
    if (*link == b) *link = b->next;
    free_buffer_record(b);
    return TRUE;
}

Buffer* next_visible_buffer() {
    Buffer* start = current_buffer;
    Buffer* b = start;
    for (;;) {
        // A null or last buffer wraps to the head of the list.
        b = (b == nullptr || b->next == nullptr) ? buffer_list : b->next;
        if (b == nullptr || b == start) return nullptr;
        if ((b->flags & BUF_INVISIBLE) == 0) return b;
    }
}

}  // namespace kelva
