#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tracker {

// The endpoints the services client posts to, below the tracker's base path. Anything else is
// not part of the protocol and is answered with 404.
inline constexpr std::array<std::string_view, 10> Endpoints = {
    "initialize",
    "updateSession",
    "updateSessionData",
    "updateSessionDataSuccess",
    "updatePlayerProgress",
    "payment",
    "updatePlayerPushAttributes",
    "updatePlayerAbTestAttributes",
    "updatePlayerAdvertiserId",
    "performance",
};

inline bool IsEndpoint(std::string_view name) {
    return std::find(Endpoints.begin(), Endpoints.end(), name) != Endpoints.end();
}

}  // namespace tracker
