#include "text/memory.h"

#include <array>
#include <cstddef>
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

namespace {

constexpr std::size_t POOL_CLASSES = POOL_LARGEST / POOL_GRAIN;
constexpr std::size_t SLAB_SIZE = 256 * 1024;

struct FreeBlock {
    FreeBlock* next;
};
struct Slab {
    Slab* next;
    // Keeps the blocks after the header aligned for the lines' pointers.
    alignas(std::max_align_t) char blocks[1];
};

std::array<FreeBlock*, POOL_CLASSES + 1> free_blocks{};
Slab* slabs = nullptr;
char* slab_next = nullptr;  // the unused rest of the newest slab
std::size_t slab_left = 0;

// Under AddressSanitizer every block is its own allocation, so that reads and
// writes past a line's block are caught as they would be without the pool.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool BLOCKS_FROM_MALLOC = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool BLOCKS_FROM_MALLOC = true;
#else
constexpr bool BLOCKS_FROM_MALLOC = false;
#endif
#else
constexpr bool BLOCKS_FROM_MALLOC = false;
#endif

void* take_block(std::size_t size_class) {
    if (BLOCKS_FROM_MALLOC)
        return std::malloc(pool_block_size(static_cast<std::uint8_t>(size_class)));
    if (FreeBlock* b = free_blocks[size_class]) {
        free_blocks[size_class] = b->next;
        return b;
    }
    std::size_t bytes = pool_block_size(static_cast<std::uint8_t>(size_class));
    if (slab_left < bytes) {
        auto* slab = static_cast<Slab*>(std::malloc(SLAB_SIZE));
        if (slab == nullptr) return nullptr;
        slab->next = slabs;
        slabs = slab;
        slab_next = slab->blocks;
        slab_left = SLAB_SIZE - offsetof(Slab, blocks);
    }
    void* block = slab_next;
    slab_next += bytes;
    slab_left -= bytes;
    return block;
}

}  // namespace

void* pool_alloc(std::size_t size, std::uint8_t& size_class) {
    if (size > POOL_LARGEST) {
        size_class = 0;
        return memory_alloc(size);
    }
    std::size_t k = (size + POOL_GRAIN - 1) / POOL_GRAIN;
    if (k == 0) k = 1;
    size_class = static_cast<std::uint8_t>(k);
    return with_reclaiming(size, [k] { return take_block(k); });
}

void pool_free(void* block, std::uint8_t size_class) {
    if (block == nullptr) return;
    if (size_class == 0) {
        memory_free(block);
        return;
    }
    if (BLOCKS_FROM_MALLOC) {
        std::free(block);
        return;
    }
    auto* b = static_cast<FreeBlock*>(block);
    b->next = free_blocks[size_class];
    free_blocks[size_class] = b;
}

void pool_release_all() {
    while (slabs != nullptr) {
        Slab* next = slabs->next;
        std::free(slabs);
        slabs = next;
    }
    free_blocks.fill(nullptr);
    slab_next = nullptr;
    slab_left = 0;
}

}  // namespace kelva
