#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tracker/storage/SqlConnection.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The tracker store over SQL, the same statements for SQLite and PostgreSQL. It keeps a few
// connections and lends each to one thread at a time.
class SqlStore final : public TrackerStore {
public:
    using Connect = std::function<std::unique_ptr<SqlConnection>(std::string* error)>;

    // Opens `connections` connections (at least one) and, unless read-only, brings the
    // schema up to date through the first of them.
    static std::unique_ptr<SqlStore> Open(const Connect& connect, int connections, bool readOnly,
                                          std::string* error);

    // Something that must live as long as the store (a helper thread of its database); it
    // goes before the connections do.
    void Keep(std::shared_ptr<void> companion) { _companion = std::move(companion); }
    ~SqlStore() override { _companion.reset(); }

    std::optional<std::int64_t> PlayerIdFor(std::int64_t gameId, std::string_view deviceId,
                                            std::int64_t nowMs, std::string* error) override;
    std::optional<bool> HasPlayer(std::int64_t gameId, std::int64_t playerId,
                                  std::string* error) override;
    std::optional<std::int32_t> AbGroupFor(std::int64_t playerId, std::int32_t testId,
                                           std::int32_t group, std::int64_t nowMs,
                                           std::string* error) override;
    bool Record(const RecordedRequest& request, const Report& report, std::string* error) override;
    std::optional<std::vector<RecordedRequest>> ReadRequests(std::string* error) override;
    std::optional<std::vector<StoredSessionEntry>> ReadSessionEntries(std::string* error) override;
    std::optional<std::int64_t> CountRows(std::string_view table, std::string* error) override;

private:
    class Lease;
    SqlStore(Connect connect, std::vector<std::unique_ptr<SqlConnection>> connections)
        : _connect(std::move(connect)), _idle(std::move(connections)) {}

    std::unique_ptr<SqlConnection> Acquire(std::string* error);
    void Release(std::unique_ptr<SqlConnection> connection);
    // Runs `work` inside a write transaction on a lent connection and commits; rolls back
    // and reports when any step fails.
    bool Transact(const std::function<bool(SqlConnection&, std::string*)>& work,
                  std::string* error);

    Connect _connect;
    std::mutex _mutex;
    std::condition_variable _returned;
    std::vector<std::unique_ptr<SqlConnection>> _idle;
    std::shared_ptr<void> _companion;
};

}  // namespace tracker
