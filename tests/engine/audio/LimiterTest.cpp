#include "engine/audio/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using engine::Limiter;

constexpr int Rate = 44100;

// Stereo frames of a sum of tones, each `level` of full scale, mixed with the limiter's
// headroom as the mixer does.
std::vector<std::int16_t> Mixed(const std::vector<double>& frequencies, double level, int frames) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (double f : frequencies)
            sum += level * std::sin(2.0 * 3.14159265358979 * f * i / Rate);
        const auto s = static_cast<std::int16_t>(std::lround(32767.0 * sum / Limiter::MakeUpGain));
        samples.push_back(s);
        samples.push_back(s);
    }
    return samples;
}

int Peak(const std::vector<std::int16_t>& samples) {
    int peak = 0;
    for (std::int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST(LimiterTest, ASoundAloneKeepsItsLevelAndSoundsTogetherStayUnderFullScale) {
    Limiter limiter(Rate);
    // One effect at 80 %: as loud as it was made.
    std::vector<std::int16_t> alone = Mixed({440.0}, 0.8, Rate / 10);
    limiter.Process(alone.data(), alone.size());
    EXPECT_NEAR(Peak(alone), 0.8 * 32767, 60);
    EXPECT_FLOAT_EQ(limiter.Gain(), 1.0f);

    // A catch, a chime and a chord together would reach 240 %: held at the ceiling.
    std::vector<std::int16_t> together = Mixed({440.0, 660.0, 990.0}, 0.8, Rate / 10);
    limiter.Process(together.data(), together.size());
    EXPECT_LE(Peak(together), std::lround(Limiter::Ceiling * 32767) + 1);
    EXPECT_GT(Peak(together), 0.9 * 32767);
    EXPECT_LT(limiter.Gain(), 1.0f);

    // Quiet again: the gain comes back within a few tenths of a second.
    std::vector<std::int16_t> after = Mixed({440.0}, 0.5, Rate / 2);
    limiter.Process(after.data(), after.size());
    EXPECT_NEAR(limiter.Gain(), 1.0f, 0.01f);
}

}  // namespace
