// The allocator for the editor's own records. When the heap is exhausted it
// gives up undo history, oldest records of the least recently used buffer
// first, and tries again; only when no history is left does it fail.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace kelva {

struct Buffer;

void* memory_alloc(std::size_t size);
void* memory_realloc(void* block, std::size_t size);
void memory_free(void* block);

// The buffer with the smallest positive last_used, the first in list order on
// a tie; nullptr when there is none.
Buffer* oldest_history_buffer();

// Constructs a T in memory from memory_alloc; nullptr when memory runs out.
template <typename T, typename... Args>
T* memory_new(Args&&... args) {
    void* p = memory_alloc(sizeof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void memory_delete(T* p) {
    if (p == nullptr) return;
    p->~T();
    memory_free(p);
}

// For tests: when set, it is asked before every system allocation made by
// memory_alloc and memory_realloc and makes that attempt fail by returning true.
extern bool (*memory_fault)(std::size_t size);

}  // namespace kelva
