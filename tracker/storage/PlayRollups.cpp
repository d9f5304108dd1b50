#include "tracker/storage/PlayRollups.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tracker {

namespace {

std::int64_t ToInt(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

// Every piece of play of a game's players, as the dashboard's queries read them.
constexpr const char* AllPieces =
    "SELECT s.player_id AS player_id, p.game_id AS game_id, s.dated_ms - s.duration * 1000 AS "
    "started_ms, s.dated_ms AS ended_ms, s.duration AS seconds, 0 AS kind, s.id AS piece FROM "
    "session_entries s JOIN players p ON p.player_id = s.player_id WHERE p.game_id IS NOT NULL "
    "UNION ALL SELECT l.player_id, p.game_id, l.received_ms - l.duration * 1000, l.received_ms, "
    "l.duration, 1, l.id FROM legacy_sessions l JOIN players p ON p.player_id = l.player_id "
    "WHERE p.game_id IS NOT NULL";

}  // namespace

const char* PlayRollups::Tables() {
    return R"sql(
CREATE TABLE player_days(
    player_id {INT} NOT NULL REFERENCES players(player_id),
    day {INT} NOT NULL,
    game_id {INT} NOT NULL,
    previous_day {INT},
    seconds {INT} NOT NULL,
    pieces {INT} NOT NULL,
    PRIMARY KEY(player_id, day));
CREATE INDEX player_days_game ON player_days(game_id, day, previous_day);
CREATE TABLE game_days(
    game_id {INT} NOT NULL,
    day {INT} NOT NULL,
    active_players {INT} NOT NULL,
    play_seconds {INT} NOT NULL,
    pieces {INT} NOT NULL,
    weekly_change {INT} NOT NULL,
    monthly_change {INT} NOT NULL,
    PRIMARY KEY(game_id, day));
CREATE TABLE play_sessions(
    id {ID},
    game_id {INT} NOT NULL,
    player_id {INT} NOT NULL REFERENCES players(player_id),
    started_ms {INT} NOT NULL,
    ended_ms {INT} NOT NULL,
    seconds {INT} NOT NULL,
    pieces {INT} NOT NULL);
CREATE INDEX play_sessions_player ON play_sessions(player_id, started_ms);
CREATE TABLE session_lengths(
    game_id {INT} NOT NULL,
    day {INT} NOT NULL,
    seconds {INT} NOT NULL,
    sessions {INT} NOT NULL,
    PRIMARY KEY(game_id, day, seconds));
)sql";
}

std::string PlayRollups::Backfill() {
    const std::string pieces = std::string("(") + AllPieces + ")";
    const std::string timeout = std::to_string(SessionTimeoutMs);
    const std::string order = "PARTITION BY player_id ORDER BY started_ms, ended_ms, kind, piece";
    // A player's day counts from that day until the next day played or the window's end.
    const auto windowEnd = [](const char* days) {
        return std::string("CASE WHEN next IS NOT NULL AND next < day + ") + days +
               " THEN next ELSE day + " + days + " END";
    };
    return "INSERT INTO player_days(player_id, day, game_id, previous_day, seconds, pieces) "
           "SELECT player_id, day, game_id, LAG(day) OVER (PARTITION BY player_id ORDER BY day), "
           "seconds, pieces FROM (SELECT player_id, ended_ms / 86400000 AS day, MIN(game_id) AS "
           "game_id, SUM(seconds) AS seconds, COUNT(*) AS pieces FROM " +
           pieces +
           " AS pc GROUP BY player_id, ended_ms / 86400000) AS d;\n"
           "INSERT INTO game_days(game_id, day, active_players, play_seconds, pieces, "
           "weekly_change, monthly_change) WITH spans AS (SELECT game_id, day, seconds, pieces, "
           "LEAD(day) OVER (PARTITION BY player_id ORDER BY day) AS next FROM player_days) "
           "SELECT game_id, at, SUM(active), SUM(seconds), SUM(pieces), SUM(week), SUM(month) "
           "FROM (SELECT game_id, day AS at, 1 AS active, seconds, pieces, 1 AS week, 1 AS month "
           "FROM spans UNION ALL SELECT game_id, " +
           windowEnd("7") + ", 0, 0, 0, -1, 0 FROM spans UNION ALL SELECT game_id, " +
           windowEnd("30") +
           ", 0, 0, 0, 0, -1 FROM spans) AS steps GROUP BY game_id, at;\n"
           // A piece opens a session when nothing of the player's ended within the timeout
           // before it started; the running count of such openings numbers the sessions.
           "INSERT INTO play_sessions(game_id, player_id, started_ms, ended_ms, seconds, pieces) "
           "SELECT MIN(game_id), player_id, MIN(started_ms), MAX(ended_ms), SUM(seconds), "
           "COUNT(*) FROM (SELECT game_id, player_id, started_ms, ended_ms, seconds, SUM(opens) "
           "OVER (" +
           order +
           " ROWS UNBOUNDED PRECEDING) AS session FROM (SELECT game_id, player_id, started_ms, "
           "ended_ms, seconds, kind, piece, CASE WHEN started_ms - MAX(ended_ms) OVER (" +
           order + " ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) <= " + timeout +
           " THEN 0 ELSE 1 END AS opens FROM " + pieces +
           " AS pc) AS o) AS n GROUP BY player_id, session;\n"
           "INSERT INTO session_lengths(game_id, day, seconds, sessions) SELECT game_id, "
           "started_ms / 86400000, seconds, COUNT(*) FROM play_sessions GROUP BY game_id, "
           "started_ms / 86400000, seconds;\n";
}

std::vector<std::string> PlayRollups::ForgetPlayer() {
    const std::string mine = "SELECT COUNT(*) FROM player_days x WHERE x.player_id = $1";
    const std::string next =
        "(SELECT MIN(y.day) FROM player_days y WHERE y.player_id = $1 AND y.day > x.day)";
    // The player's days counted in a trailing window until the next day or the window's end.
    const auto ends = [&](const char* days) {
        return "(" + mine + " AND game_days.day = CASE WHEN " + next + " IS NOT NULL AND " + next +
               " < x.day + " + days + " THEN " + next + " ELSE x.day + " + days + " END)";
    };
    const std::string starts = "(" + mine + " AND x.day = game_days.day)";
    const std::string sameSession =
        "FROM play_sessions s WHERE s.player_id = $1 AND "
        "s.started_ms / 86400000 = session_lengths.day AND "
        "s.seconds = session_lengths.seconds";
    return {
        "UPDATE game_days SET active_players = active_players - " + starts +
            ", play_seconds = play_seconds - (SELECT COALESCE(SUM(x.seconds), 0) FROM player_days "
            "x WHERE x.player_id = $1 AND x.day = game_days.day), pieces = pieces - (SELECT "
            "COALESCE(SUM(x.pieces), 0) FROM player_days x WHERE x.player_id = $1 AND x.day = "
            "game_days.day), weekly_change = weekly_change - " +
            starts + " + " + ends("7") + ", monthly_change = monthly_change - " + starts + " + " +
            ends("30") + " WHERE game_id = $2",
        "UPDATE session_lengths SET sessions = sessions - (SELECT COUNT(*) " + sameSession +
            ") WHERE game_id = $2 AND EXISTS (SELECT 1 " + sameSession + ")",
        "DELETE FROM play_sessions WHERE player_id = $1 AND game_id = $2",
        "DELETE FROM player_days WHERE player_id = $1 AND game_id = $2"};
}

bool PlayRollups::AddPiece(SqlConnection& db, std::int64_t gameId, std::int64_t playerId,
                           std::int64_t startedMs, std::int64_t endedMs, std::int64_t seconds,
                           std::string* error) {
    // Trackers on one server may take two reports of a player at once; the player's row
    // lock makes the second wait for the first's sessions. SQLite has one writer anyway.
    // The rows the report inserted before (its entries) hold a key-share lock on the
    // player's row through their foreign key, so a FOR UPDATE here would wait for the other
    // report's key-share lock while that report waits for ours: a deadlock, seen with eight
    // reports of one player at once. FOR NO KEY UPDATE does not conflict with key-share locks
    // and still lets one report at a time through.
    if (db.GetDialect() == SqlConnection::Dialect::Postgres &&
        !db.Run("SELECT 1 FROM players WHERE player_id = $1 FOR NO KEY UPDATE", {playerId}, nullptr,
                error)) {
        return false;
    }
    return CountDay(db, gameId, playerId, endedMs / DayMs, seconds, error) &&
           JoinSession(db, gameId, playerId, startedMs, endedMs, seconds, error);
}

bool PlayRollups::CountDay(SqlConnection& db, std::int64_t gameId, std::int64_t playerId,
                           std::int64_t day, std::int64_t seconds, std::string* error) {
    std::vector<SqlRow> rows;
    if (!db.Run("UPDATE player_days SET seconds = seconds + $3, pieces = pieces + 1 WHERE "
                "player_id = $1 AND day = $2 RETURNING day",
                {playerId, day, seconds}, &rows, error)) {
        return false;
    }
    // Per day: active players, seconds, pieces, change of the weekly and monthly figures.
    std::map<std::int64_t, std::array<std::int64_t, 5>> changes;
    changes[day][1] += seconds;
    changes[day][2] += 1;
    if (rows.empty()) {
        // Run adds to the rows it is given.
        rows.clear();
        if (!db.Run("SELECT MAX(day) FROM player_days WHERE player_id = $1 AND day < $2",
                    {playerId, day}, &rows, error)) {
            return false;
        }
        // INT64_MAX stands for no such day.
        constexpr std::int64_t None = INT64_MAX;
        const std::int64_t before = !rows.empty() && rows[0][0] ? ToInt(rows[0][0]) : None;
        rows.clear();
        if (!db.Run("SELECT MIN(day) FROM player_days WHERE player_id = $1 AND day > $2",
                    {playerId, day}, &rows, error)) {
            return false;
        }
        const std::int64_t after = !rows.empty() && rows[0][0] ? ToInt(rows[0][0]) : None;
        if (!db.Run(
                "INSERT INTO player_days(player_id, day, game_id, previous_day, seconds, "
                "pieces) VALUES($1, $2, $3, $4, $5, 1)",
                {playerId, day, gameId, before != None ? SqlValue(before) : SqlValue(), seconds},
                nullptr, error) ||
            (after != None &&
             !db.Run("UPDATE player_days SET previous_day = $2 WHERE player_id = $1 AND "
                     "day = $3",
                     {playerId, day, after}, nullptr, error))) {
            return false;
        }
        // A day played counts in the trailing windows from that day until the next day played
        // or the window's end; the new day cuts the previous day's span short.
        changes[day][0] += 1;
        for (const auto& [days, slot] : {std::pair{7, 3}, std::pair{30, 4}}) {
            // A copy: a lambda may not capture a structured binding in every compiler.
            const std::int64_t window = days;
            const auto end = [window](std::int64_t from, std::int64_t until) {
                return std::min(until, from + window);
            };
            changes[day][slot] += 1;
            changes[end(day, after)][slot] -= 1;
            if (before != None) {
                changes[end(before, after)][slot] += 1;
                changes[end(before, day)][slot] -= 1;
            }
        }
    }
    for (const auto& [at, change] : changes) {
        if (std::all_of(change.begin(), change.end(), [](std::int64_t c) { return c == 0; }))
            continue;
        if (!db.Run("INSERT INTO game_days(game_id, day, active_players, play_seconds, pieces, "
                    "weekly_change, monthly_change) VALUES($1, $2, $3, $4, $5, $6, $7) "
                    "ON CONFLICT (game_id, day) DO UPDATE SET active_players = "
                    "game_days.active_players + EXCLUDED.active_players, play_seconds = "
                    "game_days.play_seconds + EXCLUDED.play_seconds, pieces = game_days.pieces + "
                    "EXCLUDED.pieces, weekly_change = game_days.weekly_change + "
                    "EXCLUDED.weekly_change, monthly_change = game_days.monthly_change + "
                    "EXCLUDED.monthly_change",
                    {gameId, at, change[0], change[1], change[2], change[3], change[4]}, nullptr,
                    error)) {
            return false;
        }
    }
    return true;
}

bool PlayRollups::JoinSession(SqlConnection& db, std::int64_t gameId, std::int64_t playerId,
                              std::int64_t startedMs, std::int64_t endedMs, std::int64_t seconds,
                              std::string* error) {
    // Sessions are apart by more than the timeout, so the piece joins exactly those it comes
    // within the timeout of: one it extends, one it is inside, or two it bridges.
    std::vector<SqlRow> joined;
    if (!db.Run("SELECT id, started_ms, ended_ms, seconds, pieces FROM play_sessions WHERE "
                "player_id = $1 AND started_ms <= $2 AND ended_ms >= $3",
                {playerId, endedMs + SessionTimeoutMs, startedMs - SessionTimeoutMs}, &joined,
                error)) {
        return false;
    }
    std::int64_t started = startedMs;
    std::int64_t ended = endedMs;
    std::int64_t total = seconds;
    std::int64_t pieces = 1;
    // The histogram's changes, by start day and length: applied in that order, so that two
    // trackers changing the same rows at once take their locks in the same order.
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> lengths;
    for (const auto& row : joined) {
        started = std::min(started, ToInt(row[1]));
        ended = std::max(ended, ToInt(row[2]));
        total += ToInt(row[3]);
        pieces += ToInt(row[4]);
        lengths[{ToInt(row[1]) / DayMs, ToInt(row[3])}] -= 1;
        if (!db.Run("DELETE FROM play_sessions WHERE id = $1", {ToInt(row[0])}, nullptr, error))
            return false;
    }
    lengths[{started / DayMs, total}] += 1;
    for (const auto& [key, change] : lengths) {
        if (change != 0 &&
            !db.Run("INSERT INTO session_lengths(game_id, day, seconds, sessions) "
                    "VALUES($1, $2, $3, $4) ON CONFLICT (game_id, day, seconds) DO UPDATE SET "
                    "sessions = session_lengths.sessions + EXCLUDED.sessions",
                    {gameId, key.first, key.second, change}, nullptr, error)) {
            return false;
        }
    }
    return db.Run(
        "INSERT INTO play_sessions(game_id, player_id, started_ms, ended_ms, seconds, "
        "pieces) VALUES($1, $2, $3, $4, $5, $6)",
        {gameId, playerId, started, ended, total, pieces}, nullptr, error);
}

}  // namespace tracker
