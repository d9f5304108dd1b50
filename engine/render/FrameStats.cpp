/*
 * Records each frame's work time and interval in parallel lists, then derives the median from the
 * former and the frame rate from the latter.
 */
#include "engine/render/FrameStats.h"

#include <algorithm>

namespace engine {

void FrameStats::Record(int drawCalls, double workMilliseconds, double intervalMilliseconds) {
    _lastDrawCalls = drawCalls;
    _maxDrawCalls = std::max(_maxDrawCalls, drawCalls);
    _milliseconds.push_back(workMilliseconds);
    _intervals.push_back(intervalMilliseconds);
}

double FrameStats::LastFrameMilliseconds() const {
    return _milliseconds.empty() ? 0.0 : _milliseconds.back();
}

double FrameStats::MedianFrameMilliseconds() const {
    if (_milliseconds.empty())
        return 0.0;
    std::vector<double> sorted = _milliseconds;
    const std::size_t middle = sorted.size() / 2;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(middle), sorted.end());
    const double upper = sorted[middle];
    if (sorted.size() % 2 == 1)
        return upper;
    // nth_element leaves nothing larger before middle, so the largest there is the lower middle
    // value: 4, 1, 3, 2 gives (2 + 3) / 2.
    const double lower =
        *std::max_element(sorted.begin(), sorted.begin() + static_cast<long>(middle));
    return (lower + upper) / 2.0;
}

float FrameStats::RecentFramesPerSecond() const {
    double total = 0.0;
    int frames = 0;
    // Newest first: at 20 ms intervals the loop stops after 50 frames, giving 50 per second.
    for (auto it = _intervals.rbegin(); it != _intervals.rend() && frames < 120; ++it) {
        total += *it;
        ++frames;
        if (total >= 1000.0)
            break;
    }
    return total > 0.0 ? static_cast<float>(1000.0 * frames / total) : 0.0f;
}

}  // namespace engine
