/*
 * Sorts the collected times on demand and picks percentiles from them by rank.
 */
#include "tools/loadgen/LatencyStats.h"

#include <algorithm>
#include <cmath>

namespace loadgen {

double LatencyStats::PercentileMs(double percentile) {
    if (_samples.empty())
        return 0.0;
    if (!_sorted) {
        std::sort(_samples.begin(), _samples.end());
        _sorted = true;
    }
    // For 10 samples the 99th percentile has rank ceil(9.9) = 10, index 9; the clamp lifts
    // percentile 0 to rank 1.
    const double rank = std::ceil(percentile / 100.0 * static_cast<double>(_samples.size()));
    const auto index = static_cast<std::size_t>(std::clamp(rank, 1.0, double(_samples.size()))) - 1;
    return static_cast<double>(_samples[index]) / 1000.0;
}

double LatencyStats::MaxMs() {
    return PercentileMs(100.0);
}

}  // namespace loadgen
