#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KestrelGM {

// Who the game is for the tracking server, as the process was configured (command line,
// configuration file, environment) rather than the scene: a secret key in scene data would
// ship inside every copy of the game. The secret key is kept in memory only and never logged.
struct HostConfiguration {
    // Replaces the scene's game id when set.
    std::optional<std::int32_t> gameId;
    std::string secretKey;
    // The base URL the endpoints are appended to; empty keeps the facade's default.
    std::string trackerUrl;
};

}  // namespace KestrelGM
