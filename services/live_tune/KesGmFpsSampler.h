#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"
#include "foundation/log/KesLog.h"

namespace KestrelGM {

// Measures the game's frame rate: takes a number of single-frame rates spaced in real time,
// drops those more than one standard deviation away from their mean and reports the mean of
// the rest. Main thread only; the measurement is a routine of the CoroutineController.
class KesGmFpsSampler {
public:
    using CompleteCallback = std::function<void(float averageFps)>;

    KesGmFpsSampler();

    // Starts a measurement of `sampleCount` samples at `sampleRate` per second of real time.
    // Every measurement shares one routine key, so a second one started while one runs is
    // refused by the controller and the running one goes on. A count or rate below 1 gives
    // no mean to compute, so such a call is refused with an error.
    void TakeSample(int sampleCount, int sampleRate, CompleteCallback onComplete);

    // The measuring routine TakeSample starts.
    engine::RoutineOf<"KesGmFpsSampler", "FpsSampler"> FpsSampler(int targetSampleCount,
                                                                  int sampleRate,
                                                                  CompleteCallback onComplete);

    // The elements whose measure lies within k population standard deviations of the mean
    // measure, in input order; elements exactly at that distance belong to the result. The
    // input is read once, when this is called.
    template <class Range, class Selector>
    static auto SkipOutliers(const Range& enumerable, double k, Selector selector) {
        using Element = std::remove_cvref_t<decltype(*std::begin(enumerable))>;
        const std::vector<Element> items(std::begin(enumerable), std::end(enumerable));
        std::vector<Element> kept;
        if (items.empty())
            return kept;
        const auto [mean, sigma] = MeanAndDeviation(items, selector);
        const double delta = sigma * k;
        for (const Element& item : items) {
            if (std::fabs(static_cast<double>(selector(item)) - mean) <= delta)
                kept.push_back(item);
        }
        return kept;
    }

    // The population standard deviation of the measures of a non-empty range; 0 for an
    // empty one.
    template <class Range, class Selector>
    static double StandardDeviation(const Range& enumerable, Selector selector) {
        using Element = std::remove_cvref_t<decltype(*std::begin(enumerable))>;
        const std::vector<Element> items(std::begin(enumerable), std::end(enumerable));
        if (items.empty())
            return 0.0;
        return MeanAndDeviation(items, selector).second;
    }

    // The samples of the current (or last) measurement, in the order taken.
    const std::vector<float>& Samples() const { return _samples; }

private:
    template <class Element, class Selector>
    static std::pair<double, double> MeanAndDeviation(const std::vector<Element>& items,
                                                      Selector& selector) {
        const double n = static_cast<double>(items.size());
        double sum = 0.0;
        for (const Element& item : items)
            sum += static_cast<double>(selector(item));
        const double mean = sum / n;
        double squares = 0.0;
        for (const Element& item : items) {
            const double d = static_cast<double>(selector(item)) - mean;
            squares += d * d;
        }
        return {mean, std::sqrt(squares / n)};
    }

    std::vector<float> _samples;
    KestrelLog::KesLog _log;
};

}  // namespace KestrelGM
