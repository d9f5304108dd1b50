#pragma once

#include <cstdint>
#include <string>

namespace KestrelGM {

// The ad formats the game reports as watched. The values travel in no message, but games
// pass them as numbers, so they stay fixed.
enum class AdFormat : std::int32_t {
    None = 0,
    Banner = 1,
    Interstitial = 2,
    RewardedVideo = 3,
    Native = 4,
};

// The enumerator's name, or its decimal value for a number that has none.
std::string AdFormatName(AdFormat adFormat);

}  // namespace KestrelGM
