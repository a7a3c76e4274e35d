// The commands over the kill ring: yanking a kill back, yanking an older one
// in its place, turning the ring, and clearing it.
#include "commands/kill_commands.h"

#include <cstdint>
#include <string>

#include "core/command_loop.h"
#include "display/message.h"
#include "text/kill_ring.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/report.h"

namespace kelva {

int yank(int /*f*/, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n < 0) return FALSE;
    std::size_t size = KillReader().size();
    // Nothing yanked yet: a yank-pop after a yank of no copies removes nothing.
    yank_count = 0;
    if (size == 0) {
        return TRUE;
    }
    // With $yankflag the point goes back to the start of the yanked text:
    // remember the line before the point's line, which the insertion leaves alone.
    TextLine* before = current_window->point_line->prev;
    std::int32_t offset = current_window->point_offset;
    // Each copy goes in as one block, straight from the ring (a failure is
    // reported and does not stop the yank).
    while (n-- > 0) {
        yank_count = insert_kill() == TRUE ? static_cast<int>(size) : 0;
    }
    if (yankflag) {
        current_window->point_line = before->next;
        current_window->point_offset = offset;
        current_window->flags |= REDRAW_CURSOR;
    }
    this_command_flags |= CMD_YANK;
    return TRUE;
}

int cycle_ring(int f, int n) {
    if (!f) return TRUE;
    while (n-- > 0) {
        int start = kill_ring.current;
        do {
            kill_ring.current = (kill_ring.current + NUM_KILLS - 1) % NUM_KILLS;
        } while (kill_ring.slots[static_cast<std::size_t>(kill_ring.current)].head == nullptr &&
                 kill_ring.current != start);
    }
    return TRUE;
}

int yank_pop(int f, int n) {
    bool after_yank = (last_command_flags & CMD_YANK) != 0;
    if (after_yank && !f)
        cycle_ring(TRUE, 1);
    else
        cycle_ring(f, n);
    // The yanked text is before the point, or after it when $yankflag left
    // the point at its start.
    if (after_yank) delete_chars(yankflag ? yank_count : -yank_count, false);
    return yank(FALSE, 1);
}

int delete_kill_ring(int /*f*/, int /*n*/) {
    for (int i = 0; i < NUM_KILLS; ++i) kill_start();
    message("[Kill ring cleared]");
    return TRUE;
}

}  // namespace kelva
