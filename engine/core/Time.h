#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The engine's clocks. Game time advances by the frame duration times the time scale (0
// stops it); real time advances by the unscaled frame duration. The engine is the only
// writer; everything else reads these values through the engine it runs in, so a
// headless run advances every clock by the fixed frame time and is reproducible.
class Time {
public:
    // Game time in seconds since the start, scaled.
    double GameTime() const { return _inFixedStep ? _fixedTime : _gameTime; }
    // Unscaled seconds since the start.
    double RealTime() const { return _realTime; }
    // Scaled duration of this frame, or the physics interval inside a physics step.
    float DeltaTime() const { return _inFixedStep ? _fixedDeltaTime : _deltaTime; }
    // Unscaled duration of this frame.
    float UnscaledDeltaTime() const { return _unscaledDeltaTime; }
    // The scale game time runs at: 0 while any pause reason holds, the set scale otherwise.
    float TimeScale() const { return _pauseReasons.empty() ? _timeScale : 0.0f; }
    void SetTimeScale(float scale) { _timeScale = scale < 0.0f ? 0.0f : scale; }
    // Game time stands still while at least one reason holds (the pause menu, an overlay
    // of the social SDK). Each owner holds and releases its own reason only, so one
    // owner's resume never undoes another's pause, whatever the order. Holding a reason
    // that holds already, or releasing one that does not, changes nothing.
    void HoldPause(std::string_view reason);
    void ReleasePause(std::string_view reason);
    bool IsPausedFor(std::string_view reason) const;
    // The physics step interval (default 0.02 s).
    float FixedDeltaTime() const { return _fixedDeltaTime; }
    void SetFixedDeltaTime(float interval) {
        if (interval > 0.0f)
            _fixedDeltaTime = interval;
    }
    // Number of the current frame; the first frame is 1, before it 0.
    std::int64_t FrameCount() const { return _frameCount; }
    bool InFixedStep() const { return _inFixedStep; }

private:
    friend class Engine;

    // Starts a frame of the given unscaled duration. Returns the scaled duration that the
    // physics accumulator receives.
    float BeginFrame(float unscaledDelta);

    double _gameTime = 0.0;
    double _fixedTime = 0.0;
    double _realTime = 0.0;
    float _deltaTime = 0.0f;
    float _unscaledDeltaTime = 0.0f;
    float _timeScale = 1.0f;
    std::vector<std::string> _pauseReasons;
    float _fixedDeltaTime = 0.02f;
    std::int64_t _frameCount = 0;
    bool _inFixedStep = false;
};

}  // namespace engine
