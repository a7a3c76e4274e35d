#include "text/kill_ring.h"

#include "core/command_loop.h"
#include "display/message.h"
#include "text/lines.h"
#include "text/memory.h"

namespace kelva {

KillRing kill_ring;
int yank_count = 0;
bool yankflag = false;

namespace {

void clear_slot(KillSlot& slot) {
    for (KillChunk* c = slot.head; c != nullptr;) {
        KillChunk* next = c->next;
        memory_free(c);
        c = next;
    }
    slot = KillSlot{};
}

KillChunk* new_chunk() {
    auto* chunk = static_cast<KillChunk*>(memory_alloc(sizeof(KillChunk)));
    if (chunk == nullptr) {
        message("%%Out of memory");
        return nullptr;
    }
    chunk->next = nullptr;
    return chunk;
}

}  // namespace

void kill_start() {
    kill_ring.current = (kill_ring.current + 1) % NUM_KILLS;
    kill_clear();
}

void kill_clear() { clear_slot(kill_ring.slots[static_cast<std::size_t>(kill_ring.current)]); }

int kill_insert(KillDirection direction, int c) {
    KillSlot& slot = kill_ring.slots[static_cast<std::size_t>(kill_ring.current)];
    if (direction == KILL_FORWARD) {
        if (slot.tail_used >= KILL_CHUNK) {
            KillChunk* chunk = new_chunk();
            if (chunk == nullptr) return FALSE;
            if (slot.head == nullptr) slot.head = chunk;
            if (slot.tail != nullptr) slot.tail->next = chunk;
            slot.tail = chunk;
            slot.tail_used = 0;
        }
        slot.tail->text[slot.tail_used++] = static_cast<char>(c);
        return TRUE;
    }
    if (slot.skip == 0) {
        KillChunk* chunk = new_chunk();
        if (chunk == nullptr) return FALSE;
        if (slot.head != nullptr) {
            chunk->next = slot.head;
        } else {
            slot.tail = chunk;
            slot.tail_used = KILL_CHUNK;
        }
        slot.head = chunk;
        slot.skip = KILL_CHUNK;
    }
    slot.head->text[--slot.skip] = static_cast<char>(c);
    return TRUE;
}

std::string kill_text(int index) {
    const KillSlot& slot =
        kill_ring.slots[static_cast<std::size_t>(index < 0 ? kill_ring.current : index)];
    std::string text;
    for (const KillChunk* c = slot.head; c != nullptr; c = c->next) {
        int from = c == slot.head ? slot.skip : 0;
        int to = c == slot.tail ? slot.tail_used : KILL_CHUNK;
        if (to > from) text.append(c->text + from, static_cast<std::size_t>(to - from));
    }
    return text;
}

int yank(int /*f*/, int n) {
    if (current_buffer->has_mode(MODE_VIEW)) return refuse_in_view();
    if (n < 0) return FALSE;
    std::string text = kill_text();
    // Nothing yanked yet: a yank-pop after a yank of no copies removes nothing.
    yank_count = 0;
    if (text.empty()) {
        return TRUE;
    }
    // With $yankflag the point goes back to the start of the yanked text:
    // remember the line before the point's line, which the insertion leaves alone.
    TextLine* before = current_window->point_line->prev;
    std::int32_t offset = current_window->point_offset;
    while (n-- > 0) {
        yank_count = 0;
        for (char c : text) {
            if (c == LINE_BREAK)
                insert_newline();
            else
                insert_chars(1, static_cast<unsigned char>(c));
            ++yank_count;
        }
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

void reset_kill_state() {
    for (KillSlot& slot : kill_ring.slots) clear_slot(slot);
    kill_ring.current = 0;
    yank_count = 0;
    yankflag = false;
}

}  // namespace kelva
