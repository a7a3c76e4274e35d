// Inserting and deleting characters and lines.
#include "commands/editing.h"

#include "core/command_loop.h"
#include "core/commands.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/undo.h"

namespace kelva {

namespace {

// A killing command starts a new kill unless the one before it killed too.
void begin_kill() {
    if ((last_command_flags & CMD_KILL) == 0) kill_start();
    this_command_flags |= CMD_KILL;
}

}  // namespace

int insert_space(int f, int n) {
    if (!f) n = 1;
    int status = insert_chars(n, ' ');
    if (status != TRUE) return status;
    return backward_character(f, n);
}

int delete_next_character(int f, int n) {
    if (n < 0) return delete_previous_character(f, -n);
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (f) begin_kill();
    return delete_chars(n, f != FALSE);
}

int delete_previous_character(int f, int n) {
    if (n < 0) return delete_next_character(f, -n);
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (f) begin_kill();
    undo_record(UNDO_CPOS, 0);
    // A backward deletion: it never reaches past the point, and a kill keeps
    // the text in buffer order.
    return delete_chars(-n, f != FALSE);
}

int kill_to_end_of_line(int f, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    begin_kill();
    undo_record(UNDO_CPOS, 0);
    Buffer* b = current_buffer;
    TextLine* lp = current_window->point_line;
    std::int64_t d = current_window->point_offset;
    std::int64_t chunk;
    if (!f) {
        chunk = lp->used - d;
        if (chunk == 0) chunk = 1;
    } else if (n == 0) {
        chunk = -d;
    } else if (n > 0) {
        if (lp == b->header) return FALSE;
        chunk = lp->used - d + 1;
        TextLine* line = lp->next;
        for (int i = 1; i < n; ++i, line = line->next) {
            if (line == b->header) return FALSE;
            chunk += line->used + 1;
        }
    } else {
        chunk = d;
        TextLine* line = lp;
        for (int i = 0; i < -n; ++i) {
            line = line->prev;
            if (line == b->header) return FALSE;
            chunk += line->used + 1;
        }
        chunk = -chunk;
    }
    if (chunk > INT32_MAX || chunk < -INT32_MAX) return FALSE;
    return delete_chars(static_cast<std::int32_t>(chunk), true);
}

int replace_current_line(std::string_view text) {
    Buffer* b = current_buffer;
    Window* w = current_window;
    if (w->point_line == b->header) return FALSE;
    w->point_offset = 0;
    bool last = w->point_line->next == b->header;
    int status = kill_to_end_of_line(TRUE, 1);
    if (status != TRUE) return status;
    if (last) {
        // The last line went with its end; its replacement becomes the new
        // last line without adding another.
        status = text.empty() ? insert_newline() : insert_string(text);
        if (status != TRUE) return status;
        if (text.empty()) w->point_line = b->last_line();
    } else {
        status = insert_string(text);
        if (status != TRUE) return status;
        status = insert_newline();
        w->point_line = w->point_line->prev;
    }
    w->point_offset = 0;
    w->flags |= REDRAW_CURSOR;
    return status;
}

}  // namespace kelva
