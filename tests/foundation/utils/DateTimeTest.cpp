/*
 * Pins down the DateTime value type: validated creation, tick counts, reading components back,
 * bounded arithmetic, comparison, formatting and parsing. A value is a number of 100-nanosecond
 * ticks since 01/01/0001 plus a kind, and comparison ignores the kind, so tests that care about it
 * check Kind() separately. Operations that could leave the range return an empty optional instead
 * of a clamped value. Most tests build their expected values with At(), which relies on the
 * creation rules checked by the first test.
 */
#include "foundation/utils/DateTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using KestrelUtils::DateTime;
using KestrelUtils::DateTimeKind;

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
            int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified) {
    const auto value = DateTime::Create(year, month, day, hour, minute, second, millisecond, kind);
    // A non-fatal check, since the fatal gtest macros cannot be used in a function that returns a
    // value. On failure the test goes on with a default DateTime.
    EXPECT_TRUE(value) << year << "-" << month << "-" << day;
    return value.value_or(DateTime());
}

TEST(DateTimeTest, CreateChecksEveryComponent) {
    // Each invalid row breaks a single component, so a failure points at one rule. The February
    // rows cover the leap years: 2000 divides by 400 and has a 29th, 1900 divides by 100 but not
    // by 400 and has none. Second 60 is refused, so leap seconds cannot be represented.
    const struct {
        int year, month, day, hour, minute, second, millisecond;
        bool valid;
    } cases[] = {
        {1, 1, 1, 0, 0, 0, 0, true},      {9999, 12, 31, 23, 59, 59, 999, true},
        {2024, 2, 29, 0, 0, 0, 0, true},  {2000, 2, 29, 0, 0, 0, 0, true},
        {2023, 2, 29, 0, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, 0, false},
        {2026, 4, 31, 0, 0, 0, 0, false}, {0, 1, 1, 0, 0, 0, 0, false},
        {10000, 1, 1, 0, 0, 0, 0, false}, {2026, 0, 1, 0, 0, 0, 0, false},
        {2026, 13, 1, 0, 0, 0, 0, false}, {2026, 1, 0, 0, 0, 0, 0, false},
        {2026, 1, 1, 24, 0, 0, 0, false}, {2026, 1, 1, 0, 60, 0, 0, false},
        {2026, 1, 1, 0, 0, 60, 0, false}, {2026, 1, 1, 0, 0, 0, 1000, false},
        {2026, 1, 1, -1, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            DateTime::Create(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond)
                .has_value(),
            c.valid)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
            << c.second << "." << c.millisecond;
    }
}

TEST(DateTimeTest, TicksCountFromTheFirstDayOfYearOne) {
    EXPECT_EQ(At(1, 1, 1).Ticks(), 0);
    // 719162 days lie between 01/01/0001 and 01/01/1970, and each has 864000000000 ticks.
    EXPECT_EQ(At(1970, 1, 1).Ticks(), 621355968000000000);
    // 739954 whole days give 639320256000000000 ticks, and 14:03:09.250 is 50589.25 seconds, which
    // adds 505892500000.
    EXPECT_EQ(At(2026, 12, 5, 14, 3, 9, 250).Ticks(), 639320761892500000);
    // One tick short of the first moment of year 10000, so the maximum is itself a valid value.
    EXPECT_EQ(DateTime::MaxValue().Ticks(), 3155378975999999999);
    EXPECT_EQ(DateTime::UnixEpoch().Ticks(), At(1970, 1, 1).Ticks());
    EXPECT_EQ(DateTime::UnixEpoch().Kind(), DateTimeKind::Utc);
    EXPECT_EQ(DateTime::MinValue().Kind(), DateTimeKind::Unspecified);
}

TEST(DateTimeTest, ComponentsReadBackAcrossCenturiesAndLeapDays) {
    const struct {
        int year, month, day;
    } dates[] = {{1, 1, 1},      {1, 12, 31},   {4, 2, 29},   {100, 3, 1},   {400, 12, 31},
                 {1600, 2, 29},  {1900, 2, 28}, {1900, 3, 1}, {2000, 2, 29}, {2000, 12, 31},
                 {2023, 12, 31}, {2024, 1, 1},  {2100, 3, 1}, {9999, 12, 31}};
    for (const auto& d : dates) {
        const DateTime value = At(d.year, d.month, d.day, 23, 59, 58, 999);
        EXPECT_EQ(value.Year(), d.year);
        EXPECT_EQ(value.Month(), d.month);
        EXPECT_EQ(value.Day(), d.day);
        EXPECT_EQ(value.Hour(), 23);
        EXPECT_EQ(value.Minute(), 59);
        EXPECT_EQ(value.Second(), 58);
        EXPECT_EQ(value.Millisecond(), 999);
        // The next day is one day's ticks later, so no day is skipped or repeated.
        const auto next = value.AddTicks(DateTime::TicksPerDay);
        // Empty only for 9999-12-31, where another day would pass the maximum.
        if (next) {
            const DateTime start = At(d.year, d.month, d.day);
            // Rebuilt from the components at midnight, so the comparison tests the calendar
            // calculation. 1900-02-28, for example, must be followed by 1900-03-01, one day's
            // ticks later.
            const DateTime following = At(next->Year(), next->Month(), next->Day());
            EXPECT_EQ(following.Ticks() - start.Ticks(), DateTime::TicksPerDay);
        }
    }
}

TEST(DateTimeTest, ArithmeticFailsInsteadOfLeavingTheRange) {
    const DateTime max = DateTime::MaxValue();
    const DateTime min = DateTime::MinValue();
    EXPECT_FALSE(max.AddTicks(1));
    EXPECT_FALSE(min.AddTicks(-1));
    EXPECT_FALSE(min.AddTicks(std::numeric_limits<std::int64_t>::max()));
    // The amount is far larger than the whole range in the negative direction, so the result must
    // be rejected, not wrapped.
    EXPECT_FALSE(max.AddTicks(std::numeric_limits<std::int64_t>::min()));
    EXPECT_FALSE(min.AddSeconds(1e300));
    // NaN and infinity have no integer value, and converting them to one is undefined in C++, so
    // they must be refused before any conversion.
    EXPECT_FALSE(min.AddSeconds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(min.AddMilliseconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(DateTime::FromTicks(-1));
    EXPECT_FALSE(DateTime::FromTicks(DateTime::MaxTicks + 1));
    // Both ends are inclusive: subtracting exactly MaxTicks from the maximum lands on tick 0.
    EXPECT_EQ(max.AddTicks(-DateTime::MaxTicks), min);
}

TEST(DateTimeTest, AddKeepsKindAndIsExactForWholeAmounts) {
    const DateTime epoch = DateTime::UnixEpoch();
    EXPECT_EQ(epoch.AddSeconds(2147483647)->Ticks(),
              epoch.Ticks() + 2147483647 * DateTime::TicksPerSecond);
    // About 2.5e18 ticks are added, beyond the 2^53 up to which a double holds every whole number.
    // Losing even one tick here would show second 58.
    EXPECT_EQ(epoch.AddSeconds(253402300799)->ToGeneralInvariant(), "12/31/9999 23:59:59");
    // Fractions are kept down to the tick: 1.5 milliseconds at 10000 ticks each is 15000.
    EXPECT_EQ(epoch.AddMilliseconds(1.5)->Ticks(), epoch.Ticks() + 15000);
    EXPECT_EQ(epoch.AddSeconds(-0.25)->Ticks(), epoch.Ticks() - 2500000);
    EXPECT_EQ(epoch.AddSeconds(1)->Kind(), DateTimeKind::Utc);
}

TEST(DateTimeTest, ComparesByTicksOnly) {
    const DateTime earlier = At(2026, 1, 1);
    const DateTime later = At(2026, 1, 1, 0, 0, 1);
    EXPECT_LT(earlier, later);
    EXPECT_GT(later, earlier);
    // The kinds differ, UTC against unspecified, and the values are still equal.
    EXPECT_EQ(At(2026, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc), earlier);
}

TEST(DateTimeTest, FormatsTheLongDateAndTheGeneralPattern) {
    EXPECT_EQ(At(2026, 12, 5, 14, 3, 9).ToLongDateEnGb(), "05 December 2026");
    // The general pattern puts the month first, so 5 December is 12/05, while the long date puts
    // the day first.
    EXPECT_EQ(At(2026, 12, 5, 14, 3, 9).ToGeneralInvariant(), "12/05/2026 14:03:09");
    EXPECT_EQ(At(1, 1, 1).ToLongDateEnGb(), "01 January 0001");
    EXPECT_EQ(At(1, 1, 1).ToGeneralInvariant(), "01/01/0001 00:00:00");
    // The maximum ends in .9999999 seconds. The fraction is cut off, since rounding up would need
    // the year 10000.
    EXPECT_EQ(DateTime::MaxValue().ToGeneralInvariant(), "12/31/9999 23:59:59");
    EXPECT_EQ(At(2024, 2, 29).ToLongDateEnGb(), "29 February 2024");
}

TEST(DateTimeTest, ParsesTheLongDateAndTheGeneralPattern) {
    // The rows mark the edges of the accepted grammar. Names ignore case and may be shortened to
    // three letters, and a weekday must match the date: 1 December 2026 is a Tuesday, so "Monday"
    // fails. An hour may have one digit but a minute needs two. A "T" before the time is accepted
    // after a dashed date, not after a slashed one. A fraction takes up to seven digits and is
    // read as a decimal, so .5 is 500 milliseconds and .1234567 is 1234567 ticks.
    const struct {
        const char* text;
        // Empty when the text must be refused.
        std::optional<DateTime> value;
    } cases[] = {
        {"05 December 2026", At(2026, 12, 5)},
        {"5 December 2026", At(2026, 12, 5)},
        {"  5   december   2026 ", At(2026, 12, 5)},
        {"5 DEC 2026", At(2026, 12, 5)},
        {"29 February 2024", At(2024, 2, 29)},
        {"05 December 2026 14:03", At(2026, 12, 5, 14, 3)},
        {"12/05/2026 14:03:09", At(2026, 12, 5, 14, 3, 9)},
        {"1/2/2026 7:05:00", At(2026, 1, 2, 7, 5)},
        {"12/05/2026", At(2026, 12, 5)},
        {"12/05/2026 14:03:09.1234567", At(2026, 12, 5, 14, 3, 9).AddTicks(1234567)},
        {"12/05/2026 14:03:09.5", At(2026, 12, 5, 14, 3, 9, 500)},
        {"31 December 9999 23:59:59.9999999", DateTime::MaxValue()},
        {"29 February 2023", std::nullopt},
        {"32 December 2026", std::nullopt},
        {"05 Decembre 2026", std::nullopt},
        {"05 December 26", std::nullopt},
        {"05 December 20266", std::nullopt},
        {"005 December 2026", std::nullopt},
        {"05December 2026", std::nullopt},
        {"13/05/2026 00:00:00", std::nullopt},
        {"12/05/2026 24:00:00", std::nullopt},
        {"12/05/2026 14:3:09", std::nullopt},
        {"12/05/2026 14:03:09.12345678", std::nullopt},
        {"12/05/2026 14:03:09 PM", std::nullopt},
        {"12/05/2026 14", std::nullopt},
        {"12/05/2026T14:03:09", std::nullopt},
        {"2026-12-05", At(2026, 12, 5)},
        {"2026-1-2", At(2026, 1, 2)},
        {"2026-12-05 14:03:09", At(2026, 12, 5, 14, 3, 9)},
        {"2026-12-05T14:03", At(2026, 12, 5, 14, 3)},
        {"Tuesday, 01 December 2026", At(2026, 12, 1)},
        {"tue, 1 dec 2026 7:05", At(2026, 12, 1, 7, 5)},
        {"Tuesday 12/01/2026", At(2026, 12, 1)},
        {"Monday, 01 January 0001", At(1, 1, 1)},
        {"Friday, 31 December 9999", At(9999, 12, 31)},
        {"Monday, 01 December 2026", std::nullopt},
        {"Tuesday,", std::nullopt},
        {"Tuesdays, 01 December 2026", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026/12/05", std::nullopt},
        {"2026-12", std::nullopt},
        {"202-12-05", std::nullopt},
        {"12345-12-05", std::nullopt},
        {"2026-12-05X14:03", std::nullopt},
        {"", std::nullopt},
        {"December", std::nullopt},
    };
    for (const auto& c : cases) {
        // Starts as a UTC value that no row expects. A failed parse must leave it as it was, and a
        // successful one must replace the kind as well as the ticks.
        DateTime parsed = DateTime::UnixEpoch();
        EXPECT_EQ(DateTime::TryParseInvariant(c.text, parsed), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(parsed.Ticks(), c.value->Ticks()) << c.text;
            EXPECT_EQ(parsed.Kind(), DateTimeKind::Unspecified) << c.text;
        } else {
            EXPECT_EQ(parsed, DateTime::UnixEpoch()) << c.text;
        }
    }
}

TEST(DateTimeTest, FormattedTextParsesBack) {
    for (const DateTime value :
         {At(1, 1, 1), At(999, 3, 7, 1, 2, 3), At(2026, 12, 5, 14, 3, 9), DateTime::MaxValue()}) {
        DateTime fromLong;
        DateTime fromGeneral;
        ASSERT_TRUE(DateTime::TryParseInvariant(value.ToLongDateEnGb(), fromLong));
        ASSERT_TRUE(DateTime::TryParseInvariant(value.ToGeneralInvariant(), fromGeneral));
        // The long date carries no time of day, so the remainder within the day is lost. 999-03-07
        // 01:02:03 comes back as midnight of that day.
        EXPECT_EQ(fromLong.Ticks(), value.Ticks() - value.Ticks() % DateTime::TicksPerDay);
        // The general pattern keeps whole seconds, so only the maximum value, with its .9999999,
        // comes back smaller than it was.
        EXPECT_EQ(fromGeneral.Ticks(), value.Ticks() - value.Ticks() % DateTime::TicksPerSecond);
    }
}

}  // namespace
