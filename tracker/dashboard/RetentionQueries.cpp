#include "tracker/dashboard/RetentionQueries.h"

#include <charconv>
#include <map>

#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/PlaySessions.h"

namespace tracker {

namespace {}  // namespace

std::optional<RetentionQueries::Json> RetentionQueries::Retention(
    std::int64_t gameId, const DayRange& range, std::int64_t today, const PlayerFilter& filter,
    std::int64_t timeoutMs, std::string* error) {
    // The play sessions that start from the first install day to the last one's day 30 ($2,
    // $3), of the players installed in the range ($4, $5).
    constexpr std::int64_t Days = Offsets.back() + 1;
    std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs() + Days * DayRange::DayMs,
                                    range.StartMs(), range.EndMs()};
    const std::string cohort =
        "SELECT p.player_id FROM players p WHERE p.game_id = $1 AND p.created_ms >= $4 AND "
        "p.created_ms < $5" +
        filter.Sql("p.player_id", params);
    std::vector<SqlValue> sizeParams = {gameId, range.StartMs(), range.EndMs()};
    const auto sizes = _store.Query(
        "SELECT p.created_ms / 86400000, COUNT(*) FROM players p WHERE p.game_id = $1 AND "
        "p.created_ms >= $2 AND p.created_ms < $3" +
            filter.Sql("p.player_id", sizeParams) + " GROUP BY 1",
        sizeParams, error);
    if (!sizes)
        return std::nullopt;
    std::string offsets;
    for (const int offset : Offsets)
        offsets += (offsets.empty() ? "" : ", ") + std::to_string(offset);
    // Each player once per day it came back on, however many sessions it began that day.
    const auto returned = _store.Query(
        "SELECT day, back - day, COUNT(*) FROM (SELECT DISTINCT p.player_id, p.created_ms / "
        "86400000 AS day, st.started_ms / 86400000 AS back FROM players p JOIN (" +
            PlaySessions::Sessions(timeoutMs) +
            ") AS st ON st.player_id = p.player_id WHERE p.player_id IN (" + cohort +
            ") AND st.started_ms >= p.created_ms / 86400000 * 86400000) AS b WHERE back - day IN "
            "(" +
            offsets + ") GROUP BY 1, 2",
        params, error);
    if (!returned)
        return std::nullopt;

    std::map<std::int64_t, std::int64_t> installs;
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> back;
    for (const auto& row : *sizes)
        installs[CellInt(row[0])] = CellInt(row[1]);
    for (const auto& row : *returned)
        back[{CellInt(row[0]), CellInt(row[1])}] = CellInt(row[2]);

    std::array<std::int64_t, Offsets.size()> knownInstalls{};
    std::array<std::int64_t, Offsets.size()> knownReturned{};
    Json cohorts = Json::array();
    for (std::int64_t day = range.last; day >= range.first; --day) {
        const std::int64_t size = installs.count(day) != 0 ? installs[day] : 0;
        Json counts = Json::array();
        Json rates = Json::array();
        for (std::size_t i = 0; i < Offsets.size(); ++i) {
            const auto found = back.find({day, Offsets[i]});
            const std::int64_t count = found == back.end() ? 0 : found->second;
            // Day N is known once it has ended.
            const bool known = day + Offsets[i] < today;
            counts.push_back(count);
            rates.push_back(known && size > 0 ? Json(static_cast<double>(count) / size) : Json());
            if (known) {
                knownInstalls[i] += size;
                knownReturned[i] += count;
            }
        }
        cohorts.push_back({{"date", DayRange::DateText(day)},
                           {"installs", size},
                           {"returned", std::move(counts)},
                           {"rates", std::move(rates)}});
    }
    Json average = Json::array();
    for (std::size_t i = 0; i < Offsets.size(); ++i) {
        average.push_back(
            {{"day", Offsets[i]},
             {"installs", knownInstalls[i]},
             {"returned", knownReturned[i]},
             {"rate", knownInstalls[i] > 0
                          ? Json(static_cast<double>(knownReturned[i]) / knownInstalls[i])
                          : Json()}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["filter"] = filter.ToJson();
    result["days"] = Offsets;
    result["cohorts"] = std::move(cohorts);
    result["average"] = std::move(average);
    return result;
}

}  // namespace tracker
