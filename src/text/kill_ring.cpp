#include "text/kill_ring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/memory.h"
#include "text/records.h"
#include "text/report.h"
#include "text/state.h"

namespace kelva {

KillRing kill_ring;
int yank_count = 0;
bool yankflag = false;
std::uint64_t kill_changes = 0;

namespace {

void clear_slot(KillSlot& slot) {
    for (KillChunk* c = slot.head; c != nullptr;) {
        // Read before the release, which may free the chunk.
        KillChunk* next = c->next;
        kill_chunk_release(c);
        c = next;
    }
    // The inserts rely on an empty slot looking full at both ends, with tail_used at least
    // KILL_CHUNK and skip 0; otherwise the first one would write through a null pointer.
    slot = KillSlot{};
}

KillChunk* new_chunk(std::size_t places = KILL_CHUNK) {
    // One allocation holds the record and, behind it, the places for its text.
    auto* chunk = static_cast<KillChunk*>(memory_alloc(sizeof(KillChunk) + places));
    if (chunk == nullptr) {
        report("%Out of memory");
        return nullptr;
    }
    chunk->next = nullptr;
    chunk->size = static_cast<std::int32_t>(places);
    // This first reference belongs to whoever links the chunk into a slot, and clear_slot gives it
    // up.
    chunk->refs = 1;
    return chunk;
}

KillSlot& current_slot() { return kill_ring.slots[static_cast<std::size_t>(kill_ring.current)]; }

// The places the slot's chunk at the writing end has left for a kill.
std::size_t room_for(const KillSlot& slot, KillDirection direction) {
    if (direction == KILL_FORWARD)
        return slot.tail_used < KILL_CHUNK ? static_cast<std::size_t>(KILL_CHUNK - slot.tail_used)
                                           : 0;
    return slot.head != nullptr ? static_cast<std::size_t>(slot.skip) : 0;
}

// The upper limit is there because a chunk stores its size in 32 bits; a longer rest is spread
// over ordinary chunks.
bool takes_block(std::size_t rest) {
    return rest > KILL_BLOCK && rest <= static_cast<std::size_t>(INT32_MAX);
}

}  // namespace

void kill_chunk_hold(KillChunk* chunk) { ++chunk->refs; }

void kill_chunk_release(KillChunk* chunk) {
    if (--chunk->refs == 0) memory_free(chunk);
}

// True only when the writing end is full, so that the caller can fill a block from kill_block_new
// and link it without splitting the text.
bool kill_takes_block(KillDirection direction, std::size_t n) {
    return room_for(current_slot(), direction) == 0 && takes_block(n);
}

KillChunk* kill_block_new(std::size_t n) { return new_chunk(n); }

void kill_insert_block(KillDirection direction, KillChunk* block) {
    KillSlot& slot = current_slot();
    ++kill_changes;
    block->next = nullptr;
    if (direction == KILL_FORWARD) {
        if (slot.head == nullptr) slot.head = block;
        if (slot.tail != nullptr) slot.tail->next = block;
        slot.tail = block;
        slot.tail_used = block->size;
        return;
    }
    block->next = slot.head;
    if (slot.head == nullptr) {
        slot.tail = block;
        slot.tail_used = block->size;
    }
    slot.head = block;
    slot.skip = 0;
}

void kill_start() {
    // The ring wraps after NUM_KILLS slots, and whatever the slot reached still held is dropped.
    kill_ring.current = (kill_ring.current + 1) % NUM_KILLS;
    kill_clear();
}

void kill_clear() { clear_slot(kill_ring.slots[static_cast<std::size_t>(kill_ring.current)]); }

int kill_insert(KillDirection direction, int c) {
    KillSlot& slot = kill_ring.slots[static_cast<std::size_t>(kill_ring.current)];
    ++kill_changes;
    if (direction == KILL_FORWARD) {
        if (slot.tail_used >= KILL_CHUNK) {
            KillChunk* chunk = new_chunk();
            if (chunk == nullptr) return FALSE;
            if (slot.head == nullptr) slot.head = chunk;
            if (slot.tail != nullptr) slot.tail->next = chunk;
            slot.tail = chunk;
            slot.tail_used = 0;
        }
        slot.tail->text()[slot.tail_used++] = static_cast<char>(c);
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
    slot.head->text()[--slot.skip] = static_cast<char>(c);
    return TRUE;
}

int kill_insert_text(KillDirection direction, std::string_view text) {
    KillSlot& slot = current_slot();
    ++kill_changes;
    std::size_t left = text.size();
    std::size_t room = room_for(slot, direction);
    std::size_t rest = left > room ? left - room : 0;
    if (takes_block(rest)) {
        // What the current chunk has no room for goes into one chunk of its
        // own size, allocated before anything is added.
        KillChunk* block = new_chunk(rest);
        if (block == nullptr) return FALSE;
        if (direction == KILL_FORWARD) {
            if (room > 0) {
                std::memcpy(slot.tail->text() + slot.tail_used, text.data(), room);
                slot.tail_used += static_cast<int>(room);
            }
            std::memcpy(block->text(), text.data() + room, rest);
        } else {
            if (room > 0) {
                slot.skip -= static_cast<int>(room);
                std::memcpy(slot.head->text() + slot.skip, text.data() + rest, room);
            }
            std::memcpy(block->text(), text.data(), rest);
        }
        kill_insert_block(direction, block);
        return TRUE;
    }
    // Every chunk needed first, so that running out of memory adds nothing.
    std::size_t needed = (rest + KILL_CHUNK - 1) / KILL_CHUNK;
    KillChunk* fresh = nullptr;
    for (std::size_t i = 0; i < needed; ++i) {
        KillChunk* chunk = new_chunk();
        if (chunk == nullptr) {
            while (fresh != nullptr) {
                KillChunk* next = fresh->next;
                memory_free(fresh);
                fresh = next;
            }
            return FALSE;
        }
        chunk->next = fresh;
        fresh = chunk;
    }
    auto take = [&fresh] {
        KillChunk* chunk = fresh;
        fresh = fresh->next;
        chunk->next = nullptr;
        return chunk;
    };
    if (direction == KILL_FORWARD) {
        const char* from = text.data();
        while (left > 0) {
            if (slot.tail_used >= KILL_CHUNK) {
                KillChunk* chunk = take();
                if (slot.head == nullptr) slot.head = chunk;
                if (slot.tail != nullptr) slot.tail->next = chunk;
                slot.tail = chunk;
                slot.tail_used = 0;
            }
            std::size_t k = std::min(left, static_cast<std::size_t>(KILL_CHUNK - slot.tail_used));
            std::memcpy(slot.tail->text() + slot.tail_used, from, k);
            slot.tail_used += static_cast<int>(k);
            from += k;
            left -= k;
        }
        return TRUE;
    }
    // Backward: the text goes in front, its end first, each chunk filled from its end.
    while (left > 0) {
        if (slot.skip == 0) {
            KillChunk* chunk = take();
            if (slot.head != nullptr) {
                chunk->next = slot.head;
            } else {
                slot.tail = chunk;
                slot.tail_used = KILL_CHUNK;
            }
            slot.head = chunk;
            slot.skip = KILL_CHUNK;
        }
        std::size_t k = std::min(left, static_cast<std::size_t>(slot.skip));
        slot.skip -= static_cast<int>(k);
        std::memcpy(slot.head->text() + slot.skip, text.data() + left - k, k);
        left -= k;
    }
    return TRUE;
}

namespace {

// The characters a chunk of the slot holds, from its first used place.
std::pair<int, int> chunk_range(const KillSlot& slot, const KillChunk* c) {
    int from = c == slot.head ? slot.skip : 0;
    int to = c == slot.tail ? slot.tail_used : c->size;
    // Never lets the range end before it starts, since callers cast the difference to an unsigned
    // size.
    return {from, to > from ? to : from};
}

}  // namespace

KillReader::KillReader()
    : slot_(kill_ring.slots[static_cast<std::size_t>(kill_ring.current)]), chunk_(slot_.head) {
    for (const KillChunk* c = slot_.head; c != nullptr; c = c->next) {
        auto [from, to] = chunk_range(slot_, c);
        size_ += static_cast<std::size_t>(to - from);
    }
}

// The place reached is kept between calls and moves only forward, so from must not fall below
// chunk_start_, or the subtraction would wrap. With chunks of 5 and 4 characters, from 3 and n 4
// copy 2 from each. Past the end of the kill it stops early without telling the caller.
void KillReader::copy(std::size_t from, std::size_t n, char* dest) {
    while (n > 0 && chunk_ != nullptr) {
        auto [first, last] = chunk_range(slot_, chunk_);
        auto held = static_cast<std::size_t>(last - first);
        if (from >= chunk_start_ + held) {
            chunk_start_ += held;
            chunk_ = chunk_->next;
            continue;
        }
        std::size_t at = from - chunk_start_;
        std::size_t k = std::min(n, held - at);
        std::memcpy(dest, chunk_->text() + first + at, k);
        dest += k;
        from += k;
        n -= k;
    }
}

// Offsets count from the start of the whole kill, not of a chunk: "ab\rc\r" gives 2 and 4 however
// it is divided.
std::vector<std::uint32_t> KillReader::breaks() const {
    std::vector<std::uint32_t> at;
    std::size_t offset = 0;
    for (const KillChunk* c = slot_.head; c != nullptr; c = c->next) {
        auto [from, to] = chunk_range(slot_, c);
        const char* start = c->text() + from;
        const char* end = c->text() + to;
        for (const char* p = start; (p = static_cast<const char*>(std::memchr(
                                         p, '\r', static_cast<std::size_t>(end - p)))) != nullptr;
             ++p)
            at.push_back(static_cast<std::uint32_t>(offset + static_cast<std::size_t>(p - start)));
        offset += static_cast<std::size_t>(to - from);
    }
    return at;
}

// A negative index means the current slot; another is a plain position in the ring, not a distance
// from the current one, and must be below NUM_KILLS.
std::string kill_text(int index) {
    const KillSlot& slot =
        kill_ring.slots[static_cast<std::size_t>(index < 0 ? kill_ring.current : index)];
    std::string text;
    for (const KillChunk* c = slot.head; c != nullptr; c = c->next) {
        auto [from, to] = chunk_range(slot, c);
        text.append(c->text() + from, static_cast<std::size_t>(to - from));
    }
    return text;
}

void reset_kill_state() {
    for (KillSlot& slot : kill_ring.slots) clear_slot(slot);
    kill_ring.current = 0;
    yank_count = 0;
    yankflag = false;
    kill_changes = 0;
}

const StateReset kill_ring_state_reset{Floor::TEXT, "kill ring", reset_kill_state};

}  // namespace kelva
