#include "tracker/dashboard/OverviewSql.h"

namespace tracker {

namespace {

// Whether the installed player played `offset` days after its install day: one probe of the
// rollup's key per player.
std::string ReturnedAfter(int offset) {
    return "SUM(CASE WHEN EXISTS (SELECT 1 FROM player_days x WHERE x.player_id = i.player_id "
           "AND x.day = i.created_ms / 86400000 + " +
           std::to_string(offset) + ") THEN 1 ELSE 0 END)";
}

}  // namespace

OverviewSql OverviewSql::FromRollups(std::int64_t gameId, const DayRange& range) {
    OverviewSql sql;
    // The rollups are by day: $2 and $3 are the range's first and last day. Installs are
    // counted from the players, whose times are milliseconds.
    const std::vector<SqlValue> days = {gameId, range.first, range.last};
    const std::vector<SqlValue> times = {gameId, range.StartMs(), range.EndMs()};
    const std::string inRange = "game_id = $1 AND day >= $2 AND day <= $3";
    sql.installs = {
        "SELECT created_ms / 86400000, COUNT(*) FROM players WHERE game_id = $1 AND "
        "created_ms >= $2 AND created_ms < $3 GROUP BY 1",
        times};
    sql.activity = {"SELECT day, active_players, play_seconds FROM game_days WHERE " + inRange +
                        " AND active_players > 0",
                    days};
    // A player counts once, on its first day played in the range.
    sql.rangeActivity = {"SELECT (SELECT COUNT(*) FROM player_days WHERE " + inRange +
                             " AND (previous_day IS NULL OR previous_day < $2)), (SELECT "
                             "SUM(play_seconds) FROM game_days WHERE " +
                             inRange + ")",
                         days};
    sql.histogram = {"SELECT day, seconds, sessions FROM session_lengths WHERE " + inRange +
                         " AND sessions > 0 ORDER BY 1, 2",
                     days};
    // The windows' changes of every day up to the range's end add up to each day's figures.
    sql.trailing = {
        "SELECT day, SUM(weekly_change) OVER (ORDER BY day), SUM(monthly_change) "
        "OVER (ORDER BY day) FROM game_days WHERE game_id = $1 AND day <= $2 ORDER "
        "BY day",
        {gameId, range.last}};
    sql.returns = {"SELECT i.created_ms / 86400000, COUNT(*), " + ReturnedAfter(1) + ", " +
                       ReturnedAfter(7) +
                       " FROM players i WHERE i.game_id = $1 AND i.created_ms >= $2 AND "
                       "i.created_ms < $3 GROUP BY 1",
                   times};
    return sql;
}

}  // namespace tracker
