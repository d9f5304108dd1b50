#pragma once

#include <map>
#include <memory>
#include <string>

#include "tracker/storage/SqlConnection.h"

struct pg_conn;

namespace tracker {

// A connection to the PostgreSQL server that several trackers share. Statements are
// prepared once per connection; values always travel as parameters, bytes as binary.
class PostgresConnection final : public SqlConnection {
public:
    // `uri` is a postgresql:// connection URI; its password, if any, is never part of an
    // error message.
    static std::unique_ptr<PostgresConnection> Open(const std::string& uri, std::string* error);
    ~PostgresConnection() override;

    Dialect GetDialect() const override { return Dialect::Postgres; }
    bool Run(std::string_view sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
             std::string* error) override;
    bool RunScript(std::string_view sql, std::string* error) override;
    bool BeginWrite(std::string* error) override { return RunScript("BEGIN", error); }
    bool Healthy() override;

    // The URI with any password replaced, for messages.
    static std::string Redacted(const std::string& uri);

private:
    explicit PostgresConnection(pg_conn* connection) : _connection(connection) {}

    pg_conn* _connection;
    // Statement text to the name it was prepared under on this connection.
    std::map<std::string, std::string, std::less<>> _prepared;
};

}  // namespace tracker
