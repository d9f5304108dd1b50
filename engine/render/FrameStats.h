#pragma once

#include <cstddef>
#include <vector>

namespace engine {

// The cost of the frames drawn so far: the last frame's draw calls (world and HUD), the
// time each frame took to make (simulation, drawing and presenting, without the wait that
// paces frames), so a run can report a median that one slow frame does not move, and the
// time from one frame to the next, which gives the frame rate the player sees.
class FrameStats {
public:
    void Record(int drawCalls, double workMilliseconds, double intervalMilliseconds);

    std::size_t Frames() const { return _milliseconds.size(); }
    int LastDrawCalls() const { return _lastDrawCalls; }
    int MaxDrawCalls() const { return _maxDrawCalls; }
    double LastFrameMilliseconds() const;
    // 0 before the first frame.
    double MedianFrameMilliseconds() const;
    // Frames per second over the last second's worth of frame intervals (at most 120).
    float RecentFramesPerSecond() const;

private:
    std::vector<double> _milliseconds;
    std::vector<double> _intervals;
    int _lastDrawCalls = 0;
    int _maxDrawCalls = 0;
};

}  // namespace engine
