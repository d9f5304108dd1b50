#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tracker/storage/ConnectionPool.h"
#include "tracker/storage/GroupCommitter.h"
#include "tracker/storage/SqlConnection.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The tracker store over SQL, the same statements for SQLite and PostgreSQL. It keeps a few
// connections and lends each to one thread at a time.
class SqlStore final : public TrackerStore {
public:
    using Connect = std::function<std::unique_ptr<SqlConnection>(std::string* error)>;

    // Opens `connections` connections (at least one) and, unless read-only, brings the
    // schema up to date through the first of them. `unreachable`, when given, tells whether
    // it failed because a connection could not be made.
    [[nodiscard]] static std::unique_ptr<SqlStore> Open(const Connect& connect, int connections,
                                                        bool readOnly, std::string* error,
                                                        bool* unreachable = nullptr);

    // Something that must live as long as the store (a helper thread of its database); it
    // goes before the connections do.
    void Keep(std::shared_ptr<void> companion) { _companion = std::move(companion); }
    // Writes go through one writer that commits those arriving together at once, on its own
    // connection; reads keep the pool's.
    void CommitInGroups(std::unique_ptr<SqlConnection> writer) {
        _committer = std::make_unique<GroupCommitter>(std::move(writer));
    }
    ~SqlStore() override {
        _committer.reset();
        _companion.reset();
    }

    std::optional<std::int64_t> PlayerIdFor(std::int64_t gameId, std::string_view deviceId,
                                            std::int64_t nowMs, std::string* error) override;
    std::optional<bool> HasPlayer(std::int64_t gameId, std::int64_t playerId,
                                  std::string* error) override;
    std::optional<std::int32_t> AbGroupFor(std::int64_t playerId, std::int32_t testId,
                                           std::int32_t group, std::int64_t nowMs,
                                           std::string* error) override;
    bool Record(const RecordedRequest& request, const Report& report, std::string* error) override;
    std::optional<std::int64_t> PruneRequests(std::int64_t beforeMs, std::int64_t limit,
                                              std::string* error) override;
    std::optional<std::vector<RecordedRequest>> ReadRequests(std::string* error) override;
    std::optional<std::vector<StoredSessionEntry>> ReadSessionEntries(std::string* error) override;
    std::optional<std::int64_t> CountRows(std::string_view table, std::string* error) override;
    std::optional<std::vector<SqlRow>> Query(std::string_view sql,
                                             const std::vector<SqlValue>& params,
                                             std::string* error) override;
    bool Execute(const std::vector<Statement>& statements, std::string* error) override;
    SqlConnection::Dialect GetDialect() const override { return _dialect; }
    ConnectionUse Connections() const override { return {_pool.Size(), _pool.InUse()}; }

private:
    class Lease;
    SqlStore(Connect connect, std::vector<std::unique_ptr<SqlConnection>> connections)
        : _dialect(connections.front()->GetDialect()),
          _pool(std::move(connect), std::move(connections)) {}

    // Runs `work` inside a write transaction on a lent connection and commits; rolls back
    // and reports when any step fails.
    [[nodiscard]] bool Transact(const std::function<bool(SqlConnection&, std::string*)>& work,
                                std::string* error);
    // Runs `use` on a lent connection. When a connection from the pool turns out to be one
    // the server dropped (it restarted since), and nothing was committed on it, `use` runs
    // once more on a new connection.
    [[nodiscard]] bool WithConnection(
        const std::function<bool(SqlConnection&, bool* committing, std::string* error)>& use,
        std::string* error);
    // A read of one statement's rows through WithConnection.
    [[nodiscard]] bool Read(std::string_view sql, const std::vector<SqlValue>& params,
                            std::vector<SqlRow>* rows, std::string* error);

    const SqlConnection::Dialect _dialect;
    ConnectionPool _pool;
    std::unique_ptr<GroupCommitter> _committer;
    std::shared_ptr<void> _companion;
};

}  // namespace tracker
