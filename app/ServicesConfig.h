#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/CommandLine.h"

namespace app {

// Who the game is for the tracking server, and where that server is. It comes from the
// environment (SLIMEFARM_GAME_ID, SLIMEFARM_SECRET_KEY, SLIMEFARM_TRACKER_URL), then the
// --config file ({"gameId": 42, "secretKey": "...", "trackerUrl": "..."}), then the
// command line (--tracker-url), each overriding the one before. Only https:// tracker
// addresses are taken, from every source. No secret is compiled in; the secret key leaves
// the environment once read, and a config file holding it that others can read is
// warned about.
struct ServicesConfig {
    std::optional<std::int32_t> gameId;
    std::string secretKey;
    std::string trackerUrl;

    // Reads the three sources; false with a message naming the bad entry.
    [[nodiscard]] static bool Load(const Options& options, ServicesConfig& out, std::string& error);
    // The same, with the environment given (for tests).
    [[nodiscard]] static bool Load(const Options& options,
                                   const std::optional<std::string>& envGameId,
                                   const std::optional<std::string>& envSecretKey,
                                   const std::optional<std::string>& envTrackerUrl,
                                   ServicesConfig& out, std::string& error);
};

}  // namespace app
