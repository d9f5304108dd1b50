/*
 * Records a handful of frames and checks the median time, the draw-call counts and the frame rate.
 */
#include <gtest/gtest.h>

#include "engine/render/FrameStats.h"

namespace {

TEST(FrameStatsTest, TheMedianIgnoresASlowFrameAndTheRateFollowsTheIntervals) {
    engine::FrameStats stats;
    EXPECT_EQ(stats.MedianFrameMilliseconds(), 0.0);
    EXPECT_EQ(stats.RecentFramesPerSecond(), 0.0f);
    for (double ms : {4.0, 5.0, 300.0})
        stats.Record(12, ms, 20.0);
    EXPECT_EQ(stats.MedianFrameMilliseconds(), 5.0);
    // Sorted, the times are now 4, 5, 6 and 300, so the median is (5 + 6) / 2.
    stats.Record(30, 6.0, 20.0);
    EXPECT_EQ(stats.MedianFrameMilliseconds(), 5.5);
    EXPECT_EQ(stats.LastDrawCalls(), 30);
    EXPECT_EQ(stats.MaxDrawCalls(), 30);
    EXPECT_FLOAT_EQ(stats.RecentFramesPerSecond(), 50.0f);
}

}  // namespace
