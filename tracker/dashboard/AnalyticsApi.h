#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tracker/dashboard/AbTestQueries.h"
#include "tracker/dashboard/DashboardHttp.h"
#include "tracker/dashboard/PlayerQueries.h"
#include "tracker/dashboard/RealtimeQueries.h"
#include "tracker/dashboard/RetentionQueries.h"
#include "tracker/dashboard/RevenueQueries.h"

namespace tracker {

// The API of the publisher's analysis pages, behind the dashboard's access checks: the
// filter choices, retention, A/B decisions, ARPU, the last hour, the players page's search,
// timeline, export and erasure, and the streamed export of stored reports. The game is
// already checked; each answer names it.
class AnalyticsApi {
public:
    explicit AnalyticsApi(TrackerStore& store);

    // The answer to GET /api/NAME, or nothing when NAME is not one of these. `timeoutMs` is
    // the game's play session timeout.
    std::optional<DashboardResponse> Get(std::string_view name, const DashboardRequest& request,
                                         std::int64_t gameId, std::int64_t nowMs,
                                         std::int64_t timeoutMs);
    // The answer to POST /api/NAME, or nothing when NAME takes no POST: erasing a player,
    // exporting one, or exporting stored reports, each with its confirmation.
    std::optional<DashboardResponse> Post(std::string_view name, const DashboardRequest& request,
                                          std::int64_t gameId, std::int64_t nowMs);

private:
    DashboardResponse Export(const HttpPairs& arguments, std::int64_t gameId, std::int64_t nowMs);
    std::optional<DashboardResponse> Filters(std::int64_t gameId);

    TrackerStore& _store;
    RetentionQueries _retention;
    AbTestQueries _abTests;
    RevenueQueries _revenue;
    RealtimeQueries _realtime;
    PlayerQueries _players;
};

}  // namespace tracker
