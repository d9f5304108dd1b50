/*
 * Checks that the headless display stores valid settings, and that refused ones leave the earlier
 * value in place and get logged. Resolution has plain tests, while frame rate and vertical sync
 * run over tables of SettingCase values. In those, a known valid value is set first, so a refusal
 * shows up as that value surviving.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <utility>

#include "engine/linux/HeadlessDisplay.h"
#include "tests/support/LogCapture.h"

namespace {

using engine::HeadlessDisplay;
using platform::LogChannel;

TEST(DisplayTest, RemembersTheResolutionItWasGiven) {
    HeadlessDisplay display;
    EXPECT_EQ(display.Width(), 1280);
    EXPECT_EQ(display.Height(), 720);
    EXPECT_FALSE(display.IsFullScreen());

    display.SetResolution(1920, 1080, true);
    EXPECT_EQ(display.Width(), 1920);
    EXPECT_EQ(display.Height(), 1080);
    EXPECT_TRUE(display.IsFullScreen());

    HeadlessDisplay small(640, 480);
    EXPECT_EQ(small.Width(), 640);
    EXPECT_EQ(small.Height(), 480);
}

TEST(DisplayTest, RefusedResolutionKeepsTheCurrentOne) {
    tests::LogCapture log;
    HeadlessDisplay display(800, 600);
    // A bad width, a bad height and both at once. Full screen is requested each time, so the check
    // below also shows that a refused call changes no part of the mode.
    for (auto [width, height] : {std::pair{0, 600}, std::pair{800, -1}, std::pair{-5, -5}})
        display.SetResolution(width, height, true);
    EXPECT_EQ(display.Width(), 800);
    EXPECT_EQ(display.Height(), 600);
    EXPECT_FALSE(display.IsFullScreen());
    // One entry for each refused call, and none from constructing the display with a valid size.
    EXPECT_EQ(log.entries.size(), 3u);

    // The constructor has no earlier size to keep, so an invalid one gives the default 1280 by
    // 720.
    HeadlessDisplay fallback(0, 0);
    EXPECT_EQ(fallback.Width(), 1280);
    EXPECT_EQ(fallback.Height(), 720);
}

struct SettingCase {
    int value;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and shows the value instead of the raw bytes
// of the struct.
void PrintTo(const SettingCase& c, std::ostream* out) {
    *out << c.value;
}

class FrameRateTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(FrameRateTest, KeepsValidRatesAndRefusesOthers) {
    tests::LogCapture log;
    HeadlessDisplay display;
    EXPECT_EQ(display.TargetFrameRate(), -1);
    // 30 differs from the initial -1, so a refusal can't be mistaken for a reset. For example, 0
    // leaves 30 with a warning, while 60 replaces it without one.
    display.SetTargetFrameRate(30);
    display.SetTargetFrameRate(GetParam().value);
    EXPECT_EQ(display.TargetFrameRate(), GetParam().accepted ? GetParam().value : 30);
    EXPECT_EQ(log.Contains(LogChannel::Warning, "frame rate"), !GetParam().accepted);
}

// -1 is the only negative rate listed as accepted; 0 and -2 on either side of it are refused.
INSTANTIATE_TEST_SUITE_P(Rates, FrameRateTest,
                         ::testing::Values(SettingCase{-1, true}, SettingCase{60, true},
                                           SettingCase{1, true}, SettingCase{0, false},
                                           SettingCase{-2, false}));

class VSyncTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(VSyncTest, KeepsCountsFromZeroToFour) {
    tests::LogCapture log;
    HeadlessDisplay display;
    // 2 isn't among the tested counts, so finding it afterwards means the second call was refused,
    // as with 5.
    display.SetVSyncCount(2);
    display.SetVSyncCount(GetParam().value);
    EXPECT_EQ(display.VSyncCount(), GetParam().accepted ? GetParam().value : 2);
    EXPECT_EQ(log.Contains(LogChannel::Warning, "vertical-sync"), !GetParam().accepted);
}

// Covers both ends of the range, 0 and 4, and the first value beyond each, -1 and 5.
INSTANTIATE_TEST_SUITE_P(Counts, VSyncTest,
                         ::testing::Values(SettingCase{0, true}, SettingCase{4, true},
                                           SettingCase{1, true}, SettingCase{5, false},
                                           SettingCase{-1, false}));

}  // namespace
