#include "tracker/dashboard/AbTestStats.h"

#include <cmath>

namespace tracker {

namespace {

// The continued fraction of the incomplete beta function (modified Lentz), which converges
// quickly for x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x) {
    constexpr double Tiny = 1e-300;
    constexpr double Epsilon = 1e-15;
    double c = 1;
    double d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < Tiny)
        d = Tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 1000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
        d = 1 + aa * d;
        d = std::fabs(d) < Tiny ? 1 / Tiny : 1 / d;
        c = 1 + aa / c;
        if (std::fabs(c) < Tiny)
            c = Tiny;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
        d = 1 + aa * d;
        d = std::fabs(d) < Tiny ? 1 / Tiny : 1 / d;
        c = 1 + aa / c;
        if (std::fabs(c) < Tiny)
            c = Tiny;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < Epsilon)
            break;
    }
    return h;
}

}  // namespace

double AbTestStats::Moments::Variance() const {
    if (n < 2)
        return 0;
    const double variance = (sumOfSquares - sum * sum / n) / (n - 1);
    return variance > 0 ? variance : 0;
}

double AbTestStats::IncompleteBeta(double a, double b, double x) {
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2))
        return front * BetaFraction(a, b, x) / a;
    return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

double AbTestStats::StudentTwoSided(double t, double df) {
    return IncompleteBeta(df / 2, 0.5, df / (df + t * t));
}

double AbTestStats::NormalTwoSided(double z) {
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

std::optional<AbTestStats::Result> AbTestStats::TwoProportions(std::int64_t successes1,
                                                               std::int64_t count1,
                                                               std::int64_t successes2,
                                                               std::int64_t count2) {
    if (count1 <= 0 || count2 <= 0)
        return std::nullopt;
    const double n1 = static_cast<double>(count1);
    const double n2 = static_cast<double>(count2);
    const double pooled = static_cast<double>(successes1 + successes2) / (n1 + n2);
    const double error = std::sqrt(pooled * (1 - pooled) * (1 / n1 + 1 / n2));
    if (!(error > 0))
        return std::nullopt;
    const double z =
        (static_cast<double>(successes2) / n2 - static_cast<double>(successes1) / n1) / error;
    return Result{z, NormalTwoSided(z), 0};
}

std::optional<AbTestStats::Result> AbTestStats::Welch(const Moments& first, const Moments& second) {
    if (first.n < 2 || second.n < 2)
        return std::nullopt;
    const double v1 = first.Variance() / first.n;
    const double v2 = second.Variance() / second.n;
    if (!(v1 + v2 > 0))
        return std::nullopt;
    const double t = (second.Mean() - first.Mean()) / std::sqrt(v1 + v2);
    const double df = (v1 + v2) * (v1 + v2) / (v1 * v1 / (first.n - 1) + v2 * v2 / (second.n - 1));
    return Result{t, StudentTwoSided(t, df), df};
}

}  // namespace tracker
