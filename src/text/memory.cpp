#include "text/memory.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "text/line_edit.h"
#include "text/lines.h"
#include "text/records.h"
#include "text/report.h"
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

// Under AddressSanitizer every block is its own allocation from malloc (no
// pool, no mappings of our own), so that reads and writes past a block are
// caught as they would be without them.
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

// Large blocks. Touching fresh memory a 4 KB page at a time costs a fault per
// page, which for a block of many megabytes is most of the time spent filling
// it; so a large block starts on a huge-page boundary, is advised to use huge
// pages, and has its pages filled in by one call before it is written. The
// last few freed are kept (KEEP_LARGEST bytes at most) with their pages marked
// free for the kernel to take back when it needs them; until it does, a large
// block allocated later reuses them without faulting them in again.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t KEEP_LARGEST = std::size_t{512} << 20;

std::unordered_map<void*, std::size_t> large_blocks;  // start: mapped length
std::size_t large_bytes = 0;
// Kept blocks, oldest first.
struct KeptBlock {
    void* block;
    std::size_t length;
};
constexpr std::size_t KEPT_BLOCKS = 4;
std::array<KeptBlock, KEPT_BLOCKS> kept{};
std::size_t kept_count = 0;
std::size_t kept_bytes = 0;

std::size_t page_rounded(std::size_t size) {
    static const std::size_t page = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return (size + page - 1) / page * page;
}

void* map_large(std::size_t length) {
    // Mapped with room to spare so that the block can start on a huge-page
    // boundary; the spare ends are given back.
    std::size_t span = length + HUGE_PAGE;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    std::size_t after = start + span - (aligned + length);
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + length), after);
    void* block = reinterpret_cast<void*>(aligned);
    // Advice only: without huge pages the block works the same.
    ::madvise(block, length, MADV_HUGEPAGE);
    return block;
}

void drop_kept(std::size_t i) {
    kept_bytes -= kept[i].length;
    for (std::size_t k = i + 1; k < kept_count; ++k) kept[k - 1] = kept[k];
    --kept_count;
}

// The smallest kept block that can hold length bytes, cut down to them.
void* take_kept(std::size_t length) {
    std::size_t best = kept_count;
    for (std::size_t i = 0; i < kept_count; ++i)
        if (kept[i].length >= length && (best == kept_count || kept[i].length < kept[best].length))
            best = i;
    if (best == kept_count) return nullptr;
    KeptBlock k = kept[best];
    drop_kept(best);
    if (k.length > length) ::munmap(static_cast<char*>(k.block) + length, k.length - length);
    return k.block;
}

void keep_block(void* block, std::size_t length) {
    if (length > KEEP_LARGEST || ::madvise(block, length, MADV_FREE) != 0) {
        ::munmap(block, length);
        return;
    }
    while (kept_count == KEPT_BLOCKS || kept_bytes + length > KEEP_LARGEST) {
        ::munmap(kept[0].block, kept[0].length);
        drop_kept(0);
    }
    kept[kept_count++] = {block, length};
    kept_bytes += length;
}

std::unordered_map<void*, std::size_t>::iterator find_large(void* block) {
    return large_blocks.empty() ? large_blocks.end() : large_blocks.find(block);
}

}  // namespace

bool release_kept_blocks() {
    if (kept_count == 0) return false;
    while (kept_count > 0) {
        ::munmap(kept[0].block, kept[0].length);
        drop_kept(0);
    }
    return true;
}

namespace {
std::size_t packed_bytes = 0;  // bytes mapped for blocks of packed lines
}  // namespace

std::size_t large_block_bytes() { return large_bytes + packed_bytes; }

void* plain_alloc(std::size_t size) {
    if (BLOCKS_FROM_MALLOC || size < LARGE_BLOCK) return std::malloc(size);
    std::size_t length = page_rounded(size);
    void* block = take_kept(length);
    if (block == nullptr) block = map_large(length);
    if (block == nullptr) return nullptr;
    try {
        large_blocks.emplace(block, length);
    } catch (const std::bad_alloc&) {
        ::munmap(block, length);
        return nullptr;
    }
    large_bytes += length;
#ifdef MADV_POPULATE_WRITE
    // Filled in one call rather than a fault per page; where that fails the
    // pages come in as they are touched.
    ::madvise(block, length, MADV_POPULATE_WRITE);
#endif
    return block;
}

void* plain_realloc(void* block, std::size_t size) {
    if (block == nullptr) return plain_alloc(size);
    auto it = find_large(block);
    if (it != large_blocks.end()) {
        // The kernel moves the pages, not the text.
        std::size_t length = page_rounded(std::max<std::size_t>(size, 1));
        void* moved = ::mremap(block, it->second, length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return nullptr;
        large_bytes = large_bytes - it->second + length;
        // The same entry under its new start: no allocation that could fail.
        auto node = large_blocks.extract(it);
        node.key() = moved;
        node.mapped() = length;
        large_blocks.insert(std::move(node));
        return moved;
    }
    if (BLOCKS_FROM_MALLOC || size < LARGE_BLOCK) return std::realloc(block, size);
    // A block growing past the threshold becomes a large one.
    void* grown = plain_alloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, std::min(::malloc_usable_size(block), size));
    std::free(block);
    return grown;
}

void plain_free(void* block) {
    if (block == nullptr) return;
    auto it = find_large(block);
    if (it == large_blocks.end()) {
        std::free(block);
        return;
    }
    std::size_t length = it->second;
    large_blocks.erase(it);
    large_bytes -= length;
    keep_block(block, length);
}

namespace {

// Gives back the kept large blocks, or else one undo record of the least
// recently used buffer that has any; false when neither is left.
bool reclaim_one_record() {
    // Kept large blocks go before any history.
    if (release_kept_blocks()) return true;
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
    return with_reclaiming(size, [size] { return plain_alloc(size); });
}

void* memory_realloc(void* block, std::size_t size) {
    if (block == nullptr) return memory_alloc(size);
    if (size == 0) size = 1;
    return with_reclaiming(size, [block, size] { return plain_realloc(block, size); });
}

void memory_free(void* block) { plain_free(block); }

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

namespace {
void packed_free(void* line);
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
    if (size_class == PACKED_LINE) {
        packed_free(block);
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
    packed_lines_end();
}

namespace {

// A block of packed lines: this header, then the lines end to end. A block
// starts on a boundary of its own size, so that a line finds its block from
// its address alone.
struct PackedHeader {
    std::uint32_t live;    // its lines, and one more while lines are put in it
    std::uint32_t length;  // the bytes mapped, from the header on
};
static_assert(HUGE_PAGE % PACKED_BLOCK == 0 && (PACKED_BLOCK & (PACKED_BLOCK - 1)) == 0);
constexpr std::size_t PACKED_START = sizeof(PackedHeader);
// Reads smaller than this take lines from the pool: a block for them would
// cost more than it saves.
constexpr std::int64_t PACKED_SMALLEST_READ = 64 * 1024;

bool packing = false;          // between packed_lines_begin and packed_lines_end
bool populate_blocks = false;  // the read is large: fill each block's pages at once
PackedHeader* filling = nullptr;
std::size_t fill_used = 0;  // the bytes of the filling block taken
std::size_t packed_blocks = 0;

PackedHeader* block_of(const void* line) {
    return reinterpret_cast<PackedHeader*>(reinterpret_cast<std::uintptr_t>(line) &
                                           ~(std::uintptr_t{PACKED_BLOCK} - 1));
}

void unmap_packed(PackedHeader* h) {
    packed_bytes -= h->length;
    --packed_blocks;
    ::munmap(h, h->length);
}

// Lets go of the block being filled, giving back the pages it did not use.
void close_filling() {
    PackedHeader* h = filling;
    if (h == nullptr) return;
    filling = nullptr;
    std::size_t keep = page_rounded(fill_used);
    if (keep < h->length) {
        ::munmap(reinterpret_cast<char*>(h) + keep, h->length - keep);
        packed_bytes -= h->length - keep;
        h->length = static_cast<std::uint32_t>(keep);
    }
    if (--h->live == 0) unmap_packed(h);
}

// A block's mapping, or nullptr.
void* map_packed_block() {
    // Mapped with room to spare, so that it can start on a boundary of its
    // size; the spare ends are given back.
    std::size_t span = 2 * PACKED_BLOCK;
    void* m = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(m);
    std::uintptr_t aligned = (start + PACKED_BLOCK - 1) & ~(std::uintptr_t{PACKED_BLOCK} - 1);
    if (aligned > start) ::munmap(m, aligned - start);
    std::size_t after = start + span - (aligned + PACKED_BLOCK);
    if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + PACKED_BLOCK), after);
    return reinterpret_cast<void*>(aligned);
}

// Fills a block's pages in by one call rather than a fault per page. Huge
// pages are not asked for: finding them costs the kernel more, on a busy
// machine, than the faults they save.
void populate_block([[maybe_unused]] void* block) {
#ifdef MADV_POPULATE_WRITE
    ::madvise(block, PACKED_BLOCK, MADV_POPULATE_WRITE);
#endif
}

// For a large read, a helper thread maps and fills in the next blocks while
// the lines go into the one before, so that the kernel's part of the work (a
// good half of it) is done beside the reading rather than in its way. It
// only maps: whatever fails, the reader maps its own block, giving up undo
// history if it must.
struct BlocksAhead {
    static constexpr int AHEAD = 2;
    std::mutex mutex;
    std::condition_variable wanted;  // room for another block, or stop
    std::condition_variable ready;   // a block is ready, or the helper gave up
    std::array<void*, AHEAD> blocks{};
    int count = 0;
    // The blocks to keep ready: fewer towards the end of the file, so that
    // none is filled in for nothing.
    int keep = AHEAD;
    bool making = false;  // the helper is making one
    bool stop = false;
    bool given_up = false;
    std::thread helper;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wanted.wait(lock, [this] { return stop || count < keep; });
            if (stop) return;
            making = true;
            lock.unlock();
            void* block = map_packed_block();
            if (block != nullptr) populate_block(block);
            lock.lock();
            making = false;
            if (block == nullptr) {
                given_up = true;
                ready.notify_one();
                return;
            }
            blocks[static_cast<std::size_t>(count++)] = block;
            ready.notify_one();
        }
    }
    // The next block made ready, nullptr when there is none to wait for;
    // `left` is how many blocks the read is expected to need from now on.
    void* take(int left) {
        std::unique_lock lock(mutex);
        keep = std::clamp(left - 1, 0, AHEAD);
        ready.wait(lock, [this] { return count > 0 || given_up || !making; });
        if (count == 0) {
            wanted.notify_one();
            return nullptr;
        }
        void* block = blocks[0];
        for (int i = 1; i < count; ++i)
            blocks[static_cast<std::size_t>(i - 1)] = blocks[static_cast<std::size_t>(i)];
        --count;
        wanted.notify_one();
        return block;
    }
    // Stops the helper and unmaps the blocks it made that were not taken.
    void finish() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wanted.notify_one();
        helper.join();
        for (int i = 0; i < count; ++i) ::munmap(blocks[static_cast<std::size_t>(i)], PACKED_BLOCK);
        count = 0;
    }
};
std::unique_ptr<BlocksAhead> blocks_ahead;

void start_blocks_ahead() {
    auto ahead = std::make_unique<BlocksAhead>();
    // The helper takes no signal: they are the editor's, handled where it runs.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        ahead->helper = std::thread([a = ahead.get()] { a->run(); });
    } catch (const std::system_error&) {
        // The reader maps its own blocks.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (ahead->helper.joinable()) blocks_ahead = std::move(ahead);
}

void stop_blocks_ahead() {
    if (blocks_ahead == nullptr) return;
    blocks_ahead->finish();
    blocks_ahead.reset();
}

// The bytes of the file the packed lines came from, about (each line with
// one byte of ending), and the bytes they take, for the blocks a read still
// needs.
std::int64_t expected_read = 0;
std::int64_t packed_read = 0;
std::int64_t packed_taken = 0;

int blocks_left() {
    if (packed_read == 0) return BlocksAhead::AHEAD + 1;
    double per_byte = static_cast<double>(packed_taken) / static_cast<double>(packed_read);
    double left = static_cast<double>(expected_read - packed_read) * per_byte;
    if (left <= 0) return 0;
    double blocks = left / static_cast<double>(PACKED_BLOCK - PACKED_START);
    return blocks > BlocksAhead::AHEAD ? BlocksAhead::AHEAD + 1 : static_cast<int>(blocks) + 1;
}

bool open_filling() {
    void* p = blocks_ahead != nullptr ? blocks_ahead->take(blocks_left()) : nullptr;
    if (p == nullptr) {
        p = with_reclaiming(PACKED_BLOCK, [] { return map_packed_block(); });
        if (p == nullptr) return false;
        if (populate_blocks) populate_block(p);
    }
    filling = static_cast<PackedHeader*>(p);
    filling->live = 1;
    filling->length = static_cast<std::uint32_t>(PACKED_BLOCK);
    fill_used = PACKED_START;
    ++packed_blocks;
    packed_bytes += PACKED_BLOCK;
    return true;
}

void packed_free(void* line) {
    if (BLOCKS_FROM_MALLOC) {
        std::free(line);
        return;
    }
    PackedHeader* h = block_of(line);
    if (--h->live == 0) unmap_packed(h);
}

}  // namespace

void packed_lines_begin(std::int64_t expected_bytes) {
    packed_lines_end();
    packing = expected_bytes >= PACKED_SMALLEST_READ;
    populate_blocks = expected_bytes >= static_cast<std::int64_t>(PACKED_BLOCK);
    expected_read = expected_bytes;
    packed_read = packed_taken = 0;
    if (populate_blocks && !BLOCKS_FROM_MALLOC) start_blocks_ahead();
}

void packed_lines_end() {
    stop_blocks_ahead();
    close_filling();
    packing = false;
    populate_blocks = false;
}

TextLine* packed_line_alloc(std::string_view text, std::uint8_t end) {
    std::size_t size = TextLine::TEXT_OFFSET + text.size();
    if (!packing || size > PACKED_BLOCK - PACKED_START) return line_alloc_text(text, end);
    void* p = nullptr;
    if (BLOCKS_FROM_MALLOC) {
        p = with_reclaiming(size, [size] { return std::malloc(size); });
    } else {
        if (filling == nullptr || PACKED_BLOCK - fill_used < size) {
            close_filling();
            // Where no block can be had, the pool may still have room.
            if (!open_filling()) return line_alloc_text(text, end);
        }
        p = reinterpret_cast<char*>(filling) + fill_used;
        fill_used += size;
        ++filling->live;
        packed_read += static_cast<std::int64_t>(text.size()) + 1;
        packed_taken += static_cast<std::int64_t>(size);
    }
    if (p == nullptr) {
        report_forced("%Out of memory");
        return nullptr;
    }
    auto* line = static_cast<TextLine*>(p);
    line->block = PACKED_LINE;
    next_of(line) = nullptr;
    prev_of(line) = nullptr;
    used_of(line) = static_cast<std::int32_t>(text.size());
    end_of(line) = end;
    if (!text.empty()) std::memcpy(chars_of(line), text.data(), text.size());
    return line;
}

std::size_t packed_block_count() { return packed_blocks; }

bool lines_from_malloc() { return BLOCKS_FROM_MALLOC; }

}  // namespace kelva
