#pragma once

#include <map>
#include <memory>
#include <string>

#include "tracker/storage/SqlConnection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tracker {

// A connection to the SQLite file of an embedded tracker. The file is in WAL mode, so that
// `dump` and `sqlite3` can read it while the tracker writes. Every result of the library is
// checked: a failed bind or step is an error of the statement, never silently ignored.
class SqliteConnection final : public SqlConnection {
public:
    // A missing file is created 0600 (its folder, when missing, 0700); a read-only
    // connection never creates anything.
    [[nodiscard]] static std::unique_ptr<SqliteConnection> Open(const std::string& path,
                                                                bool readOnly, std::string* error);
    // Leaves copying the log into the file to a SqliteCheckpointer.
    [[nodiscard]] bool StopAutomaticCheckpoints(std::string* error) {
        return RunScript("PRAGMA wal_autocheckpoint=0", error);
    }
    ~SqliteConnection() override;

    Dialect GetDialect() const override { return Dialect::Sqlite; }
    bool Run(std::string_view sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
             std::string* error) override;
    bool RunScript(std::string_view sql, std::string* error) override;
    bool BeginWrite(std::string* error) override { return RunScript("BEGIN IMMEDIATE", error); }
    bool Healthy() override { return true; }

private:
    explicit SqliteConnection(sqlite3* db) : _db(db) {}
    sqlite3_stmt* Prepare(std::string_view sql, std::string* error);

    sqlite3* _db;
    // Prepared once and reused: preparing is a large part of a small statement's cost.
    std::map<std::string, sqlite3_stmt*, std::less<>> _statements;
};

}  // namespace tracker
