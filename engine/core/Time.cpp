#include "engine/core/Time.h"

#include <algorithm>

namespace engine {

namespace {
// A frame longer than this (a hitch, a debugger stop) advances game time by this much
// only, so the physics catch-up after it stays bounded.
constexpr float MaximumDeltaTime = 1.0f / 3.0f;
}  // namespace

float Time::BeginFrame(float unscaledDelta) {
    if (!(unscaledDelta > 0.0f))
        unscaledDelta = 0.0f;
    ++_frameCount;
    _unscaledDeltaTime = unscaledDelta;
    _realTime += unscaledDelta;
    const float bounded = unscaledDelta > MaximumDeltaTime ? MaximumDeltaTime : unscaledDelta;
    _deltaTime = bounded * TimeScale();
    _gameTime += _deltaTime;
    return _deltaTime;
}

void Time::HoldPause(std::string_view reason) {
    if (!IsPausedFor(reason))
        _pauseReasons.emplace_back(reason);
}

void Time::ReleasePause(std::string_view reason) {
    std::erase(_pauseReasons, reason);
}

bool Time::IsPausedFor(std::string_view reason) const {
    return std::find(_pauseReasons.begin(), _pauseReasons.end(), reason) != _pauseReasons.end();
}

}  // namespace engine
