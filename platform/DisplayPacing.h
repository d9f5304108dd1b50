#pragma once

#include "platform/IDisplay.h"

namespace platform {

// The target frame rate and vertical-sync count every display keeps, with the one rule for
// what it refuses: a frame rate that is neither positive nor IDisplay::DefaultFrameRate,
// and a sync count outside 0..IDisplay::MaxVSyncCount. A refusal is logged and keeps the
// current value, so bad settings from a server never reach a display.
class DisplayPacing {
public:
    int TargetFrameRate() const { return _targetFrameRate; }
    // False (and unchanged) when refused.
    bool SetTargetFrameRate(int framesPerSecond);

    int VSyncCount() const { return _vSyncCount; }
    // False (and unchanged) when refused.
    bool SetVSyncCount(int count);

private:
    int _targetFrameRate = IDisplay::DefaultFrameRate;
    int _vSyncCount = 1;
};

}  // namespace platform
