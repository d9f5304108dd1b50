#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracker/storage/SqlConnection.h"

namespace tracker {

// What the dashboard's overview reads instead of the pieces of play themselves, kept up to
// date in the transaction of each report that brings a piece (a session entry or an older
// single report), so the figures of a year read a few rows a day:
//
//   player_days      one row per player and day played (seconds, pieces and the player's
//                    previous day played, which counts the distinct players of any range);
//   game_days        per game and day: active players, play time, pieces, and how the
//                    distinct players of the trailing 7 and 30 days change on that day;
//   play_sessions    each player's play sessions, joined from the pieces as they arrive (in
//                    any order: a piece may join sessions before and after it into one);
//   session_lengths  per game and start day, how many sessions last how many seconds.
//
// Every figure is exact. Sessions are joined with the default timeout; a game configured
// with another one is measured from the pieces instead (see the dashboard's queries).
class PlayRollups {
public:
    static constexpr std::int64_t SessionTimeoutMs = 30 * 60 * 1000;
    static constexpr std::int64_t DayMs = 86'400'000;

    // The tables, in the schema's words ({INT}, {ID}).
    static const char* Tables();
    // Fills the tables from the pieces already stored, in one pass over each table; the
    // tables must be empty.
    static std::string Backfill();

    // Counts one new piece of play of `playerId` (of `gameId`) that covers [startedMs, endedMs]
    // with `seconds` of play; runs inside the report's transaction.
    [[nodiscard]] static bool AddPiece(SqlConnection& db, std::int64_t gameId,
                                       std::int64_t playerId, std::int64_t startedMs,
                                       std::int64_t endedMs, std::int64_t seconds,
                                       std::string* error);

    // The statements that take a player out of the rollups, its own rows and its part of the
    // game's counts, so that the figures are those of the players left; $1 is the player, $2
    // its game. They run before the player's pieces are deleted.
    static std::vector<std::string> ForgetPlayer();

private:
    [[nodiscard]] static bool CountDay(SqlConnection& db, std::int64_t gameId,
                                       std::int64_t playerId, std::int64_t day,
                                       std::int64_t seconds, std::string* error);
    [[nodiscard]] static bool JoinSession(SqlConnection& db, std::int64_t gameId,
                                          std::int64_t playerId, std::int64_t startedMs,
                                          std::int64_t endedMs, std::int64_t seconds,
                                          std::string* error);
};

}  // namespace tracker
