#include "text/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness/editor.h"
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

}  // namespace
}  // namespace kelva
