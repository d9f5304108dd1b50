#include "tracker/dashboard/RealtimeQueries.h"

#include <charconv>
#include <map>

#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/DayRange.h"
#include "tracker/protocol/Endpoints.h"

namespace tracker {

namespace {

using Json = RealtimeQueries::Json;

std::string RefusalName(const std::optional<std::string>& status,
                        const std::optional<std::string>& code) {
    return status.value_or("?") + (code ? " code " + *code : std::string());
}

}  // namespace

std::optional<Json> RealtimeQueries::LastHour(std::int64_t gameId, std::int64_t nowMs,
                                              const PlayerFilter& filter, std::string* error) {
    const std::int64_t lastMinute = nowMs / MinuteMs;
    const std::int64_t firstMinute = lastMinute - Minutes + 1;
    const std::vector<SqlValue> window = {firstMinute * MinuteMs, (lastMinute + 1) * MinuteMs};
    // A path the tracker does not serve is counted as "other", so that a sender of made-up
    // paths cannot fill the page.
    std::string known;
    for (const auto endpoint : Endpoints)
        known += (known.empty() ? "'" : ", '") + std::string(endpoint) + "'";
    const auto requests = _store.Query(
        "SELECT time_ms / 60000, CASE WHEN endpoint IN (" + known +
            ") THEN endpoint ELSE 'other' END, COUNT(*) FROM requests WHERE time_ms >= $1 AND "
            "time_ms < $2 GROUP BY 1, 2",
        window, error);
    const auto refusals = _store.Query(
        "SELECT time_ms / 60000, status, code, COUNT(*) FROM requests WHERE time_ms >= $1 AND "
        "time_ms < $2 AND status <> 200 GROUP BY 1, 2, 3",
        window, error);
    std::vector<SqlValue> params = {window[0], window[1], gameId};
    const std::string mine = filter.Sql("p.player_id", params);
    std::string reports;
    for (const char* table : {"session_entries", "legacy_sessions", "progress_steps", "payments"}) {
        reports += std::string(reports.empty() ? "" : " UNION ALL ") +
                   "SELECT t.received_ms / 60000 AS minute, t.player_id AS player_id FROM " +
                   table +
                   " t JOIN players p ON p.player_id = t.player_id WHERE t.received_ms >= $1 AND "
                   "t.received_ms < $2 AND p.game_id = $3" +
                   mine;
    }
    const auto active = _store.Query(
        "SELECT minute, COUNT(DISTINCT player_id) FROM (" + reports + ") AS r GROUP BY minute",
        params, error);
    if (!requests || !refusals || !active)
        return std::nullopt;

    struct Minute {
        std::map<std::string, std::int64_t> requests, refusals;
        std::int64_t active = 0;
    };
    std::map<std::int64_t, Minute> minutes;
    std::map<std::string, std::int64_t> requestTotals, refusalTotals;
    for (const auto& row : *requests) {
        minutes[CellInt(row[0])].requests[row[1].value_or("")] = CellInt(row[2]);
        requestTotals[row[1].value_or("")] += CellInt(row[2]);
    }
    for (const auto& row : *refusals) {
        const std::string name = RefusalName(row[1], row[2]);
        minutes[CellInt(row[0])].refusals[name] += CellInt(row[3]);
        refusalTotals[name] += CellInt(row[3]);
    }
    for (const auto& row : *active)
        minutes[CellInt(row[0])].active = CellInt(row[1]);

    Json list = Json::array();
    for (std::int64_t m = lastMinute; m >= firstMinute; --m) {
        const Minute& minute = minutes[m];
        list.push_back({{"minute", DayRange::TimeText(m * MinuteMs).substr(0, 16)},
                        {"requests", minute.requests},
                        {"refusals", minute.refusals},
                        {"activeDevices", minute.active}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["filter"] = filter.ToJson();
    result["requests"] = requestTotals;
    result["refusals"] = refusalTotals;
    result["minutes"] = std::move(list);
    return result;
}

}  // namespace tracker
