#include "tracker/dashboard/PlaySessions.h"

namespace tracker {

std::string PlaySessions::Pieces(const std::string& from, const std::string& to) {
    return "SELECT s.player_id AS player_id, s.dated_ms - s.duration * 1000 AS started_ms, "
           "s.dated_ms AS ended_ms, s.duration AS seconds, 0 AS kind, s.id AS piece FROM "
           "session_entries s JOIN players p ON p.player_id = s.player_id WHERE p.game_id = $1 "
           "AND s.dated_ms >= " +
           from + " AND s.dated_ms < " + to +
           " UNION ALL SELECT l.player_id, l.received_ms - l.duration * 1000, l.received_ms, "
           "l.duration, 1, l.id FROM legacy_sessions l JOIN players p ON p.player_id = "
           "l.player_id WHERE p.game_id = $1 AND l.received_ms >= " +
           from + " AND l.received_ms < " + to;
}

std::string PlaySessions::Sessions(std::int64_t timeoutMs) {
    const std::string margin = std::to_string(MarginMs);
    const std::string order = "PARTITION BY player_id ORDER BY started_ms, ended_ms, kind, piece";
    // A piece opens a session when nothing of the player's ended within the timeout before it
    // started; the running count of such openings numbers the sessions.
    return "SELECT player_id, MIN(started_ms) AS started_ms, MAX(ended_ms) AS ended_ms, "
           "SUM(seconds) AS seconds, COUNT(*) AS pieces FROM (SELECT player_id, started_ms, "
           "ended_ms, seconds, SUM(opens) OVER (" +
           order +
           " ROWS UNBOUNDED PRECEDING) AS session FROM (SELECT player_id, started_ms, ended_ms, "
           "seconds, kind, piece, CASE WHEN started_ms - MAX(ended_ms) OVER (" +
           order +
           " ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) <= " + std::to_string(timeoutMs) +
           " THEN 0 ELSE 1 END AS opens FROM (" +
           Pieces("(" + RangeStart() + " - " + margin + ")",
                  "(" + RangeEnd() + " + " + margin + ")") +
           ") AS pc) AS o) AS n GROUP BY player_id, session HAVING MIN(started_ms) >= " +
           RangeStart() + " AND MIN(started_ms) < " + RangeEnd();
}

}  // namespace tracker
