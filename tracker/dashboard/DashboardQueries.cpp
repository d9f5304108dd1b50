#include "tracker/dashboard/DashboardQueries.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/DecimalSum.h"
#include "tracker/dashboard/OverviewSql.h"
#include "tracker/dashboard/PlaySessions.h"
#include "tracker/storage/PlayRollups.h"

namespace tracker {

namespace {

using Json = DashboardQueries::Json;

// A ratio, or null when there is nothing to divide by.
Json Ratio(std::int64_t part, std::int64_t whole) {
    // Both sides become doubles before the division; between integers, 3 of 4 would give 0 instead
    // of 0.75.
    return whole > 0 ? Json(static_cast<double>(part) / static_cast<double>(whole)) : Json();
}

// SQL for the number of the UTC day that holds a millisecond time. The column must be an integer
// so that the division drops the time of day: 200000000 / 86400000 gives day 2. The parentheses
// let the fragment stand inside larger expressions.
std::string DayOf(const std::string& column) {
    return "(" + column + " / 86400000)";
}

// `inner` yields rows of the group columns and a value v; the result has the group columns,
// then the sum and the number of the middle one or two values, whose quotient is the median.
// Window functions give the same answer on SQLite and PostgreSQL without loading the values.
std::string MedianSql(const std::string& inner, const std::string& groups) {
    // `groups` is pasted in as it stands, so it may be a list such as "g1, g2", but it must use
    // the names `inner` gives its columns. The WHERE clause picks the middle by doubling the row
    // number: with n = 5 only rn = 3 passes (6 lies between 5 and 7), with n = 4 both rn = 2 and
    // rn = 3 pass (4 and 6 lie between 4 and 6).
    return "SELECT " + groups + ", SUM(v), COUNT(*) FROM (SELECT " + groups +
           ", v, ROW_NUMBER() OVER (PARTITION BY " + groups +
           " ORDER BY v) AS rn, COUNT(*) OVER (PARTITION BY " + groups + ") AS n FROM (" + inner +
           ") AS m) AS r WHERE 2 * rn >= n AND 2 * rn <= n + 2 GROUP BY " + groups;
}

// Whether the player of `playerColumn` played on the day `offset` days after the day of
// `timeColumn` (a piece of play dated that day); the (player, time) indexes answer it
// without a scan.
std::string ActiveAfter(const std::string& playerColumn, const std::string& timeColumn,
                        int offset) {
    const std::string day = DayOf(timeColumn);
    const std::string from = "(" + day + " + " + std::to_string(offset) + ") * 86400000";
    const std::string to = "(" + day + " + " + std::to_string(offset + 1) + ") * 86400000";
    auto exists = [&](const char* table, const char* time) {
        return std::string("EXISTS (SELECT 1 FROM ") + table +
               " x WHERE x.player_id = " + playerColumn + " AND x." + time + " >= " + from +
               " AND x." + time + " < " + to + ")";
    };
    return "SUM(CASE WHEN " + exists("session_entries", "dated_ms") + " OR " +
           exists("legacy_sessions", "received_ms") + " THEN 1 ELSE 0 END)";
}

// The game's order of progress steps: the first start, then the levels by number, then any
// other name alphabetically.
bool StepBefore(const std::string& a, const std::string& b) {
    // Pairs compare by class first and by level number second, so L2 comes before L10, which plain
    // text order would reverse.
    auto rank = [](const std::string& name) -> std::pair<int, std::int64_t> {
        if (name == "GameStart")
            return {0, 0};
        // The length limit allows at most 17 digits after the L, which fit in 64 bits, so
        // std::stoll cannot throw here. A longer name, a lone "L" or "L3b" falls into the last
        // class.
        if (name.size() > 1 && name.size() < 19 && name[0] == 'L' &&
            name.find_first_not_of("0123456789", 1) == std::string::npos) {
            return {1, std::stoll(name.substr(1))};
        }
        return {2, 0};
    };
    const auto ra = rank(a);
    const auto rb = rank(b);
    if (ra != rb)
        return ra < rb;
    // Names of equal rank, such as L1 and L01 or two names of the last class, still need a fixed
    // order, and the text decides it. Two different names never compare as equal, as the sort in
    // Progress needs for a stable result.
    return a < b;
}

// Takes the last two columns of a MedianSql row, or the sum and number of middle values found in
// memory. A count of 0 gives null, so an absent median does not look like a length of 0 seconds.
Json Median(std::int64_t sum, std::int64_t count) {
    return count > 0 ? Json(static_cast<double>(sum) / static_cast<double>(count)) : Json();
}

// The median of values given as (value, how often) in ascending order: the middle one, or
// the mean of the middle two; null when there are none.
Json MedianOfCounts(const std::vector<std::pair<std::int64_t, std::int64_t>>& counts) {
    std::int64_t total = 0;
    for (const auto& entry : counts)
        total += entry.second;
    // `seen` is the number of values before the current entry, so the entry covers the ranks from
    // seen + 1 to seen + count.
    std::int64_t sum = 0;
    std::int64_t seen = 0;
    for (const auto& [value, count] : counts) {
        // The two ranks are the middle positions counted from 1. A total of 4 gives ranks 2 and 3,
        // a total of 5 gives rank 3 twice, so the same value is added twice and the division by 2
        // stays right. For (10, 2), (20, 2) the sum is 10 + 20 and the median 15.
        for (const std::int64_t rank : {(total + 1) / 2, total / 2 + 1}) {
            if (rank > seen && rank <= seen + count)
                sum += value;
        }
        seen += count;
    }
    // Two values were added whenever there was at least one, hence the fixed 2; a total of 0
    // passes 0 and yields null.
    return Median(sum, total > 0 ? 2 : 0);
}

// The count and total of lengths given as (seconds, how often).
struct Lengths {
    std::int64_t count = 0;
    std::int64_t sum = 0;

    static Lengths Of(const std::vector<std::pair<std::int64_t, std::int64_t>>& counts) {
        Lengths lengths;
        for (const auto& [seconds, count] : counts) {
            lengths.count += count;
            lengths.sum += seconds * count;
        }
        return lengths;
    }
};

// Sessions by length: under a minute, 1-5, 5-15, 15-30, 30-60 minutes and an hour or more.
Json Distribution(const std::vector<std::pair<std::int64_t, std::int64_t>>& counts) {
    static constexpr std::int64_t Bounds[] = {0, 60, 300, 900, 1800, 3600};
    Json buckets = Json::array();
    for (std::size_t i = 0; i < std::size(Bounds); ++i) {
        const bool last = i + 1 == std::size(Bounds);
        std::int64_t sessions = 0;
        for (const auto& [seconds, count] : counts) {
            if (seconds >= Bounds[i] && (last || seconds < Bounds[i + 1]))
                sessions += count;
        }
        buckets.push_back({{"fromSeconds", Bounds[i]},
                           {"toSeconds", last ? Json() : Json(Bounds[i + 1])},
                           {"sessions", sessions}});
    }
    return buckets;
}

}  // namespace

void DashboardQueries::SetSessionTimeouts(std::map<std::int64_t, std::int64_t> timeoutsMs) {
    std::lock_guard lock(_mutex);
    _timeoutsMs = std::move(timeoutsMs);
}

std::int64_t DashboardQueries::SessionTimeoutMs(std::int64_t gameId) const {
    std::lock_guard lock(_mutex);
    const auto found = _timeoutsMs.find(gameId);
    return found != _timeoutsMs.end() ? found->second : PlaySessions::DefaultTimeoutMs;
}

// The common way to the store for the queries below; the store's failure and its reason go
// straight on to the caller.
std::optional<std::vector<SqlRow>> DashboardQueries::Rows(const std::string& sql,
                                                          const std::vector<SqlValue>& params,
                                                          std::string* error) {
    return _store.Query(sql, params, error);
}

namespace {

// The overview's statements over the pieces of play themselves, for any session timeout.
OverviewSql OverviewFromPieces(std::int64_t gameId, const DayRange& range, std::int64_t timeoutMs) {
    const std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    const std::string from = PlaySessions::RangeStart();
    const std::string to = PlaySessions::RangeEnd();
    const std::string sessions = PlaySessions::Sessions(timeoutMs);
    OverviewSql sql;
    sql.installs = {"SELECT " + DayOf("created_ms") +
                        ", COUNT(*) FROM players WHERE game_id = $1 AND created_ms >= $2 AND "
                        "created_ms < $3 GROUP BY 1",
                    params};
    // Active players and play time of each day, by the day each piece of play is dated.
    sql.activity = {"SELECT " + DayOf("ended_ms") +
                        ", COUNT(DISTINCT player_id), SUM(seconds) FROM (" +
                        PlaySessions::Pieces(from, to) + ") AS a GROUP BY 1",
                    params};
    sql.rangeActivity = {"SELECT COUNT(DISTINCT player_id), SUM(seconds) FROM (" +
                             PlaySessions::Pieces(from, to) + ") AS a",
                         params};
    // How often each session length occurs on each day: far fewer rows than sessions, and
    // enough for the count, mean, median and distribution of every day and of the range.
    sql.histogram = {"SELECT " + DayOf("started_ms") + ", seconds, COUNT(*) FROM (" + sessions +
                         ") AS s GROUP BY 1, 2 ORDER BY 1, 2",
                     params};
    // Distinct players over the trailing 7 and 30 days of each day: a player counts from each
    // day it played until its next such day or the window's end, so each day's figure is a
    // running sum of what starts and ends there.
    const std::string month = std::to_string(29 * DayRange::DayMs);
    sql.trailing = {
        "WITH played AS (SELECT DISTINCT player_id, " + DayOf("ended_ms") + " AS day FROM (" +
            PlaySessions::Pieces("(" + from + " - " + month + ")", to) +
            ") AS a), spans AS (SELECT day, LEAD(day) OVER (PARTITION BY player_id ORDER BY day) "
            "AS next FROM played), steps AS (SELECT day AS at, 1 AS week, 1 AS month FROM spans "
            "UNION ALL SELECT CASE WHEN next IS NOT NULL AND next < day + 7 THEN next ELSE day + "
            "7 END, -1, 0 FROM spans UNION ALL SELECT CASE WHEN next IS NOT NULL AND next < day "
            "+ 30 THEN next ELSE day + 30 END, 0, -1 FROM spans) SELECT at, SUM(SUM(week)) OVER "
            "(ORDER BY at), SUM(SUM(month)) OVER (ORDER BY at) FROM steps GROUP BY at ORDER BY at",
        params};
    sql.returns = {"SELECT " + DayOf("i.created_ms") + ", COUNT(*), " +
                       ActiveAfter("i.player_id", "i.created_ms", 1) + ", " +
                       ActiveAfter("i.player_id", "i.created_ms", 7) +
                       " FROM players i WHERE i.game_id = $1 AND i.created_ms >= $2 "
                       "AND i.created_ms < $3 GROUP BY 1",
                   params};
    return sql;
}

}  // namespace

std::optional<Json> DashboardQueries::Overview(std::int64_t gameId, const DayRange& range,
                                               std::int64_t today, std::string* error) {
    const std::int64_t timeoutMs = SessionTimeoutMs(gameId);
    // The rollups join sessions with the default timeout; another one needs the pieces.
    const OverviewSql sql = _readRollups && timeoutMs == PlayRollups::SessionTimeoutMs
                                ? OverviewSql::FromRollups(gameId, range)
                                : OverviewFromPieces(gameId, range, timeoutMs);
    const auto installs = Rows(sql.installs.sql, sql.installs.params, error);
    if (!installs)
        return std::nullopt;
    const auto activity = Rows(sql.activity.sql, sql.activity.params, error);
    const auto rangeActivity = Rows(sql.rangeActivity.sql, sql.rangeActivity.params, error);
    const auto histogram = Rows(sql.histogram.sql, sql.histogram.params, error);
    const auto trailing = Rows(sql.trailing.sql, sql.trailing.params, error);
    const auto returns = Rows(sql.returns.sql, sql.returns.params, error);
    if (!activity || !rangeActivity || !histogram || !trailing || !returns)
        return std::nullopt;

    struct Day {
        std::int64_t installs = 0, active = 0, playSeconds = 0, weekly = 0, monthly = 0;
        std::int64_t returned1 = 0, returned7 = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> lengths;
    };
    std::map<std::int64_t, Day> days;
    for (const auto& row : *installs)
        days[CellInt(row[0])].installs = CellInt(row[1]);
    std::int64_t playerDays = 0;
    for (const auto& row : *activity) {
        Day& day = days[CellInt(row[0])];
        day.active = CellInt(row[1]);
        day.playSeconds = CellInt(row[2]);
        playerDays += day.active;
    }
    std::map<std::int64_t, std::int64_t> rangeLengths;
    for (const auto& row : *histogram) {
        days[CellInt(row[0])].lengths.emplace_back(CellInt(row[1]), CellInt(row[2]));
        rangeLengths[CellInt(row[1])] += CellInt(row[2]);
    }
    // The figures hold from their day until the next day that changes them.
    auto step = trailing->begin();
    std::int64_t weekly = 0;
    std::int64_t monthly = 0;
    for (std::int64_t day = range.first; day <= range.last; ++day) {
        for (; step != trailing->end() && CellInt((*step)[0]) <= day; ++step) {
            weekly = CellInt((*step)[1]);
            monthly = CellInt((*step)[2]);
        }
        days[day].weekly = weekly;
        days[day].monthly = monthly;
    }
    for (const auto& row : *returns) {
        days[CellInt(row[0])].returned1 = CellInt(row[2]);
        days[CellInt(row[0])].returned7 = CellInt(row[3]);
    }

    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["sessionTimeoutSeconds"] = SessionTimeoutMs(gameId) / 1000;
    Json perDay = Json::array();
    Json perInstallDay = Json::array();
    for (std::int64_t day = range.first; day <= range.last; ++day) {
        const Day& d = days[day];
        const Lengths lengths = Lengths::Of(d.lengths);
        perDay.push_back({{"date", DayRange::DateText(day)},
                          {"installs", d.installs},
                          {"activePlayers", d.active},
                          {"weeklyActivePlayers", d.weekly},
                          {"monthlyActivePlayers", d.monthly},
                          {"stickiness", Ratio(d.active, d.monthly)},
                          {"sessions", lengths.count},
                          {"meanSessionSeconds", Ratio(lengths.sum, lengths.count)},
                          {"medianSessionSeconds", MedianOfCounts(d.lengths)},
                          {"playSeconds", d.playSeconds}});
        // A return rate is known once its day has ended; until then it is left empty.
        perInstallDay.push_back(
            {{"date", DayRange::DateText(day)},
             {"installs", d.installs},
             {"day1Returned", d.returned1},
             {"day1Rate", day + 1 < today ? Ratio(d.returned1, d.installs) : Json()},
             {"day7Returned", d.returned7},
             {"day7Rate", day + 7 < today ? Ratio(d.returned7, d.installs) : Json()}});
    }
    const std::vector<std::pair<std::int64_t, std::int64_t>> all(rangeLengths.begin(),
                                                                 rangeLengths.end());
    const Lengths lengths = Lengths::Of(all);
    const std::int64_t players = rangeActivity->empty() ? 0 : CellInt(rangeActivity->at(0)[0]);
    const std::int64_t playSeconds = rangeActivity->empty() ? 0 : CellInt(rangeActivity->at(0)[1]);
    result["activePlayers"] = players;
    result["playSeconds"] = playSeconds;
    result["playSecondsPerPlayer"] = Ratio(playSeconds, players);
    result["sessionsPerPlayerDay"] = Ratio(lengths.count, playerDays);
    result["sessionLength"] = {{"sessions", lengths.count},
                               {"meanSeconds", Ratio(lengths.sum, lengths.count)},
                               {"medianSeconds", MedianOfCounts(all)},
                               {"distribution", Distribution(all)}};
    result["days"] = std::move(perDay);
    result["returns"] = std::move(perInstallDay);
    return result;
}

std::optional<Json> DashboardQueries::Progress(std::int64_t gameId, const DayRange& range,
                                               std::string* error) {
    const std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    const std::string steps =
        "FROM progress_steps ps JOIN players p ON p.player_id = ps.player_id WHERE p.game_id = $1 "
        "AND ps.received_ms >= $2 AND ps.received_ms < $3";
    const auto counts =
        Rows("SELECT ps.step_name, COUNT(DISTINCT ps.player_id), SUM(ps.step_count) " + steps +
                 " GROUP BY ps.step_name",
             params, error);
    const auto medians = Rows(MedianSql("SELECT ps.step_name AS g, SUM(ps.step_duration) AS v " +
                                            steps + " GROUP BY ps.step_name, ps.player_id",
                                        "g"),
                              params, error);
    if (!counts || !medians)
        return std::nullopt;
    struct Step {
        std::string name;
        std::int64_t players = 0, finishes = 0, middleSum = 0, middleCount = 0;
    };
    std::map<std::string, Step> byName;
    for (const auto& row : *counts)
        byName[CellText(row[0])] = Step{CellText(row[0]), CellInt(row[1]), CellInt(row[2]), 0, 0};
    for (const auto& row : *medians) {
        byName[CellText(row[0])].middleSum = CellInt(row[1]);
        byName[CellText(row[0])].middleCount = CellInt(row[2]);
    }
    std::vector<Step> ordered;
    for (auto& [name, step] : byName)
        ordered.push_back(step);
    std::sort(ordered.begin(), ordered.end(),
              [](const Step& a, const Step& b) { return StepBefore(a.name, b.name); });

    Json list = Json::array();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const Step& step = ordered[i];
        // Those who finished this step but not the next one stopped here.
        const std::int64_t next = i + 1 < ordered.size() ? ordered[i + 1].players : 0;
        list.push_back({{"step", step.name},
                        {"players", step.players},
                        {"finishes", step.finishes},
                        {"medianSeconds", Median(step.middleSum, step.middleCount)},
                        {"stoppedHere", std::max<std::int64_t>(0, step.players - next)}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["steps"] = std::move(list);
    return result;
}

std::optional<Json> DashboardQueries::Revenue(std::int64_t gameId, const DayRange& range,
                                              std::string* error) {
    const std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    // Copies of a receipt that version 1 stored again are left out.
    const std::string payments =
        "FROM payments pay JOIN players p ON p.player_id = pay.player_id WHERE p.game_id = $1 AND "
        "pay.received_ms >= $2 AND pay.received_ms < $3 AND pay.resent = 0";
    // A price is revenue; a payment without one is counted apart. A payer paid a price above
    // zero: neither a refund nor a free purchase makes one.
    const std::string priced = " AND pay.price <> ''";
    const std::string paid = priced +
                             " AND pay.price NOT LIKE '-%' AND REPLACE(REPLACE(pay.price, '0', "
                             "''), '.', '') <> ''";
    // Grouped by price too, so that the sums are made exactly from a few distinct prices.
    const auto groups =
        Rows("SELECT " + DayOf("pay.received_ms") +
                 ", pay.is_subscription, COALESCE(pay.currency_code, ''), pay.price, COUNT(*) " +
                 payments + priced + " GROUP BY 1, 2, 3, 4",
             params, error);
    const auto priceless = Rows("SELECT " + DayOf("pay.received_ms") + ", COUNT(*) " + payments +
                                    " AND pay.price = '' GROUP BY 1",
                                params, error);
    const auto payers = Rows("SELECT pay.is_subscription, COUNT(DISTINCT pay.player_id) " +
                                 payments + paid + " GROUP BY 1",
                             params, error);
    const auto allPayers =
        Rows("SELECT COUNT(DISTINCT pay.player_id) " + payments + paid, params, error);
    if (!groups || !priceless || !payers || !allPayers)
        return std::nullopt;

    struct Day {
        std::int64_t purchases = 0, subscriptions = 0, priceless = 0;
        std::map<std::string, DecimalSum> sums;
    };
    struct Currency {
        std::int64_t purchases = 0, subscriptions = 0;
        DecimalSum purchaseSum, subscriptionSum, sum;
    };
    std::map<std::int64_t, Day> days;
    std::map<std::string, Currency> currencies;
    for (const auto& row : *groups) {
        const bool subscription = CellInt(row[1]) != 0;
        const std::string currency = CellText(row[2]);
        const std::string price = CellText(row[3]);
        const std::int64_t count = CellInt(row[4]);
        Day& day = days[CellInt(row[0])];
        Currency& total = currencies[currency];
        (subscription ? day.subscriptions : day.purchases) += count;
        (subscription ? total.subscriptions : total.purchases) += count;
        day.sums[currency].Add(price, count);
        (subscription ? total.subscriptionSum : total.purchaseSum).Add(price, count);
        total.sum.Add(price, count);
    }
    std::int64_t pricelessPayments = 0;
    for (const auto& row : *priceless) {
        days[CellInt(row[0])].priceless = CellInt(row[1]);
        pricelessPayments += CellInt(row[1]);
    }
    // A sum that could not be made whole is null and says so, never a smaller number.
    bool complete = true;
    auto sumOf = [&complete](const DecimalSum& sum) {
        const auto text = sum.Text();
        complete = complete && text.has_value();
        return text ? Json(*text) : Json();
    };
    Json perDay = Json::array();
    for (std::int64_t d = range.first; d <= range.last; ++d) {
        const Day& day = days[d];
        Json sums = Json::object();
        for (const auto& [currency, sum] : day.sums)
            sums[currency] = sumOf(sum);
        perDay.push_back({{"date", DayRange::DateText(d)},
                          {"payments", day.purchases + day.subscriptions},
                          {"purchases", day.purchases},
                          {"subscriptions", day.subscriptions},
                          {"pricelessPayments", day.priceless},
                          {"sums", std::move(sums)}});
    }
    Json perCurrency = Json::array();
    for (const auto& [currency, total] : currencies) {
        perCurrency.push_back({{"currency", currency},
                               {"payments", total.purchases + total.subscriptions},
                               {"purchases", total.purchases},
                               {"subscriptions", total.subscriptions},
                               {"purchaseSum", sumOf(total.purchaseSum)},
                               {"subscriptionSum", sumOf(total.subscriptionSum)},
                               {"sum", sumOf(total.sum)}});
    }
    std::int64_t purchasers = 0;
    std::int64_t subscribers = 0;
    for (const auto& row : *payers)
        (CellInt(row[0]) != 0 ? subscribers : purchasers) = CellInt(row[1]);

    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["payingPlayers"] = allPayers->empty() ? 0 : CellInt(allPayers->at(0)[0]);
    result["purchasers"] = purchasers;
    result["subscribers"] = subscribers;
    result["pricelessPayments"] = pricelessPayments;
    result["sumsComplete"] = complete;
    result["currencies"] = std::move(perCurrency);
    result["days"] = std::move(perDay);
    return result;
}

std::optional<Json> DashboardQueries::Quality(std::int64_t gameId, const DayRange& range,
                                              std::string* error) {
    const std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    const std::string reports =
        "FROM performance_reports WHERE game_id = $1 AND received_ms >= $2 AND received_ms < $3";
    // Only the levels the tuning can choose are drawn; older rows may hold others.
    const std::string levelsOnly = " AND quality_setting >= 1 AND quality_setting <= 10";
    // A frame rate of -1 was never measured: it is counted, not averaged.
    const auto measured = [](const char* column) {
        return std::string("SUM(CASE WHEN ") + column + " <> -1 THEN " + column +
               " ELSE 0 END), SUM(CASE WHEN " + column + " <> -1 THEN 1 ELSE 0 END)";
    };
    const auto levels =
        Rows("SELECT quality_setting, COUNT(*) " + reports + levelsOnly + " GROUP BY 1 ORDER BY 1",
             params, error);
    const auto models = Rows("SELECT device_model, COUNT(*), " + measured("initial_fps") + ", " +
                                 measured("final_fps") + " " + reports + " GROUP BY 1 ORDER BY 1",
                             params, error);
    const auto modelLevels = Rows("SELECT device_model, quality_setting, COUNT(*) " + reports +
                                      levelsOnly + " GROUP BY 1, 2 ORDER BY 1, 2",
                                  params, error);
    // Session entries whose own time could not be believed, dated by their receipt instead.
    const auto skew = Rows(
        "SELECT SUM(CASE WHEN s.dating = 1 THEN 1 ELSE 0 END), SUM(CASE WHEN s.dating = 2 "
        "THEN 1 ELSE 0 END) FROM session_entries s JOIN players p ON p.player_id = "
        "s.player_id WHERE p.game_id = $1 AND s.dated_ms >= $2 AND s.dated_ms < $3",
        params, error);
    if (!levels || !models || !modelLevels || !skew)
        return std::nullopt;
    std::map<std::string, Json> levelsOf;
    for (const auto& row : *modelLevels) {
        auto& list = levelsOf.try_emplace(CellText(row[0]), Json::array()).first->second;
        list.push_back({{"qualitySetting", CellInt(row[1])}, {"reports", CellInt(row[2])}});
    }
    Json distribution = Json::array();
    for (const auto& row : *levels)
        distribution.push_back({{"qualitySetting", CellInt(row[0])}, {"reports", CellInt(row[1])}});
    Json perModel = Json::array();
    for (const auto& row : *models) {
        const std::int64_t count = CellInt(row[1]);
        perModel.push_back({{"deviceModel", CellText(row[0])},
                            {"reports", count},
                            {"meanInitialFps", Ratio(CellInt(row[2]), CellInt(row[3]))},
                            {"meanFinalFps", Ratio(CellInt(row[4]), CellInt(row[5]))},
                            {"initialFpsNotMeasured", count - CellInt(row[3])},
                            {"finalFpsNotMeasured", count - CellInt(row[5])},
                            {"qualitySettings",
                             levelsOf.try_emplace(CellText(row[0]), Json::array()).first->second}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["qualitySettings"] = std::move(distribution);
    result["deviceModels"] = std::move(perModel);
    result["clockSkewEntries"] = skew->empty() ? 0 : CellInt(skew->at(0)[0]);
    result["undatedEntries"] = skew->empty() ? 0 : CellInt(skew->at(0)[1]);
    return result;
}

std::optional<Json> DashboardQueries::AbTests(std::int64_t gameId, const DayRange& range,
                                              std::int64_t today, std::string* error) {
    const std::vector<SqlValue> params = {gameId, range.StartMs(), range.EndMs()};
    const std::string assigned =
        "FROM ab_assignments a JOIN players p ON p.player_id = a.player_id WHERE p.game_id = $1 "
        "AND a.assigned_ms >= $2 AND a.assigned_ms < $3";
    // The play sessions in the range of the players assigned in it.
    const std::string withSessions =
        "FROM ab_assignments a JOIN players p ON p.player_id = a.player_id JOIN (" +
        PlaySessions::Sessions(SessionTimeoutMs(gameId)) +
        ") s ON s.player_id = a.player_id WHERE p.game_id = $1 AND a.assigned_ms >= $2 AND "
        "a.assigned_ms < $3";
    // Only players assigned on a day that has ended can have come back the day after.
    const std::string known = std::to_string((today - 1) * DayRange::DayMs);
    const auto players =
        Rows("SELECT a.ab_test_id, a.ab_test_group, COUNT(*), SUM(CASE WHEN a.assigned_ms < " +
                 known + " THEN 1 ELSE 0 END), " + ActiveAfter("a.player_id", "a.assigned_ms", 1) +
                 " " + assigned + " GROUP BY 1, 2 ORDER BY 1, 2",
             params, error);
    const auto lengths = Rows("SELECT a.ab_test_id, a.ab_test_group, SUM(s.seconds), COUNT(*) " +
                                  withSessions + " GROUP BY 1, 2",
                              params, error);
    const auto medians =
        Rows(MedianSql(
                 "SELECT a.ab_test_id AS g1, a.ab_test_group AS g2, s.seconds AS v " + withSessions,
                 "g1, g2"),
             params, error);
    if (!players || !lengths || !medians)
        return std::nullopt;
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> lengthOf,
        medianOf;
    for (const auto& row : *lengths)
        lengthOf[{CellInt(row[0]), CellInt(row[1])}] = {CellInt(row[2]), CellInt(row[3])};
    for (const auto& row : *medians)
        medianOf[{CellInt(row[0]), CellInt(row[1])}] = {CellInt(row[2]), CellInt(row[3])};

    Json groups = Json::array();
    for (const auto& row : *players) {
        const std::pair key{CellInt(row[0]), CellInt(row[1])};
        const auto length = lengthOf[key];
        const auto median = medianOf[key];
        groups.push_back({{"abTestId", key.first},
                          {"abTestGroup", key.second},
                          {"players", CellInt(row[2])},
                          {"sessions", length.second},
                          {"meanSessionSeconds", Ratio(length.first, length.second)},
                          {"medianSessionSeconds", Median(median.first, median.second)},
                          {"day1Returned", CellInt(row[4])},
                          {"day1Rate", Ratio(CellInt(row[4]), CellInt(row[3]))}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["from"] = DayRange::DateText(range.first);
    result["to"] = DayRange::DateText(range.last);
    result["groups"] = std::move(groups);
    return result;
}

std::optional<Json> DashboardQueries::FindPlayers(std::int64_t gameId, const std::string& text,
                                                  std::string* error) {
    std::int64_t playerId = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), playerId);
    if (ec != std::errc() || end != text.data() + text.size())
        playerId = -1;
    const auto rows = Rows(
        "SELECT player_id, device_id, created_ms FROM players WHERE game_id = $1 AND "
        "(device_id = $2 OR player_id = $3) ORDER BY player_id LIMIT 100",
        {gameId, text, playerId}, error);
    if (!rows)
        return std::nullopt;
    Json found = Json::array();
    for (const auto& row : *rows) {
        found.push_back({{"playerId", CellInt(row[0])},
                         {"deviceId", CellText(row[1])},
                         {"installed", DayRange::TimeText(CellInt(row[2]))}});
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["players"] = std::move(found);
    return result;
}

std::string DashboardQueries::MaskReceipt(const std::string& receipt) {
    // The last four characters appear from a length of 13 on. A receipt of 12 or fewer shows its
    // length alone, since four characters would be a large part of it.
    const std::string tail = receipt.size() > 12 ? receipt.substr(receipt.size() - 4) : "";
    return "\xE2\x80\xA6" + tail + " (" + std::to_string(receipt.size()) + " characters)";
}

std::optional<Json> DashboardQueries::Player(std::int64_t gameId, std::int64_t playerId,
                                             std::string* error) {
    const std::vector<SqlValue> params = {gameId, playerId};
    const auto player = Rows(
        "SELECT p.device_id, p.created_ms, d.platform, d.device_model, d.device_os, d.lang, "
        "d.client_version, d.ab_test_id, d.ab_test_group, d.quality_setting FROM players p LEFT "
        "JOIN devices d ON d.player_id = p.player_id WHERE p.game_id = $1 AND p.player_id = $2",
        params, error);
    if (!player)
        return std::nullopt;
    if (player->empty())
        return Json();
    const std::string mine =
        " JOIN players p ON p.player_id = t.player_id WHERE p.game_id = $1 "
        "AND t.player_id = $2 ORDER BY t.received_ms DESC, t.id DESC LIMIT 500";
    const auto sessions = Rows(
        "SELECT t.entry_key, t.duration, t.received_ms, t.dated_ms FROM session_entries t" + mine,
        params, error);
    const auto legacy =
        Rows("SELECT t.duration, t.received_ms FROM legacy_sessions t" + mine, params, error);
    const auto steps = Rows(
        "SELECT t.step_name, t.step_count, t.step_duration, t.status, t.received_ms FROM "
        "progress_steps t" +
            mine,
        params, error);
    const auto payments = Rows(
        "SELECT t.is_subscription, t.price, t.currency, t.receipt, t.received_ms FROM payments t" +
            mine,
        params, error);
    if (!sessions || !legacy || !steps || !payments)
        return std::nullopt;

    const auto& row = player->at(0);
    auto optionalInt = [](const std::optional<std::string>& text) {
        return text ? Json(CellInt(text)) : Json();
    };
    Json result = Json::object();
    result["game"] = gameId;
    result["playerId"] = playerId;
    result["install"] = {
        {"deviceId", CellText(row[0])},       {"installed", DayRange::TimeText(CellInt(row[1]))},
        {"platform", CellText(row[2])},       {"deviceModel", CellText(row[3])},
        {"deviceOs", CellText(row[4])},       {"language", CellText(row[5])},
        {"clientVersion", CellText(row[6])},  {"abTestId", optionalInt(row[7])},
        {"abTestGroup", optionalInt(row[8])}, {"qualitySetting", optionalInt(row[9])}};
    Json list = Json::array();
    for (const auto& r : *sessions) {
        list.push_back({{"key", CellText(r[0])},
                        {"seconds", CellInt(r[1])},
                        {"received", DayRange::TimeText(CellInt(r[2]))},
                        {"dated", DayRange::TimeText(CellInt(r[3]))}});
    }
    for (const auto& r : *legacy) {
        list.push_back({{"key", nullptr},
                        {"seconds", CellInt(r[0])},
                        {"received", DayRange::TimeText(CellInt(r[1]))},
                        {"dated", DayRange::TimeText(CellInt(r[1]))}});
    }
    result["sessions"] = std::move(list);
    list = Json::array();
    for (const auto& r : *steps) {
        list.push_back({{"step", CellText(r[0])},
                        {"count", CellInt(r[1])},
                        {"seconds", CellInt(r[2])},
                        {"status", CellInt(r[3])},
                        {"received", DayRange::TimeText(CellInt(r[4]))}});
    }
    result["progress"] = std::move(list);
    list = Json::array();
    for (const auto& r : *payments) {
        list.push_back({{"subscription", CellInt(r[0]) != 0},
                        {"price", CellText(r[1])},
                        {"currency", r[2] ? Json(*r[2]) : Json()},
                        {"receipt", MaskReceipt(CellText(r[3]))},
                        {"received", DayRange::TimeText(CellInt(r[4]))}});
    }
    result["payments"] = std::move(list);
    return result;
}

}  // namespace tracker
