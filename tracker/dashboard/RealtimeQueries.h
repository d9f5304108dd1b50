#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tracker/dashboard/PlayerFilter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The last hour minute by minute, read from the raw log as it is written: the requests each
// endpoint received, the refusals by HTTP status and answer code (a game that sends a wrong
// secret shows as 403, code 3), and the game's active devices (players that reported
// anything in that minute). The raw log is the whole tracker's: requests of every game count,
// and so do those that named no game or a wrong one.
class RealtimeQueries {
public:
    using Json = nlohmann::ordered_json;
    static constexpr int Minutes = 60;
    static constexpr std::int64_t MinuteMs = 60'000;

    explicit RealtimeQueries(TrackerStore& store) : _store(store) {}

    // `minutes[]` newest first, of `minute` ("YYYY-MM-DD HH:MM"), `requests` {endpoint:
    // count}, `refusals` {"STATUS code CODE": count}, `activeDevices`; and the hour's totals
    // per endpoint and per refusal.
    [[nodiscard]] std::optional<Json> LastHour(std::int64_t gameId, std::int64_t nowMs,
                                               const PlayerFilter& filter, std::string* error);

private:
    TrackerStore& _store;
};

}  // namespace tracker
