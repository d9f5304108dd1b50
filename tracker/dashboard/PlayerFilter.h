#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracker/dashboard/DashboardHttp.h"
#include "tracker/storage/SqlConnection.h"

namespace tracker {

// Which players a page counts: those of one client version, one platform and one A/B group,
// each or all of them ("all" or nothing given leaves that choice open). The version and the
// platform are those of the player's latest handshake; the group is the one the player was
// assigned in that test.
struct PlayerFilter {
    std::optional<std::string> clientVersion;
    std::optional<std::string> platform;
    // (test, group)
    std::optional<std::pair<std::int64_t, std::int64_t>> group;

    // From the query arguments "version", "platform" and "group" ("TEST:GROUP"); a reason
    // when the group is not two integers.
    [[nodiscard]] static std::optional<PlayerFilter> Parse(const HttpPairs& query,
                                                           std::string* error);

    bool Empty() const { return !clientVersion && !platform && !group; }

    // A condition to append to a WHERE clause (" AND ..."; empty when the filter is empty)
    // on the player id in `playerColumn`. Its values are appended to `params`, numbered
    // after the ones already there.
    std::string Sql(const std::string& playerColumn, std::vector<SqlValue>& params) const;

    // The filter as the answers name it: {"version": .., "platform": .., "group": ..}, null
    // for an open choice.
    nlohmann::ordered_json ToJson() const;
};

}  // namespace tracker
