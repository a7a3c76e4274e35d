#include "text/memory.h"

#include <cstdlib>

#include "text/records.h"
#include "text/undo.h"

namespace kelva {

bool (*memory_fault)(std::size_t size) = nullptr;

Buffer* oldest_history_buffer() {
    Buffer* oldest = nullptr;
    for (Buffer* b = buffer_list; b != nullptr; b = b->next)
        if (b->last_used > 0 && (oldest == nullptr || b->last_used < oldest->last_used)) oldest = b;
    return oldest;
}

namespace {

// Gives up one undo record of the least recently used buffer that has any;
// false when no buffer has history left.
bool reclaim_one_record() {
    for (;;) {
        Buffer* b = oldest_history_buffer();
        if (b == nullptr) return false;
        if (b->undo_count == 0) {
            // Out of the candidates until it is made current again.
            b->last_used = 0;
            continue;
        }
        undo_free_oldest(b);
        return true;
    }
}

template <typename Attempt>
void* with_reclaiming(std::size_t size, Attempt attempt) {
    for (;;) {
        void* p = (memory_fault != nullptr && memory_fault(size)) ? nullptr : attempt();
        if (p != nullptr) return p;
        if (!reclaim_one_record()) return nullptr;
    }
}

}  // namespace

void* memory_alloc(std::size_t size) {
    if (size == 0) size = 1;
    return with_reclaiming(size, [size] { return std::malloc(size); });
}

void* memory_realloc(void* block, std::size_t size) {
    if (block == nullptr) return memory_alloc(size);
    if (size == 0) size = 1;
    return with_reclaiming(size, [block, size] { return std::realloc(block, size); });
}

void memory_free(void* block) { std::free(block); }

}  // namespace kelva
