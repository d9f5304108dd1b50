/*
 * Checks the conversion of Unix timestamps to DateTime, where the argument's type selects the
 * unit: 64-bit values are milliseconds and 32-bit values are seconds. Positive values in range
 * give a UTC time, while zero, negative and too large values give tick 0 with an unspecified kind.
 * Only the too large ones are expected to log a warning, and only in debug mode.
 */
#include "foundation/utils/DateTimeExtensions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/log/KesLog.h"
#include "tests/support/LogCapture.h"

namespace {

using KestrelUtils::DateTime;
using KestrelUtils::DateTimeExtensions;
using KestrelUtils::DateTimeKind;

TEST(DateTimeExtensionsTest, PositiveTimestampsCountFromTheUnixEpochInUtc) {
    const DateTime fromMilliseconds = DateTimeExtensions::FromUnixTimestamp(std::int64_t{1000});
    const DateTime fromSeconds = DateTimeExtensions::FromUnixTimestamp(std::int32_t{1});
    EXPECT_EQ(fromMilliseconds.ToGeneralInvariant(), "01/01/1970 00:00:01");
    EXPECT_EQ(fromMilliseconds.Kind(), DateTimeKind::Utc);
    // 1000 milliseconds and 1 second must meet at the same tick.
    EXPECT_EQ(fromSeconds.Ticks(), fromMilliseconds.Ticks());
    EXPECT_EQ(fromSeconds.Kind(), DateTimeKind::Utc);

    const DateTime last32 =
        DateTimeExtensions::FromUnixTimestamp(std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(last32.ToGeneralInvariant(), "01/19/2038 03:14:07");
    EXPECT_EQ(last32.Kind(), DateTimeKind::Utc);

    const DateTime withMilliseconds =
        DateTimeExtensions::FromUnixTimestamp(std::int64_t{1764944589123});
    EXPECT_EQ(withMilliseconds.ToGeneralInvariant(), "12/05/2025 14:23:09");
    // 1764944589123 splits into 1764944589 whole seconds and 123 milliseconds. The text format
    // stops at seconds, so the rest is checked separately.
    EXPECT_EQ(withMilliseconds.Millisecond(), 123);
}

TEST(DateTimeExtensionsTest, ZeroAndNegativeTimestampsAreTheFirstDayUnspecified) {
    // Zero does not give the epoch itself but 01/01/0001, so callers can tell "no time" by tick 0.
    // The two minimum values also show that extreme negatives need no special handling by the
    // caller.
    for (const DateTime value : {
             DateTimeExtensions::FromUnixTimestamp(std::int32_t{0}),
             DateTimeExtensions::FromUnixTimestamp(std::int32_t{-1}),
             DateTimeExtensions::FromUnixTimestamp(std::numeric_limits<std::int32_t>::min()),
             DateTimeExtensions::FromUnixTimestamp(std::int64_t{0}),
             DateTimeExtensions::FromUnixTimestamp(std::int64_t{-1000}),
             DateTimeExtensions::FromUnixTimestamp(std::numeric_limits<std::int64_t>::min()),
         }) {
        EXPECT_EQ(value.Ticks(), 0);
        EXPECT_EQ(value.Kind(), DateTimeKind::Unspecified);
    }
}

TEST(DateTimeExtensionsTest, MillisecondsPastTheLastDayAreNoTimeAndWarn) {
    // This is 253402300799 seconds and 999 milliseconds after the epoch, the last millisecond of
    // year 9999. One more would need the year 10000.
    constexpr std::int64_t lastMillisecond = 253402300799999;
    const DateTime last = DateTimeExtensions::FromUnixTimestamp(lastMillisecond);
    EXPECT_EQ(last.ToGeneralInvariant(), "12/31/9999 23:59:59");
    EXPECT_EQ(last.Millisecond(), 999);

    for (const std::int64_t beyond :
         {lastMillisecond + 1, std::numeric_limits<std::int64_t>::max()}) {
        for (const bool debugMode : {false, true}) {
            KestrelLog::KesLog::IsDebugModeOn = debugMode;
            // A new capture for each pass, so the entry count below covers this single conversion.
            tests::LogCapture log;
            const DateTime value = DateTimeExtensions::FromUnixTimestamp(beyond);
            EXPECT_EQ(value.Ticks(), 0);
            EXPECT_EQ(value.Kind(), DateTimeKind::Unspecified);
            // The warning obeys the process's debug switch like every component log.
            EXPECT_EQ(
                log.Contains(platform::LogChannel::Warning,
                             "[DateTimeExtensions] : Unix timestamp " + std::to_string(beyond)),
                debugMode);
            EXPECT_EQ(log.entries.size(), debugMode ? 1u : 0u);
        }
    }
    // The switch is shared by the whole process, so it is turned off again for tests that run
    // later.
    KestrelLog::KesLog::IsDebugModeOn = false;
}

}  // namespace
