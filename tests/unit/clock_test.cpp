/*
 * Checks that the time text keeps its 24-character layout, with hours and minutes at offset 11,
 * and that empty text gives an empty result.
 */
#include "text/clock.h"

#include <gtest/gtest.h>

#include <string>

namespace kelva {
namespace {

TEST(Clock, TimeTextHasTheFixedLayout) {
    std::string t = time_text();
    ASSERT_EQ(t.size(), 24u) << t;
    EXPECT_EQ(t[3], ' ');
    EXPECT_EQ(t[13], ':');
    EXPECT_EQ(t[16], ':');
    EXPECT_EQ(clock_hours_minutes(t), t.substr(11, 5));
    EXPECT_EQ(clock_hours_minutes("Thu Dec  4 09:05:00 2026"), "09:05");
    EXPECT_EQ(clock_hours_minutes(""), "");
}

}  // namespace
}  // namespace kelva
