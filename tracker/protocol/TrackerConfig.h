#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tracker {

// The games the service serves, read from the configuration file (see tracker/README.md).
// Nothing is compiled in: a secret comes from the file or from the environment variable the
// file names.
struct TrackerConfig {
    struct AbGroup {
        std::int32_t id = 0;
        // Share of the players of the test, relative to the other groups' weights.
        std::int64_t weight = 0;
        // Written over the game's remote settings for the players of this group.
        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    };

    struct AbTest {
        std::int32_t id = 0;
        std::vector<AbGroup> groups;
    };

    struct Game {
        std::int64_t gameId = 0;
        std::string secretKey;
        // The game settings record the client reads from "gameSettings".
        nlohmann::ordered_json gameSettings = nlohmann::ordered_json::object();
        // The remote settings every player gets, before a group's own values; without any the
        // answer carries no "settings".
        std::optional<nlohmann::ordered_json> remoteSettings;
        // The player is put in a group of the first test; the answer names that test.
        std::vector<AbTest> abTests;
        std::optional<std::int32_t> defaultQuality;
        std::map<std::string, std::int32_t, std::less<>> qualityByDeviceModel;
        // The longest gap between two pieces of one play session, for the dashboard.
        std::int64_t sessionTimeoutMinutes = 30;
    };

    std::vector<Game> games;
    // The dashboard's password as a salted hash (see tracker/README.md); the dashboard is
    // closed while it is empty. The password itself is never in the file.
    std::string dashboardPasswordHash;

    const Game* FindGame(std::string_view gameIdText) const;

    // Both give std::nullopt and a reason naming the bad entry (its JSON path) when the file is
    // unreadable, not JSON or not of the documented shape; unknown members are errors, since a
    // misspelt one would otherwise be silently ignored.
    [[nodiscard]] static std::optional<TrackerConfig> Parse(std::string_view text,
                                                            std::string* error);
    [[nodiscard]] static std::optional<TrackerConfig> Load(const std::string& path,
                                                           std::string* error);
};

}  // namespace tracker
