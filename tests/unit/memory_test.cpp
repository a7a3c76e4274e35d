#include "text/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "harness/editor.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// A recognisable byte for every place of a block.
char pattern_at(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); }

void fill(void* block, std::size_t n) {
    auto* p = static_cast<char*>(block);
    for (std::size_t i = 0; i < n; ++i) p[i] = pattern_at(i);
}

// The first place that does not hold the pattern, or n.
std::size_t first_wrong(const void* block, std::size_t n) {
    const auto* p = static_cast<const char*>(block);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != pattern_at(i)) return i;
    return n;
}

TEST(Memory, LargeBlocksKeepTheirTextThroughResizes) {
    constexpr std::size_t MB = std::size_t{1} << 20;
    release_kept_blocks();
    std::size_t before = large_block_bytes();
    // From an ordinary block across the threshold, then grown and shrunk.
    void* p = memory_alloc(1000);
    ASSERT_NE(p, nullptr);
    fill(p, 1000);
    p = memory_realloc(p, 3 * MB);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(first_wrong(p, 1000), 1000u);
    fill(p, 3 * MB);
    bool large = large_block_bytes() > before;
    if (large) {
        EXPECT_GE(large_block_bytes() - before, 3 * MB);
    }
    for (std::size_t size : {9 * MB, 2 * MB + 5, MB / 2}) {
        SCOPED_TRACE(size);
        std::size_t kept = std::min(size, 3 * MB);
        p = memory_realloc(p, size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(first_wrong(p, kept), kept);
        fill(p, size);
        p = memory_realloc(p, 3 * MB);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(first_wrong(p, kept), kept);
        fill(p, 3 * MB);
    }
    memory_free(p);
    EXPECT_EQ(large_block_bytes(), before);
    if (!large) GTEST_SKIP() << "large blocks come from malloc in this build";
}

TEST(Memory, FreedLargeBlockServesTheNextThatFitsAndGoesBeforeHistory) {
    constexpr std::size_t MB = std::size_t{1} << 20;
    release_kept_blocks();
    void* first = plain_alloc(4 * MB);
    ASSERT_NE(first, nullptr);
    if (large_block_bytes() == 0) {
        plain_free(first);
        GTEST_SKIP() << "large blocks come from malloc in this build";
    }
    std::memset(first, 'x', 4 * MB);
    plain_free(first);
    EXPECT_EQ(large_block_bytes(), 0u);
    // A smaller one takes its place (holding whatever was left there).
    void* second = plain_alloc(3 * MB);
    EXPECT_EQ(second, first);
    fill(second, 3 * MB);
    EXPECT_EQ(first_wrong(second, 3 * MB), 3 * MB);
    plain_free(second);

    // Memory running short gives the kept block back before any history.
    TestEditor ed("abc|");
    ed.keys("^H ^H");
    int records = current_buffer->undo_count;
    static int failures;
    failures = 1;
    memory_fault = [](std::size_t) { return failures-- > 0; };
    void* p = memory_alloc(64);
    memory_fault = nullptr;
    EXPECT_NE(p, nullptr);
    memory_free(p);
    EXPECT_EQ(current_buffer->undo_count, records);
    EXPECT_FALSE(release_kept_blocks());
}

// The text of the i-th line of a run of packed lines: some empty, some long.
std::string packed_text(std::size_t i) {
    std::size_t length = i % 7 == 0 ? 0 : (i * 37) % 300;
    std::string t(length, static_cast<char>('a' + i % 26));
    if (!t.empty()) t.back() = static_cast<char>('0' + i % 10);
    return t;
}

// Lines made between packed_lines_begin and packed_lines_end keep their text
// and ending, hold no room beyond their text, and their blocks go back to the
// system exactly when the last line of each goes, whatever the order.
TEST(PackedLines, ABlockGoesWhenItsLastLineGoesInAnyOrder) {
    enum Order { IN_ORDER, REVERSED, SHUFFLED };
    for (Order order : {IN_ORDER, REVERSED, SHUFFLED}) {
        SCOPED_TRACE(order);
        ASSERT_EQ(packed_block_count(), 0u);
        std::vector<TextLine*> lines;
        std::size_t bytes = 0;
        {
            PackedLines packed(std::int64_t{4} * static_cast<std::int64_t>(PACKED_BLOCK));
            // Enough for three blocks and part of a fourth.
            while (bytes < 3 * PACKED_BLOCK + PACKED_BLOCK / 3) {
                std::string t = packed_text(lines.size());
                TextLine* l = packed_line_alloc(t, lines.size() % 3 == 0 ? END_CRLF : END_LF);
                ASSERT_NE(l, nullptr);
                lines.push_back(l);
                bytes += TextLine::TEXT_OFFSET + t.size();
            }
        }
        const bool in_blocks = !lines_from_malloc();
        if (in_blocks) {
            EXPECT_EQ(packed_block_count(), 4u);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TextLine* l = lines[i];
            ASSERT_EQ(l->block, PACKED_LINE);
            ASSERT_EQ(std::string_view(l->text(), static_cast<std::size_t>(l->used)),
                      packed_text(i));
            ASSERT_EQ(l->capacity(), l->used);
            ASSERT_EQ(l->end, i % 3 == 0 ? END_CRLF : END_LF);
            ASSERT_EQ(l->next, nullptr);
        }
        // The lines left in each block, to know when a block must go.
        std::map<std::uintptr_t, std::size_t> in_block;
        auto block_of = [](const TextLine* l) {
            return reinterpret_cast<std::uintptr_t>(l) / PACKED_BLOCK;
        };
        for (const TextLine* l : lines) ++in_block[block_of(l)];
        std::vector<std::size_t> at(lines.size());
        for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
        if (order == REVERSED) std::reverse(at.begin(), at.end());
        if (order == SHUFFLED) std::shuffle(at.begin(), at.end(), std::mt19937(7));
        for (std::size_t i : at) {
            std::uintptr_t b = block_of(lines[i]);
            line_release(lines[i]);
            if (--in_block[b] == 0) in_block.erase(b);
            if (in_blocks) {
                ASSERT_EQ(packed_block_count(), in_block.size()) << "after line " << i;
            }
        }
        EXPECT_EQ(packed_block_count(), 0u);
    }
}

// A small read, or a line longer than a block, takes its line from the pool.
TEST(PackedLines, SmallReadsAndHugeLinesAreNotPacked) {
    {
        PackedLines packed(1000);
        TextLine* l = packed_line_alloc("small", END_LF);
        ASSERT_NE(l, nullptr);
        EXPECT_NE(l->block, PACKED_LINE);
        line_release(l);
    }
    {
        PackedLines packed(std::int64_t{8} << 20);
        std::string huge(PACKED_BLOCK, 'h');
        TextLine* l = packed_line_alloc(huge, END_CR);
        ASSERT_NE(l, nullptr);
        EXPECT_NE(l->block, PACKED_LINE);
        EXPECT_EQ(std::string_view(l->text(), static_cast<std::size_t>(l->used)), huge);
        EXPECT_EQ(l->end, END_CR);
        line_release(l);
    }
    EXPECT_EQ(packed_block_count(), 0u);
}

}  // namespace
}  // namespace kelva
