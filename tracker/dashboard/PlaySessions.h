#pragma once

#include <cstdint>
#include <string>

namespace tracker {

// The SQL of a game's play sessions, for every query that counts or measures them.
//
// The client reports one sitting in pieces (every 30 s of play, at a pause and when the game
// loses focus). A piece dated at T (the time of its key, see the schema) with d seconds covers
// [T - d, T]; a player's pieces whose gap to everything before them is at most the game's
// session timeout are one play session. A session starts where its first piece starts, ends
// where its last ends, and lasts the sum of its pieces' seconds (time in the foreground, so
// the sessions of a range add up to its play time exactly).
//
// The statements use the parameters $1 (the game), $2 and $3 (the first millisecond of the
// range and the first after it), which callers bind.
class PlaySessions {
public:
    static constexpr std::int64_t DefaultTimeoutMs = 30 * 60 * 1000;
    // Sessions are joined from the pieces up to this much around the range, so a session that
    // starts in the range is whole unless it is longer than this.
    static constexpr std::int64_t MarginMs = 86'400'000;

    // Columns player_id, started_ms, ended_ms, seconds of each piece of play of the game that
    // ends in [from, to) (SQL expressions of milliseconds): session entries and the older
    // single reports of a sitting.
    static std::string Pieces(const std::string& from, const std::string& to);

    // Columns player_id, started_ms, ended_ms, seconds, pieces of each play session of the
    // game that starts in the range.
    static std::string Sessions(std::int64_t timeoutMs);

    // The range's bounds as typed expressions, so that every database reads them as 64-bit.
    static std::string RangeStart() { return "CAST($2 AS BIGINT)"; }
    static std::string RangeEnd() { return "CAST($3 AS BIGINT)"; }
};

}  // namespace tracker
