// The allocator for the editor's own records. When the heap is exhausted it
// gives up undo history, oldest records of the least recently used buffer
// first, and tries again; only when no history is left does it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>

namespace kelva {

struct Buffer;
struct TextLine;

void* memory_alloc(std::size_t size);
void* memory_realloc(void* block, std::size_t size);
void memory_free(void* block);

// The system allocator without reclaiming (undo records use it). Blocks of
// LARGE_BLOCK bytes or more are mappings of their own, backed by huge pages
// where the system has them and filled in at once, since such a block is
// written whole right away (a line built at its size, the text of a large
// deletion); the last few large blocks freed are kept, their pages given back
// lazily, for the next large allocations that fit in them (a kill and its yank).
void* plain_alloc(std::size_t size);
void* plain_realloc(void* block, std::size_t size);
void plain_free(void* block);
constexpr std::size_t LARGE_BLOCK = std::size_t{1} << 20;
// The bytes in large blocks and in blocks of packed lines now in use (the
// system allocator's own figures leave them out).
std::size_t large_block_bytes();
// Unmaps the kept large blocks; true when there was one.
bool release_kept_blocks();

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

// Blocks for lines: sizes up to POOL_LARGEST come from size classes of
// POOL_GRAIN bytes carved out of large slabs, with no per-block overhead;
// pool_alloc sets the class (0: a larger block from the system allocator,
// which pool_free needs the size of). Reclaims undo history like memory_alloc.
constexpr std::size_t POOL_GRAIN = 8;
constexpr std::size_t POOL_LARGEST = 1024;
void* pool_alloc(std::size_t size, std::uint8_t& size_class);
void pool_free(void* block, std::uint8_t size_class);
// The bytes of a block of that class.
constexpr std::size_t pool_block_size(std::uint8_t size_class) { return size_class * POOL_GRAIN; }
// Gives every slab back; only when no line is left.
void pool_release_all();

// Lines read from a file, packed end to end in large blocks: each takes the
// bytes of its header and text and no more, and a block goes back to the
// system when the last of its lines is freed (through pool_free, as class
// PACKED_LINE). Such a line's capacity is its length, so a line that grows
// moves out to the pool as any full line does.
//
// A read starts with packed_lines_begin, given the bytes it expects (the
// file's size), which fills the blocks' pages in ahead for a large one; it
// ends with packed_lines_end, which gives the unused end of the last block
// back. Lines too long for a block are made by line_alloc_text.
void packed_lines_begin(std::int64_t expected_bytes);
void packed_lines_end();
// Packs the lines made while it lives.
struct PackedLines {
    explicit PackedLines(std::int64_t expected_bytes) { packed_lines_begin(expected_bytes); }
    ~PackedLines() { packed_lines_end(); }
    PackedLines(const PackedLines&) = delete;
    PackedLines& operator=(const PackedLines&) = delete;
};
// A new unlinked line holding the text, with the ending; nullptr (and
// "%Out of memory") when memory runs out.
TextLine* packed_line_alloc(std::string_view text, std::uint8_t end);
// The bytes a block of packed lines spans.
constexpr std::size_t PACKED_BLOCK = std::size_t{2} << 20;
// For tests: the blocks of packed lines now held, and whether lines come one
// by one from malloc instead (under AddressSanitizer).
std::size_t packed_block_count();
bool lines_from_malloc();

// For tests: when set, it is asked before every system allocation made by
// memory_alloc and memory_realloc and makes that attempt fail by returning true.
extern bool (*memory_fault)(std::size_t size);

}  // namespace kelva
