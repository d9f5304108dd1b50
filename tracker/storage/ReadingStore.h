#pragma once

#include <memory>

#include "tracker/storage/TrackerStore.h"

namespace tracker {

// A store whose reads go through a reader of their own (a read-only store of the same
// database) while its writes go to the store beside it. On an SQLite file this lets the
// dashboard read beside the writer, as WAL mode allows, instead of waiting for the
// connections that answer the game's reports.
class ReadingStore final : public TrackerStore {
public:
    ReadingStore(TrackerStore& writer, std::unique_ptr<TrackerStore> reader)
        : _writer(writer), _reader(std::move(reader)) {}

    std::optional<std::int64_t> PlayerIdFor(std::int64_t gameId, std::string_view deviceId,
                                            std::int64_t nowMs, std::string* error) override {
        return _writer.PlayerIdFor(gameId, deviceId, nowMs, error);
    }
    std::optional<bool> HasPlayer(std::int64_t gameId, std::int64_t playerId,
                                  std::string* error) override {
        return _writer.HasPlayer(gameId, playerId, error);
    }
    std::optional<std::int32_t> AbGroupFor(std::int64_t playerId, std::int32_t testId,
                                           std::int32_t group, std::int64_t nowMs,
                                           std::string* error) override {
        return _writer.AbGroupFor(playerId, testId, group, nowMs, error);
    }
    bool Record(const RecordedRequest& request, const Report& report, std::string* error) override {
        return _writer.Record(request, report, error);
    }
    std::optional<std::int64_t> PruneRequests(std::int64_t beforeMs, std::int64_t limit,
                                              std::string* error) override {
        return _writer.PruneRequests(beforeMs, limit, error);
    }
    std::optional<std::vector<RecordedRequest>> ReadRequests(std::string* error) override {
        return _reader->ReadRequests(error);
    }
    std::optional<std::vector<StoredSessionEntry>> ReadSessionEntries(std::string* error) override {
        return _reader->ReadSessionEntries(error);
    }
    std::optional<std::int64_t> CountRows(std::string_view table, std::string* error) override {
        return _reader->CountRows(table, error);
    }
    std::optional<std::vector<SqlRow>> Query(std::string_view sql,
                                             const std::vector<SqlValue>& params,
                                             std::string* error) override {
        return _reader->Query(sql, params, error);
    }
    SqlConnection::Dialect GetDialect() const override { return _writer.GetDialect(); }
    bool Execute(const std::vector<Statement>& statements, std::string* error) override {
        return _writer.Execute(statements, error);
    }
    ConnectionUse Connections() const override { return _writer.Connections(); }

private:
    TrackerStore& _writer;
    std::unique_ptr<TrackerStore> _reader;
};

}  // namespace tracker
