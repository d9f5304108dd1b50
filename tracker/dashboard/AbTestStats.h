#pragma once

#include <cstdint>
#include <optional>

namespace tracker {

// The significance tests of the A/B page: a two-proportion z-test for rates (return, paying)
// and Welch's t-test for means (sessions, play time, revenue per player). Each gives its
// statistic and the two-sided p value, or nothing when the samples cannot carry a test (no
// player, no variance).
class AbTestStats {
public:
    struct Result {
        double statistic = 0;         // z or t, positive when the second sample is higher
        double p = 1;                 // two-sided
        double degreesOfFreedom = 0;  // Welch's; 0 for the z-test
    };

    // A sample's mean and unbiased variance from its count, sum and sum of squares.
    struct Moments {
        double n = 0;
        double sum = 0;
        double sumOfSquares = 0;
        double Mean() const { return n > 0 ? sum / n : 0; }
        double Variance() const;
    };

    static std::optional<Result> TwoProportions(std::int64_t successes1, std::int64_t count1,
                                                std::int64_t successes2, std::int64_t count2);
    static std::optional<Result> Welch(const Moments& first, const Moments& second);

    // P(|T| > |t|) for Student's t with `df` degrees of freedom.
    static double StudentTwoSided(double t, double df);
    // P(|Z| > |z|) for the standard normal.
    static double NormalTwoSided(double z);
    // The regularized incomplete beta function I_x(a, b).
    static double IncompleteBeta(double a, double b, double x);
};

}  // namespace tracker
