/*
 * Checks each pacing value before storing it, so the fields hold only accepted values and the
 * caller learns the outcome from the returned bool.
 */
#include "platform/DisplayPacing.h"

#include <string>

#include "platform/Log.h"

namespace platform {

bool DisplayPacing::SetTargetFrameRate(int framesPerSecond) {
    // The default is -1 and needs its own exception; 0 and -2 are refused.
    if (framesPerSecond <= 0 && framesPerSecond != IDisplay::DefaultFrameRate) {
        Log::Warning("display: refusing the target frame rate " + std::to_string(framesPerSecond) +
                     ", keeping " + std::to_string(_targetFrameRate));
        return false;
    }
    _targetFrameRate = framesPerSecond;
    return true;
}

bool DisplayPacing::SetVSyncCount(int count) {
    if (count < 0 || count > IDisplay::MaxVSyncCount) {
        Log::Warning("display: refusing the vertical-sync count " + std::to_string(count) +
                     ", keeping " + std::to_string(_vSyncCount));
        return false;
    }
    _vSyncCount = count;
    return true;
}

}  // namespace platform
