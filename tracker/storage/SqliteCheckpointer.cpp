#include "tracker/storage/SqliteCheckpointer.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/Log.h"
#include "tracker/storage/SqliteConnection.h"

namespace tracker {

std::unique_ptr<SqliteCheckpointer> SqliteCheckpointer::Start(const std::string& path,
                                                              std::string* error) {
    auto connection = SqliteConnection::Open(path, false, error);
    if (!connection)
        return nullptr;
    return std::unique_ptr<SqliteCheckpointer>(new SqliteCheckpointer(std::move(connection)));
}

SqliteCheckpointer::SqliteCheckpointer(std::unique_ptr<SqliteConnection> connection)
    : _connection(std::move(connection)), _thread([this] { Loop(); }) {}

SqliteCheckpointer::~SqliteCheckpointer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _stop.notify_all();
    _thread.join();
}

void SqliteCheckpointer::Loop() {
    // Past this many pages in the log a checkpoint also makes the next commit start the log
    // afresh; under a steady stream of commits a passive one alone never gets that far.
    constexpr long RestartPages = 4096;
    std::unique_lock lock(_mutex);
    bool reported = false;
    for (;;) {
        const bool stopping =
            _stop.wait_for(lock, std::chrono::milliseconds(100), [this] { return _stopping; });
        std::string error;
        std::vector<SqlRow> rows;
        // PASSIVE copies what no reader still needs and never waits for the writer.
        bool ok = _connection->Run(
            stopping ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(PASSIVE)", {},
            &rows, &error);
        // The row is (busy, pages in the log, pages copied).
        if (ok && !stopping && rows.size() == 1 && rows[0].size() == 3 && rows[0][1] &&
            std::atol(rows[0][1]->c_str()) > RestartPages) {
            // A RESTART that waits keeps writers out while it waits for the readers still in
            // the log (a long dashboard page); without a wait it copies what it can, as
            // PASSIVE does, and is tried again at the next round.
            ok = _connection->RunScript(
                "PRAGMA busy_timeout = 0; PRAGMA wal_checkpoint(RESTART);"
                "PRAGMA busy_timeout = 5000",
                &error);
        }
        if (!ok && !reported) {
            platform::Log::Warning("database checkpoint failed: " + error);
            reported = true;
        }
        if (stopping)
            return;
    }
}

}  // namespace tracker
