#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracker/dashboard/DayRange.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The figures of the dashboard's pages, one game at a time, as the JSON its API answers.
// Every figure is aggregated by the database over the UTC days asked for; only the per-day
// and per-group results come back. Play is dated by each entry's own time and counted in play
// sessions (see PlaySessions); other reports by the time the tracker received them. Each
// gives std::nullopt and a reason when the database fails.
class DashboardQueries {
public:
    using Json = nlohmann::ordered_json;

    explicit DashboardQueries(TrackerStore& store) : _store(store) {}

    // The session timeout of each game, in milliseconds; a game not named has the default.
    void SetSessionTimeouts(std::map<std::int64_t, std::int64_t> timeoutsMs);
    std::int64_t SessionTimeoutMs(std::int64_t gameId) const;
    // Whether the overview reads the rollups kept at every report (the default) or the
    // pieces of play themselves; both give the same figures. A store that counts only some
    // players (a filter) must read the pieces, which the rollups do not tell apart.
    void ReadRollups(bool read) { _readRollups = read; }

    // Installs, daily, weekly and monthly active players, play sessions, their lengths and
    // play time per day and over the range; day-1 and day-7 return of each install day. `today`
    // leaves return rates that cannot be known yet empty.
    [[nodiscard]] std::optional<Json> Overview(std::int64_t gameId, const DayRange& range,
                                               std::int64_t today, std::string* error);
    // The funnel of progress steps in the game's order, with the median time per step.
    [[nodiscard]] std::optional<Json> Progress(std::int64_t gameId, const DayRange& range,
                                               std::string* error);
    // Payments per day and exact sums per upper-cased currency, one-off purchases apart from
    // subscriptions and payments without a price apart from both; a sum that cannot be made
    // whole is null, never partial.
    [[nodiscard]] std::optional<Json> Revenue(std::int64_t gameId, const DayRange& range,
                                              std::string* error);
    // The quality levels the live tuning settled on, frame rates per device model (those
    // never measured counted, not averaged) and the session entries dated by their receipt.
    [[nodiscard]] std::optional<Json> Quality(std::int64_t gameId, const DayRange& range,
                                              std::string* error);
    // Per A/B test and group: players, their play sessions' length and day-1 return.
    [[nodiscard]] std::optional<Json> AbTests(std::int64_t gameId, const DayRange& range,
                                              std::int64_t today, std::string* error);
    // Players of the game whose player id or device id is `text`.
    [[nodiscard]] std::optional<Json> FindPlayers(std::int64_t gameId, const std::string& text,
                                                  std::string* error);
    // One player's install, sessions, progress and payments (receipts masked); a JSON null
    // when the game has no such player.
    [[nodiscard]] std::optional<Json> Player(std::int64_t gameId, std::int64_t playerId,
                                             std::string* error);

    // What a page may show of a receipt: its length and last four characters.
    static std::string MaskReceipt(const std::string& receipt);

private:
    [[nodiscard]] std::optional<std::vector<SqlRow>> Rows(const std::string& sql,
                                                          const std::vector<SqlValue>& params,
                                                          std::string* error);

    TrackerStore& _store;
    mutable std::mutex _mutex;
    std::map<std::int64_t, std::int64_t> _timeoutsMs;
    bool _readRollups = true;
};

}  // namespace tracker
