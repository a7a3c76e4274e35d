#include "text/columns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness/editor.h"
#include "text/lines.h"
#include "text/records.h"

namespace kelva {
namespace {

// The column of an offset measured from the line's start, character by character.
std::int32_t walked_column(const TextLine* lp, std::int32_t offset) {
    std::int32_t col = 0;
    for (std::int32_t i = 0; i < offset; ++i) col = next_column(col, lp->at(i));
    return col;
}

// Columns of long lines come from remembered ones; whatever changes the line
// or the width rules, they agree with a walk from the line's start.
TEST(Columns, RememberedColumnsAgreeWithAWalk) {
    TestEditor ed;
    std::mt19937 rng(20261224);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char mix[] = {'a', 'b', '\t', '\x01', '\x7f', '\xe9', ' ', '\r'};
    std::string text;
    for (int i = 0; i < 40'000; ++i) text.push_back(mix[pick(0, 7)]);
    // The character 13 here is one of the line's characters.
    insert_text(text, {}, {});
    TextLine* lp = current_window->point_line;
    for (int step = 0; step < 150; ++step) {
        lp = current_window->point_line;
        switch (pick(0, 6)) {
            case 0:
                current_window->point_offset = pick(0, lp->used);
                insert_chars(pick(1, 9), mix[pick(0, 7)]);
                break;
            case 1:
                current_window->point_offset = pick(0, lp->used);
                delete_chars(pick(-9, 9), false);
                break;
            case 2:
                // At the end, where typing goes on.
                current_window->point_offset = lp->used;
                insert_chars(1, '\t');
                break;
            case 3:
                hardtab = pick(0, 2) * 4;
                break;
            case 4:
                disphigh = !disphigh;
                break;
            case 5:
                current_window->point_offset = pick(0, lp->used);
                insert_string(std::string(static_cast<std::size_t>(pick(1, 5000)), 'w'));
                break;
            default:
                break;
        }
        lp = current_window->point_line;
        for (int q = 0; q < 3; ++q) {
            std::int32_t offset = pick(0, lp->used);
            ASSERT_EQ(column_at(lp, offset), walked_column(lp, offset)) << "step " << step;
            std::int32_t goal = pick(0, walked_column(lp, lp->used) + 3);
            std::int32_t at_col = -1;
            std::int32_t at = offset_before_column(lp, goal, at_col);
            ASSERT_EQ(at_col, walked_column(lp, at)) << "step " << step;
            ASSERT_LE(at_col, goal);
            if (at < lp->used) {
                ASSERT_GT(next_column(at_col, lp->at(at)), goal) << "step " << step;
            }
        }
        current_window->point_offset = pick(0, lp->used);
        ASSERT_EQ(current_column(), walked_column(lp, current_window->point_offset));
    }
}

}  // namespace
}  // namespace kelva
