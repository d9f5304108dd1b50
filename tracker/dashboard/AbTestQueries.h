#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PlayerFilter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// A/B tests that decide something: per test and group of the players assigned in the range,
// the play sessions and play time per player, day-1 and day-7 retention, payer conversion
// and revenue per player (per currency), each group against the test's first group with a
// two-proportion z-test for the rates and Welch's t-test for the means. A comparison with
// fewer than MinPlayers players on either side is marked "too few players".
class AbTestQueries {
public:
    using Json = nlohmann::ordered_json;
    static constexpr std::int64_t MinPlayers = 100;
    static constexpr double Significance = 0.05;

    explicit AbTestQueries(TrackerStore& store) : _store(store) {}

    [[nodiscard]] std::optional<Json> Decide(std::int64_t gameId, const DayRange& range,
                                             std::int64_t today, const PlayerFilter& filter,
                                             std::int64_t timeoutMs, std::string* error);

private:
    TrackerStore& _store;
};

}  // namespace tracker
