#include "tracker/dashboard/AbTestQueries.h"

#include <charconv>
#include <map>

#include "tracker/dashboard/AbTestStats.h"
#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/PlaySessions.h"
#include "tracker/dashboard/RevenueQueries.h"

namespace tracker {

namespace {

using Json = AbTestQueries::Json;
using Moments = AbTestStats::Moments;

double Real(const std::optional<std::string>& text) {
    return text ? std::strtod(text->c_str(), nullptr) : 0;
}

Json Rate(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? Json(static_cast<double>(part) / static_cast<double>(whole)) : Json();
}

Json Test(const std::optional<AbTestStats::Result>& result, bool tooFew) {
    if (!result)
        return Json();
    Json test = {{"statistic", result->statistic}, {"p", result->p}};
    if (result->degreesOfFreedom > 0)
        test["degreesOfFreedom"] = result->degreesOfFreedom;
    test["significant"] = !tooFew && result->p < AbTestQueries::Significance;
    return test;
}

struct Group {
    std::int64_t players = 0;
    std::int64_t known1 = 0, back1 = 0, known7 = 0, back7 = 0, payers = 0;
    Moments sessions, seconds;
    std::map<std::string, Moments> revenue;
};

}  // namespace

std::optional<Json> AbTestQueries::Decide(std::int64_t gameId, const DayRange& range,
                                          std::int64_t today, const PlayerFilter& filter,
                                          std::int64_t timeoutMs, std::string* error) {
    // $2, $3: the range. The sessions are those that start up to a week after it ($4), so
    // that the day-7 session of a player assigned on the range's last day is seen.
    std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    const std::string mine = filter.Sql("a.player_id", params);
    std::vector<SqlValue> sessionParams = {gameId, range.StartMs(),
                                           range.EndMs() + 8 * DayRange::DayMs, range.EndMs()};
    const std::string sessionMine = filter.Sql("a.player_id", sessionParams);
    // Only players whose day 1 (day 7) has ended can have come back on it.
    const std::string known1 = " < " + std::to_string(today - 1);
    const std::string known7 = " < " + std::to_string(today - 7);
    const std::string inGroups =
        "FROM ab_assignments a JOIN players p ON p.player_id = a.player_id WHERE p.game_id = $1 "
        "AND a.assigned_ms >= $2 AND a.assigned_ms < $3" +
        mine;
    // Per player: play sessions begun in the range, and whether one began on the day after
    // install (day 1) and on the seventh day after it.
    const std::string starts =
        "SELECT st.player_id, SUM(CASE WHEN st.started_ms < $4 THEN 1 ELSE 0 END) AS n, "
        "MAX(CASE WHEN st.started_ms / 86400000 = i.created_ms / 86400000 + 1 THEN 1 ELSE 0 END) "
        "AS b1, MAX(CASE WHEN st.started_ms / 86400000 = i.created_ms / 86400000 + 7 THEN 1 "
        "ELSE 0 END) AS b7 FROM (" +
        PlaySessions::Sessions(timeoutMs) +
        ") AS st JOIN players i ON i.player_id = st.player_id GROUP BY st.player_id";
    // Per player: the play time dated in the range.
    const std::string seconds =
        "SELECT s.player_id, SUM(s.duration) AS t FROM session_entries s JOIN players q ON "
        "q.player_id = s.player_id WHERE q.game_id = $1 AND s.dated_ms >= $2 AND s.dated_ms < $4 "
        "GROUP BY s.player_id";
    const auto activity = _store.Query(
        "SELECT a.ab_test_id, a.ab_test_group, COUNT(*), "
        "SUM(CASE WHEN p.created_ms / 86400000" +
            known1 +
            " THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN p.created_ms / 86400000" +
            known1 +
            " THEN COALESCE(ps.b1, 0) ELSE 0 END), "
            "SUM(CASE WHEN p.created_ms / 86400000" +
            known7 +
            " THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN p.created_ms / 86400000" +
            known7 +
            " THEN COALESCE(ps.b7, 0) ELSE 0 END), "
            "SUM(COALESCE(ps.n, 0)), SUM(COALESCE(ps.n, 0) * COALESCE(ps.n, 0)), "
            "SUM(COALESCE(pt.t, 0)), SUM(CAST(COALESCE(pt.t, 0) AS DOUBLE PRECISION) * "
            "COALESCE(pt.t, 0)) FROM ab_assignments a JOIN players p ON p.player_id = a.player_id "
            "LEFT JOIN (" +
            starts + ") AS ps ON ps.player_id = a.player_id LEFT JOIN (" + seconds +
            ") AS pt ON pt.player_id = a.player_id WHERE p.game_id = $1 AND a.assigned_ms >= $2 "
            "AND a.assigned_ms < $4" +
            sessionMine + " GROUP BY 1, 2",
        sessionParams, error);
    // What each player of a group paid in the range, per currency.
    const std::string paid =
        "SELECT pp.player_id, pp.currency, SUM(CAST(pp.price AS DOUBLE PRECISION)) AS x FROM (" +
        RevenueQueries::PricedPayments() +
        ") AS pp WHERE pp.received_ms >= $2 AND pp.received_ms < $3 GROUP BY 1, 2";
    const auto revenue = _store.Query(
        "SELECT a.ab_test_id, a.ab_test_group, r.currency, COUNT(*), SUM(r.x), SUM(r.x * r.x) "
        "FROM ab_assignments a JOIN (" +
            paid +
            ") AS r ON r.player_id = a.player_id JOIN players p ON p.player_id = "
            "a.player_id WHERE p.game_id = $1 AND a.assigned_ms >= $2 AND a.assigned_ms < $3" +
            mine + " GROUP BY 1, 2, 3",
        params, error);
    const auto payers =
        _store.Query("SELECT a.ab_test_id, a.ab_test_group, COUNT(*) " + inGroups +
                         " AND EXISTS (SELECT 1 FROM (" + RevenueQueries::PricedPayments() +
                         ") AS pp WHERE pp.player_id = a.player_id AND pp.paying = 1 AND "
                         "pp.received_ms >= $2 AND "
                         "pp.received_ms < $3) GROUP BY 1, 2",
                     params, error);
    if (!activity || !revenue || !payers)
        return std::nullopt;

    std::map<std::pair<std::int64_t, std::int64_t>, Group> byGroup;
    for (const auto& row : *activity) {
        Group& g = byGroup[{CellInt(row[0]), CellInt(row[1])}];
        g.players = CellInt(row[2]);
        g.known1 = CellInt(row[3]);
        g.back1 = CellInt(row[4]);
        g.known7 = CellInt(row[5]);
        g.back7 = CellInt(row[6]);
        g.sessions = {static_cast<double>(g.players), Real(row[7]), Real(row[8])};
        g.seconds = {static_cast<double>(g.players), Real(row[9]), Real(row[10])};
    }
    for (const auto& row : *payers)
        byGroup[{CellInt(row[0]), CellInt(row[1])}].payers = CellInt(row[2]);
    for (const auto& row : *revenue) {
        Group& g = byGroup[{CellInt(row[0]), CellInt(row[1])}];
        // Players who paid nothing in a currency count as zero in its mean.
        g.revenue[row[2].value_or("")] = {static_cast<double>(g.players), Real(row[4]),
                                          Real(row[5])};
    }

    Json tests = Json::array();
    for (auto it = byGroup.begin(); it != byGroup.end();) {
        const std::int64_t testId = it->first.first;
        const Group& control = it->second;
        const std::int64_t controlGroup = it->first.second;
        Json list = Json::array();
        for (; it != byGroup.end() && it->first.first == testId; ++it) {
            const Group& g = it->second;
            const bool isControl = it->first.second == controlGroup;
            const bool tooFew = g.players < MinPlayers || control.players < MinPlayers;
            Json revenuePerPlayer = Json::object();
            for (const auto& [currency, moments] : g.revenue)
                revenuePerPlayer[currency] = moments.Mean();
            Json row = {{"abTestGroup", it->first.second},
                        {"players", g.players},
                        {"sessionsPerPlayer", g.players > 0 ? Json(g.sessions.Mean()) : Json()},
                        {"playSecondsPerPlayer", g.players > 0 ? Json(g.seconds.Mean()) : Json()},
                        {"day1Returned", g.back1},
                        {"day1Rate", Rate(g.back1, g.known1)},
                        {"day7Returned", g.back7},
                        {"day7Rate", Rate(g.back7, g.known7)},
                        {"payers", g.payers},
                        {"payerRate", Rate(g.payers, g.players)},
                        {"revenuePerPlayer", std::move(revenuePerPlayer)},
                        {"tooFewPlayers", g.players < MinPlayers}};
            if (!isControl) {
                Json revenueTests = Json::object();
                for (const auto& [currency, moments] : g.revenue) {
                    const auto found = control.revenue.find(currency);
                    const Moments base = found != control.revenue.end()
                                             ? found->second
                                             : Moments{static_cast<double>(control.players), 0, 0};
                    revenueTests[currency] = Test(AbTestStats::Welch(base, moments), tooFew);
                }
                row["against"] = controlGroup;
                row["tooFewPlayers"] = tooFew;
                row["tests"] = {
                    {"sessionsPerPlayer",
                     Test(AbTestStats::Welch(control.sessions, g.sessions), tooFew)},
                    {"playSecondsPerPlayer",
                     Test(AbTestStats::Welch(control.seconds, g.seconds), tooFew)},
                    {"day1Rate", Test(AbTestStats::TwoProportions(control.back1, control.known1,
                                                                  g.back1, g.known1),
                                      tooFew)},
                    {"day7Rate", Test(AbTestStats::TwoProportions(control.back7, control.known7,
                                                                  g.back7, g.known7),
                                      tooFew)},
                    {"payerRate", Test(AbTestStats::TwoProportions(control.payers, control.players,
                                                                   g.payers, g.players),
                                       tooFew)},
                    {"revenuePerPlayer", std::move(revenueTests)}};
            }
            list.push_back(std::move(row));
        }
        tests.push_back({{"abTestId", testId}, {"groups", std::move(list)}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["filter"] = filter.ToJson();
    result["minPlayers"] = MinPlayers;
    result["tests"] = std::move(tests);
    return result;
}

}  // namespace tracker
