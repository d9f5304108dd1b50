/*
 * Sums finished intervals and adds the open one when read; the clock moves in BeginFrame, so a
 * start and stop within one frame add 0.
 */
#include "engine/core/Stopwatch.h"

namespace engine {

void Stopwatch::Start() {
    // A repeated Start keeps the first start time.
    if (_running)
        return;
    _running = true;
    _startedAt = _time->RealTime();
}

void Stopwatch::Stop() {
    if (!_running)
        return;
    _accumulated += _time->RealTime() - _startedAt;
    _running = false;
}

void Stopwatch::Reset() {
    _running = false;
    _accumulated = 0.0;
}

void Stopwatch::Restart() {
    Reset();
    Start();
}

double Stopwatch::ElapsedSeconds() const {
    return _accumulated + (_running ? _time->RealTime() - _startedAt : 0.0);
}

}  // namespace engine
