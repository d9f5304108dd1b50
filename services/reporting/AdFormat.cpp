/*
 * Turns an ad format into text through a switch over the named enumerators, with a numeric
 * fallback behind it.
 */
#include "services/reporting/AdFormat.h"

namespace KestrelGM {

std::string AdFormatName(AdFormat adFormat) {
    switch (adFormat) {
        case AdFormat::None:
            return "None";
        case AdFormat::Banner:
            return "Banner";
        case AdFormat::Interstitial:
            return "Interstitial";
        case AdFormat::RewardedVideo:
            return "RewardedVideo";
        case AdFormat::Native:
            return "Native";
    }
    // Reached when a number without an enumerator was cast to the type: 7 gives "7".
    return std::to_string(static_cast<std::int32_t>(adFormat));
}

}  // namespace KestrelGM
