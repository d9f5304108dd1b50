#pragma once

#include "engine/core/Time.h"

namespace engine {

// A monotonic stopwatch on the engine's real-time clock: it measures unscaled time and
// keeps running while the game's time scale is 0.
class Stopwatch {
public:
    explicit Stopwatch(const Time& time) : _time(&time) {}

    void Start();
    void Stop();
    void Reset();
    void Restart();
    bool IsRunning() const { return _running; }
    double ElapsedSeconds() const;

private:
    const Time* _time;
    double _startedAt = 0.0;
    double _accumulated = 0.0;
    bool _running = false;
};

}  // namespace engine
