#include "tracker/dashboard/RevenueQueries.h"

#include <charconv>
#include <map>
#include <set>

#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/DecimalSum.h"

namespace tracker {

namespace {

using Json = RevenueQueries::Json;

// An exact sum over a count of players, as a number for the page; null without players (or
// when a price could not be added).
Json PerPlayer(const DecimalSum& sum, std::int64_t players) {
    const auto text = sum.Text();
    return players > 0 && text ? Json(std::stod(*text) / static_cast<double>(players)) : Json();
}

Json SumText(const DecimalSum& sum) {
    const auto text = sum.Text();
    return text ? Json(*text) : Json();
}

}  // namespace

std::string RevenueQueries::PricedPayments() {
    // A receipt the client sent again is stored once; older rows of one are marked resent.
    return "SELECT pay.player_id AS player_id, pay.is_subscription AS is_subscription, pay.price "
           "AS price, COALESCE(pay.currency_code, '') AS currency, pay.received_ms AS "
           "received_ms, CASE WHEN pay.price NOT LIKE '-%' AND REPLACE(REPLACE(pay.price, '0', "
           "''), '.', '') <> '' THEN 1 ELSE 0 END AS paying FROM payments pay WHERE pay.price <> "
           "'' AND pay.resent = 0";
}

std::optional<Json> RevenueQueries::Arpu(std::int64_t gameId, const DayRange& range,
                                         const PlayerFilter& filter, std::string* error) {
    std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    const std::string mine = filter.Sql("p.player_id", params);
    const std::string priced =
        "FROM (" + PricedPayments() + ") AS pp JOIN players p ON p.player_id = pp.player_id ";
    const std::string inRange =
        "WHERE p.game_id = $1 AND pp.received_ms >= $2 AND pp.received_ms < $3" + mine;
    const std::string paid = priced + inRange;
    // Grouped by price as well, so that the sums are made exactly from the distinct prices.
    const auto sums =
        _store.Query("SELECT pp.received_ms / 86400000, pp.currency, pp.price, COUNT(*) " + paid +
                         " GROUP BY 1, 2, 3",
                     params, error);
    const auto dayPayers = _store.Query(
        "SELECT pp.received_ms / 86400000, pp.currency, COUNT(DISTINCT CASE WHEN pp.paying = 1 "
        "THEN pp.player_id END) " +
            paid + " GROUP BY 1, 2",
        params, error);
    const auto rangePayers = _store.Query(
        "SELECT pp.currency, COUNT(DISTINCT CASE WHEN pp.paying = 1 THEN pp.player_id END) " +
            paid + " GROUP BY 1",
        params, error);
    // Active: a session entry dated in the range by its own time, or an older client's report.
    const std::string active =
        "SELECT s.player_id AS player_id, s.dated_ms / 86400000 AS day FROM session_entries s "
        "JOIN players p ON p.player_id = s.player_id WHERE p.game_id = $1 AND s.dated_ms >= $2 "
        "AND s.dated_ms < $3" +
        mine +
        " UNION ALL SELECT l.player_id, l.received_ms / 86400000 FROM legacy_sessions l JOIN "
        "players p ON p.player_id = l.player_id WHERE p.game_id = $1 AND l.received_ms >= $2 AND "
        "l.received_ms < $3" +
        mine;
    const std::string activeDays = " WHERE day >= " + std::to_string(range.first) +
                                   " AND day <= " + std::to_string(range.last);
    const auto dayActive = _store.Query("SELECT day, COUNT(DISTINCT player_id) FROM (" + active +
                                            ") AS a" + activeDays + " GROUP BY day",
                                        params, error);
    const auto rangeActive = _store.Query(
        "SELECT COUNT(DISTINCT player_id) FROM (" + active + ") AS a" + activeDays, params, error);
    // Per A/B group: its players (assigned at any time) and what they paid in the range.
    std::vector<SqlValue> groupParams = {gameId};
    const auto groupPlayers = _store.Query(
        "SELECT a.ab_test_id, a.ab_test_group, COUNT(*) FROM ab_assignments a JOIN players p ON "
        "p.player_id = a.player_id WHERE p.game_id = $1" +
            filter.Sql("p.player_id", groupParams) + " GROUP BY 1, 2",
        groupParams, error);
    const std::string groupPaid =
        priced + "JOIN ab_assignments a ON a.player_id = pp.player_id " + inRange;
    const auto groupSums =
        _store.Query("SELECT a.ab_test_id, a.ab_test_group, pp.currency, pp.price, COUNT(*) " +
                         groupPaid + " GROUP BY 1, 2, 3, 4",
                     params, error);
    const auto groupPayers = _store.Query(
        "SELECT a.ab_test_id, a.ab_test_group, pp.currency, COUNT(DISTINCT CASE WHEN pp.paying = 1 "
        "THEN pp.player_id END) " +
            groupPaid + " GROUP BY 1, 2, 3",
        params, error);
    // Each player's first purchase ever, counted when it falls in the range.
    std::vector<SqlValue> firstParams = {gameId, range.StartMs(), range.EndMs()};
    const auto firsts = _store.Query(
        "SELECT CASE WHEN after > " + std::to_string(FirstPurchaseDays) + " THEN " +
            std::to_string(FirstPurchaseDays) +
            " ELSE after END, COUNT(*) FROM (SELECT MIN(pp.received_ms) / 86400000 - "
            "p.created_ms / 86400000 AS after, MIN(pp.received_ms) AS first_ms " +
            priced + "WHERE p.game_id = $1 AND pp.paying = 1" +
            filter.Sql("p.player_id", firstParams) +
            " GROUP BY pp.player_id, p.created_ms) AS f WHERE first_ms >= $2 AND first_ms < $3 "
            "GROUP BY 1",
        firstParams, error);
    if (!sums || !dayPayers || !rangePayers || !dayActive || !rangeActive || !groupPlayers ||
        !groupSums || !groupPayers || !firsts) {
        return std::nullopt;
    }

    struct Day {
        std::int64_t active = 0;
        std::map<std::string, DecimalSum> revenue;
        std::map<std::string, std::int64_t> payers;
    };
    std::map<std::int64_t, Day> perDay;
    std::map<std::string, DecimalSum> rangeRevenue;
    std::set<std::string> currencies;
    for (const auto& row : *sums) {
        const std::string currency = CellText(row[1]);
        perDay[CellInt(row[0])].revenue[currency].Add(CellText(row[2]), CellInt(row[3]));
        rangeRevenue[currency].Add(CellText(row[2]), CellInt(row[3]));
        currencies.insert(currency);
    }
    for (const auto& row : *dayPayers)
        perDay[CellInt(row[0])].payers[CellText(row[1])] = CellInt(row[2]);
    for (const auto& row : *dayActive)
        perDay[CellInt(row[0])].active = CellInt(row[1]);
    std::map<std::string, std::int64_t> payersOf;
    for (const auto& row : *rangePayers)
        payersOf[CellText(row[0])] = CellInt(row[1]);
    const std::int64_t activeInRange = rangeActive->empty() ? 0 : CellInt(rangeActive->at(0)[0]);

    auto figures = [](const DecimalSum& revenue, std::int64_t active, std::int64_t payers) {
        return Json{{"revenue", SumText(revenue)},
                    {"payers", payers},
                    {"arpu", PerPlayer(revenue, active)},
                    {"arppu", PerPlayer(revenue, payers)}};
    };
    Json days = Json::array();
    for (std::int64_t d = range.last; d >= range.first; --d) {
        Day& day = perDay[d];
        Json byCurrency = Json::object();
        for (const std::string& currency : currencies)
            byCurrency[currency] = figures(day.revenue[currency], day.active, day.payers[currency]);
        days.push_back({{"date", DayRange::DateText(d)},
                        {"activePlayers", day.active},
                        {"currencies", std::move(byCurrency)}});
    }
    Json overall = Json::array();
    for (const std::string& currency : currencies) {
        Json row = {{"currency", currency}};
        row.update(figures(rangeRevenue[currency], activeInRange, payersOf[currency]));
        overall.push_back(std::move(row));
    }

    using Group = std::pair<std::int64_t, std::int64_t>;
    std::map<Group, std::int64_t> groupSize;
    std::map<Group, std::map<std::string, DecimalSum>> groupRevenue;
    std::map<Group, std::map<std::string, std::int64_t>> groupPaying;
    for (const auto& row : *groupPlayers)
        groupSize[{CellInt(row[0]), CellInt(row[1])}] = CellInt(row[2]);
    for (const auto& row : *groupSums)
        groupRevenue[{CellInt(row[0]), CellInt(row[1])}][CellText(row[2])].Add(CellText(row[3]),
                                                                               CellInt(row[4]));
    for (const auto& row : *groupPayers)
        groupPaying[{CellInt(row[0]), CellInt(row[1])}][CellText(row[2])] = CellInt(row[3]);
    Json groups = Json::array();
    for (const auto& [group, players] : groupSize) {
        Json byCurrency = Json::array();
        for (auto& [currency, revenue] : groupRevenue[group]) {
            const std::int64_t payers = groupPaying[group][currency];
            byCurrency.push_back({{"currency", currency},
                                  {"revenue", SumText(revenue)},
                                  {"payers", payers},
                                  {"revenuePerPlayer", PerPlayer(revenue, players)},
                                  {"arppu", PerPlayer(revenue, payers)}});
        }
        groups.push_back({{"abTestId", group.first},
                          {"abTestGroup", group.second},
                          {"players", players},
                          {"currencies", std::move(byCurrency)}});
    }

    std::map<std::int64_t, std::int64_t> firstAfter;
    for (const auto& row : *firsts)
        firstAfter[CellInt(row[0])] = CellInt(row[1]);
    Json firstPurchase = Json::array();
    for (const auto& [after, players] : firstAfter)
        firstPurchase.push_back({{"daysAfterInstall", after}, {"players", players}});

    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["filter"] = filter.ToJson();
    result["activePlayers"] = activeInRange;
    result["currencies"] = std::move(overall);
    result["days"] = std::move(days);
    result["groups"] = std::move(groups);
    result["firstPurchase"] = std::move(firstPurchase);
    return result;
}

}  // namespace tracker
