#pragma once

#include <string>

#include "tracker/dashboard/PlayerFilter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The store as a filtered page sees it: its read-only statements count only the players the
// filter names. The dashboard's statements name a game's players in one of a few ways (the
// players table as `p` or `i` joined on `game_id = $1`, or the table itself); each such
// condition gains the filter's, and the filter's values are bound after the statement's
// own. A statement about no player (frame-rate reports) is left as it is. Everything else
// goes to the store unchanged.
class FilteredStore final : public TrackerStore {
public:
    FilteredStore(TrackerStore& store, PlayerFilter filter)
        : _store(store), _filter(std::move(filter)) {}

    // The statement and values the filter turns `sql` and `params` into.
    std::string Scope(std::string_view sql, std::vector<SqlValue>& params) const;

    std::optional<std::int64_t> PlayerIdFor(std::int64_t gameId, std::string_view deviceId,
                                            std::int64_t nowMs, std::string* error) override {
        return _store.PlayerIdFor(gameId, deviceId, nowMs, error);
    }
    std::optional<bool> HasPlayer(std::int64_t gameId, std::int64_t playerId,
                                  std::string* error) override {
        return _store.HasPlayer(gameId, playerId, error);
    }
    std::optional<std::int32_t> AbGroupFor(std::int64_t playerId, std::int32_t testId,
                                           std::int32_t group, std::int64_t nowMs,
                                           std::string* error) override {
        return _store.AbGroupFor(playerId, testId, group, nowMs, error);
    }
    bool Record(const RecordedRequest& request, const Report& report, std::string* error) override {
        return _store.Record(request, report, error);
    }
    std::optional<std::int64_t> PruneRequests(std::int64_t beforeMs, std::int64_t limit,
                                              std::string* error) override {
        return _store.PruneRequests(beforeMs, limit, error);
    }
    std::optional<std::vector<RecordedRequest>> ReadRequests(std::string* error) override {
        return _store.ReadRequests(error);
    }
    std::optional<std::vector<StoredSessionEntry>> ReadSessionEntries(std::string* error) override {
        return _store.ReadSessionEntries(error);
    }
    std::optional<std::int64_t> CountRows(std::string_view table, std::string* error) override {
        return _store.CountRows(table, error);
    }
    std::optional<std::vector<SqlRow>> Query(std::string_view sql,
                                             const std::vector<SqlValue>& params,
                                             std::string* error) override;
    bool Execute(const std::vector<Statement>& statements, std::string* error) override {
        return _store.Execute(statements, error);
    }
    SqlConnection::Dialect GetDialect() const override { return _store.GetDialect(); }

private:
    TrackerStore& _store;
    PlayerFilter _filter;
};

}  // namespace tracker
