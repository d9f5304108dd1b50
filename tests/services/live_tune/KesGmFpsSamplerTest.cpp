/*
 * Checks the outlier filter on fixed numbers and the sampler on an engine that is advanced by
 * hand. A measurement starts with TakeSample, collects while frames run and reports once through
 * its callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Engine.h"
#include "foundation/routines/CoroutineController.h"
#include "services/live_tune/KesGmFpsSampler.h"

namespace tests {
namespace {

using KestrelGM::KesGmFpsSampler;

TEST(FpsSamplerOutliers, KeepsWhatLiesWithinOneDeviation) {
    const auto self = [](float x) { return x; };
    // The mean is 47.5 and the squared deviations sum to 1875; divided by 4, the root is 21.65.
    // The range 25.85 to 69.15 drops the 10.
    const std::vector<float> spread{60, 60, 60, 10};
    EXPECT_NEAR(KesGmFpsSampler::StandardDeviation(spread, self), 21.65, 0.01);
    EXPECT_EQ(KesGmFpsSampler::SkipOutliers(spread, 1.0, self), (std::vector<float>{60, 60, 60}));
    // The deviation is 0, so the range shrinks to 42 itself and keeps the values only because its
    // ends are included.
    const std::vector<float> same{42, 42, 42};
    EXPECT_EQ(KesGmFpsSampler::SkipOutliers(same, 1.0, self), same);
    // Both lie exactly one deviation away and belong to the result.
    const std::vector<float> pair{10, 20};
    EXPECT_EQ(KesGmFpsSampler::SkipOutliers(pair, 1.0, self), pair);
}

class FpsSamplerRun : public ::testing::Test {
protected:
    // Declared before the sampler, so it is built first and outlives it.
    engine::Engine engine;
    KesGmFpsSampler sampler;
};

TEST_F(FpsSamplerRun, MeasuresInRealTimeAlsoWhileGameTimeStands) {
    engine.GetTime().SetTimeScale(0.0f);
    std::vector<float> results;
    sampler.TakeSample(30, 15, [&](float fps) { results.push_back(fps); });
    // A second measurement is refused while one runs; the first calls back once.
    sampler.TakeSample(5, 15, [&](float fps) { results.push_back(-fps); });
    double elapsed = 0.0;
    // Stops at the first result, so elapsed is the length of the measurement. The limit keeps a
    // sampler that stands still from hanging the test.
    while (results.empty() && elapsed < 5.0) {
        engine.Frame(0.02f);
        elapsed += 0.02;
    }
    ASSERT_EQ(results.size(), 1u);
    // Frames of 0.02 seconds are 50 fps. The refused call would have delivered a negative number.
    EXPECT_NEAR(results[0], 50.0f, 0.01f);
    EXPECT_NEAR(elapsed, 2.0, 0.5);
    EXPECT_EQ(sampler.Samples().size(), 30u);
}

TEST_F(FpsSamplerRun, ZeroSamplesAreRefused) {
    bool called = false;
    sampler.TakeSample(0, 15, [&](float) { called = true; });
    // One second of frames; the callback must not come at all, not even with a zero.
    for (int i = 0; i < 10; ++i)
        engine.Frame(0.1f);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tests
