#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PlayerFilter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The retention triangle: for each install day of the range, how many of its players came
// back on day 0, 1, 3, 7, 14 and 30 after it, and the average curve over the install days
// whose day N has ended. A player came back on day N when one of its play sessions starts on
// that UTC day by its own dating.
class RetentionQueries {
public:
    using Json = nlohmann::ordered_json;
    static constexpr std::array<int, 6> Offsets = {0, 1, 3, 7, 14, 30};

    explicit RetentionQueries(TrackerStore& store) : _store(store) {}

    // `cohorts[]` newest first, of `date`, `installs`, `returned[]`, `rates[]` (one per
    // offset; a rate whose day has not ended is null); `average[]` of `day`, `installs`,
    // `returned`, `rate`.
    [[nodiscard]] std::optional<Json> Retention(std::int64_t gameId, const DayRange& range,
                                                std::int64_t today, const PlayerFilter& filter,
                                                std::int64_t timeoutMs, std::string* error);

private:
    TrackerStore& _store;
};

}  // namespace tracker
