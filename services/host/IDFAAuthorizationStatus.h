#pragma once

#include <cstdint>

namespace KestrelGM::Models {

// The device's advertising-tracking permission as the client reports it. NotNecessary is
// every platform that has no such permission; the other four are the phone's own answers.
enum class IDFAAuthorizationStatus : std::int32_t {
    NotNecessary = -1,
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

}  // namespace KestrelGM::Models
