#pragma once

#include <cstdint>
#include <vector>

namespace loadgen {

// Answer times of a run, for its percentiles.
class LatencyStats {
public:
    void Add(std::int64_t microseconds) { _samples.push_back(microseconds); }
    std::size_t Count() const { return _samples.size(); }
    void Merge(const LatencyStats& other) {
        _samples.insert(_samples.end(), other._samples.begin(), other._samples.end());
        _sorted = false;
    }
    // The given percentile (0 to 100) in milliseconds, nearest rank; 0 without samples.
    double PercentileMs(double percentile);
    double MaxMs();

private:
    std::vector<std::int64_t> _samples;
    bool _sorted = false;
};

}  // namespace loadgen
