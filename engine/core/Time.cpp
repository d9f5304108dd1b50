#include "engine/core/Time.h"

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
    _deltaTime = bounded * _timeScale;
    _gameTime += _deltaTime;
    return _deltaTime;
}

}  // namespace engine
