#include <gtest/gtest.h>

#include "tracker/dashboard/DashboardSessions.h"
#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/DecimalSum.h"
#include "tracker/dashboard/PasswordHash.h"

namespace tracker {
namespace {

TEST(PasswordHash, MatchesOnlyItsPasswordAndRefusesMalformedHashes) {
    const std::string hash = PasswordHash::Make("open sesame", 1000);
    ASSERT_TRUE(PasswordHash::IsValid(hash, nullptr));
    EXPECT_TRUE(PasswordHash::Matches(hash, "open sesame"));
    EXPECT_FALSE(PasswordHash::Matches(hash, "open sesame "));
    EXPECT_FALSE(PasswordHash::Matches(hash, ""));
    // Two hashes of one password differ by their salt.
    EXPECT_NE(PasswordHash::Make("open sesame", 1000), hash);
    // Among the flaws are another scheme, a salt that is not hexadecimal and a digest of 62 digits
    // where 64 are needed. Matches has to refuse these by itself too, as callers may not have
    // asked IsValid first.
    for (const std::string& bad :
         std::vector<std::string>{"", "open sesame", "pbkdf2-sha256$10$00112233445566778899$00",
                                  "md5$1000$0011223344556677$" + std::string(64, '0'),
                                  "pbkdf2-sha256$1000$zz11223344556677$" + std::string(64, '0'),
                                  "pbkdf2-sha256$1000$0011223344556677$" + std::string(62, '0')}) {
        std::string error;
        EXPECT_FALSE(PasswordHash::IsValid(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(PasswordHash::Matches(bad, "open sesame")) << bad;
    }
}

TEST(DashboardSessions, OpenUntilClosedOrExpired) {
    DashboardSessions sessions;
    const std::string token = sessions.Open(1000);
    ASSERT_EQ(token.size(), 64u);
    EXPECT_TRUE(sessions.IsOpen(token, 2000));
    EXPECT_FALSE(sessions.IsOpen(token + "0", 2000));
    EXPECT_FALSE(sessions.IsOpen("", 2000));
    // The end is exclusive: a session opened at 1000 is already closed at exactly 1000 +
    // LifetimeMs.
    EXPECT_FALSE(sessions.IsOpen(token, 1000 + DashboardSessions::LifetimeMs));
    const std::string other = sessions.Open(5000);
    sessions.Close(other);
    EXPECT_FALSE(sessions.IsOpen(other, 5001));
}

TEST(DayRange, ParsesDatesAndRefusesBadRanges) {
    const std::int64_t today = *DayRange::ParseDate("2026-12-25");
    std::string error;
    const auto fallback = DayRange::Parse("", "", today, &error);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->last, today);
    // Without dates the range ends today. Both ends count, hence the + 1.
    EXPECT_EQ(fallback->last - fallback->first + 1, DayRange::DefaultDays);
    const auto leap = DayRange::Parse("2024-02-28", "2024-03-01", today, &error);
    ASSERT_TRUE(leap);
    EXPECT_EQ(leap->last - leap->first, 2);
    EXPECT_EQ(DayRange::DateText(leap->first + 1), "2024-02-29");
    // 3,723,000 ms are 3600 + 120 + 3 seconds after midnight.
    EXPECT_EQ(DayRange::TimeText(leap->StartMs() + 3'723'000), "2024-02-28 01:02:03");
    // One bad date is enough, even if the other is left empty. The last two dated pairs fail as
    // ranges, though their dates exist: one runs backwards, the other spans 36 years.
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"2025-02-29", ""},
                                                          {"2026-13-01", ""},
                                                          {"26-12-01", ""},
                                                          {"2026-12-1x", ""},
                                                          {"2026-12-10", "2026-12-01"},
                                                          {"1990-01-01", "2026-01-01"},
                                                          {"", "yesterday"}}) {
        EXPECT_FALSE(DayRange::Parse(from, to, today, &error)) << from << " " << to;
    }
}

TEST(DecimalSum, AddsSignedPricesExactlyWithoutEverOverflowing) {
    DecimalSum sum;
    EXPECT_EQ(sum.Text(), "0");
    EXPECT_TRUE(sum.Add("0.99", 3));
    EXPECT_EQ(sum.Text(), "2.97");
    EXPECT_TRUE(sum.Add("0.03"));
    EXPECT_EQ(sum.Text(), "3");
    EXPECT_TRUE(sum.Add("0.000000000000000001"));
    EXPECT_EQ(sum.Text(), "3.000000000000000001");
    // A refund lowers the sum, also below zero.
    EXPECT_TRUE(sum.Add("-4.5"));
    EXPECT_EQ(sum.Text(), "-1.499999999999999999");
    EXPECT_TRUE(sum.Add("1.499999999999999999"));
    EXPECT_EQ(sum.Text(), "0");

    // The largest prices, as often as a count can say, add up to every digit.
    DecimalSum huge;
    EXPECT_TRUE(huge.Add("9999999999999999999.999999999999999999", INT64_MAX));
    EXPECT_TRUE(huge.Add("1.00"));
    EXPECT_EQ(huge.Text(), "92233720368547758069999999999999999991.776627963145224193");
    DecimalSum ninetyOne;
    EXPECT_TRUE(ninetyOne.Add("999999999999999999", 90));
    EXPECT_TRUE(ninetyOne.Add("1.00"));
    EXPECT_EQ(ninetyOne.Text(), "89999999999999999911");

    // A text that is no price leaves no partial sum behind.
    for (const char* bad : {"", ".5", "1.", "1e3", "+1", "--1", "1.2.3", "0.0000000000000000001"}) {
        DecimalSum partial;
        EXPECT_TRUE(partial.Add("2"));
        EXPECT_FALSE(partial.Add(bad)) << bad;
        EXPECT_FALSE(partial.Complete()) << bad;
        EXPECT_FALSE(partial.Text()) << bad;
    }
}

}  // namespace
}  // namespace tracker
