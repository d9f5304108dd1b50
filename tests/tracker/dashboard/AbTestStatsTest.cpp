#include "tracker/dashboard/AbTestStats.h"

#include <gtest/gtest.h>

#include "tracker/dashboard/CsvExport.h"

namespace tracker {
namespace {

TEST(AbTestStats, TheTwoSidedTailsMeetTheirTabledCriticalValues) {
    EXPECT_NEAR(AbTestStats::NormalTwoSided(1.959963985), 0.05, 1e-9);
    EXPECT_NEAR(AbTestStats::NormalTwoSided(-2.575829304), 0.01, 1e-9);
    struct Case {
        double t, df, p;
    };
    for (const Case c :
         {Case{12.7062047, 1, 0.05}, Case{2.228138852, 10, 0.05}, Case{2.763262455, 28, 0.01},
          Case{1.983971519, 100, 0.05}, Case{0, 7, 1}}) {
        EXPECT_NEAR(AbTestStats::StudentTwoSided(c.t, c.df), c.p, 1e-8) << c.t << " " << c.df;
    }
}

TEST(AbTestStats, TwoProportionsGivesThePooledZ) {
    // 45 of 100 against 60 of 100.
    const auto result = AbTestStats::TwoProportions(45, 100, 60, 100);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->statistic, 2.1239769762143657, 1e-12);
    EXPECT_NEAR(result->p, 0.033672068856345876, 1e-12);
    EXPECT_NEAR(AbTestStats::TwoProportions(60, 100, 45, 100)->statistic, -2.1239769762, 1e-9);
    // Nothing to test: no players, or every one alike.
    EXPECT_FALSE(AbTestStats::TwoProportions(0, 0, 1, 10));
    EXPECT_FALSE(AbTestStats::TwoProportions(10, 10, 20, 20));
}

TEST(AbTestStats, WelchComparesMeansOfUnequalVariance) {
    // {1, 2, 3, 4} against {2, 4, 6, 8, 10}.
    const AbTestStats::Moments first{4, 10, 30};
    const AbTestStats::Moments second{5, 30, 220};
    EXPECT_DOUBLE_EQ(first.Variance(), 5.0 / 3);
    const auto result = AbTestStats::Welch(first, second);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->statistic, 2.2514363231593695, 1e-12);
    EXPECT_NEAR(result->degreesOfFreedom, 5.520787746170677, 1e-12);
    // Between the 5 % and 10 % critical values of 5 and 6 degrees of freedom.
    EXPECT_GT(result->p, 0.05);
    EXPECT_LT(result->p, 0.10);
    EXPECT_FALSE(AbTestStats::Welch({1, 3, 9}, second));
    EXPECT_FALSE(AbTestStats::Welch({3, 6, 12}, {3, 6, 12}));
}

TEST(CsvExport, QuotesWhatASpreadsheetWouldSplit) {
    EXPECT_EQ(CsvExport::Line({"plain", "a,b", "say \"hi\"", std::nullopt, "two\nlines", " pad"}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",,\"two\nlines\",\" pad\"\r\n");
}

TEST(CsvExport, ATextASpreadsheetWouldRunIsWrittenAsTextAndNumbersStayNumbers) {
    EXPECT_EQ(CsvExport::Line({"=HYPERLINK(\"x\")", "+1+1", "@SUM(A1)", "-2+3", "-1.50", "42"}),
              "\"'=HYPERLINK(\"\"x\"\")\",'+1+1,'@SUM(A1),'-2+3,-1.50,42\r\n");
}

}  // namespace
}  // namespace tracker
