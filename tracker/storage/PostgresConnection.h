#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tracker/storage/DatabaseLimits.h"
#include "tracker/storage/SqlConnection.h"

struct pg_conn;
struct pg_result;

namespace tracker {

// A connection to the PostgreSQL server that several trackers share. Statements are
// prepared once per connection; values always travel as parameters, bytes as binary. Every
// wait for the server is bounded (DatabaseLimits), and TCP keepalives find a server that
// vanished while the connection was idle; a URI may set libpq's own connect_timeout and
// keepalives_* parameters in place of the defaults.
class PostgresConnection final : public SqlConnection {
public:
    // `uri` is a postgresql:// connection URI; its password, if any, is never part of an
    // error message.
    [[nodiscard]] static std::unique_ptr<PostgresConnection> Open(const std::string& uri,
                                                                  const DatabaseLimits& limits,
                                                                  std::string* error);
    [[nodiscard]] static std::unique_ptr<PostgresConnection> Open(const std::string& uri,
                                                                  std::string* error) {
        return Open(uri, DatabaseLimits{}, error);
    }
    // Whether libpq reads `uri` as a connection string at all; a reason when not.
    [[nodiscard]] static bool Parses(const std::string& uri, std::string* error);
    ~PostgresConnection() override;

    Dialect GetDialect() const override { return Dialect::Postgres; }
    bool Run(std::string_view sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
             std::string* error) override;
    bool RunScript(std::string_view sql, std::string* error) override;
    bool BeginWrite(std::string* error) override { return RunScript("BEGIN", error); }
    bool Healthy() override;
    bool Stalled() const override { return _stalled; }

    // The URI with any password replaced, for messages.
    static std::string Redacted(const std::string& uri);

private:
    PostgresConnection(pg_conn* connection, const DatabaseLimits& limits)
        : _connection(connection), _limits(limits) {}
    // Sends with `send`, then waits within the statement's bound for every result; gives the
    // last one (or the first that failed), null with a reason when none came in time.
    pg_result* Exchange(const std::function<int(pg_conn*)>& send, std::string* error);

    pg_conn* _connection;
    DatabaseLimits _limits;
    bool _stalled = false;
    // Statement text to the name it was prepared under on this connection.
    std::map<std::string, std::string, std::less<>> _prepared;
};

}  // namespace tracker
