#include "tracker/storage/PostgresConnection.h"

#include <libpq-fe.h>

#include <functional>

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// The type id of bytea in every PostgreSQL catalogue.
constexpr Oid ByteaOid = 17;

std::string Message(pg_conn* connection) {
    std::string text = PQerrorMessage(connection);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Takes any result the server still holds for the connection, so a half-read pipeline never
// confuses the next statement.
void Drain(pg_conn* connection) {
    while (PGresult* left = PQgetResult(connection))
        PQclear(left);
}

}  // namespace

std::string PostgresConnection::Redacted(const std::string& uri) {
    std::string text = uri;
    // postgresql://user:password@host/... : the password is between the first ':' after the
    // scheme and the '@' that ends the user part.
    const std::size_t start = text.find("://");
    const std::size_t end =
        start == std::string::npos ? std::string::npos : text.find_first_of("/?", start + 3);
    const std::size_t at = start == std::string::npos ? std::string::npos : text.rfind('@', end);
    if (at != std::string::npos && at > start) {
        const std::size_t colon = text.find(':', start + 3);
        if (colon != std::string::npos && colon < at)
            text = text.substr(0, colon + 1) + "***" + text.substr(at);
    }
    // ...?password=secret&... : a parameter may carry it as well.
    for (std::size_t at = text.find("password="); at != std::string::npos;
         at = text.find("password=", at + 1)) {
        const std::size_t value = at + 9;
        const std::size_t stop = text.find('&', value);
        text = text.substr(0, value) + "***" +
               (stop == std::string::npos ? std::string() : text.substr(stop));
    }
    return text;
}

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& uri,
                                                             std::string* error) {
    pg_conn* connection = PQconnectdb(uri.c_str());
    std::unique_ptr<PostgresConnection> result(new PostgresConnection(connection));
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        Fail(error, "cannot connect to " + Redacted(uri) + ": " +
                        (connection != nullptr ? Message(connection) : "out of memory"));
        return nullptr;
    }
    // Notices (such as "relation already exists, skipping") are not the tracker's errors.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    return result;
}

PostgresConnection::~PostgresConnection() {
    PQfinish(_connection);
}

bool PostgresConnection::Healthy() {
    return PQstatus(_connection) == CONNECTION_OK;
}

bool PostgresConnection::Run(std::string_view sql, const std::vector<SqlValue>& params,
                             std::vector<SqlRow>* rows, std::string* error) {
    // Each statement is parsed once per connection and then run by name.
    auto found = _prepared.find(sql);
    if (found == _prepared.end()) {
        const std::string name = "s" + std::to_string(_prepared.size());
        PGresult* prepared =
            PQprepare(_connection, name.c_str(), std::string(sql).c_str(), 0, nullptr);
        const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
        PQclear(prepared);
        if (!ok)
            return Fail(error, Message(_connection));
        found = _prepared.emplace(std::string(sql), name).first;
    }
    const std::string& name = found->second;

    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    std::vector<int> formats(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
            texts[i] = std::to_string(*number);
            values[i] = texts[i].c_str();
        } else if (const auto* text = std::get_if<std::string>(&params[i])) {
            values[i] = text->c_str();
        } else if (const auto* bytes = std::get_if<SqlBytes>(&params[i])) {
            values[i] = bytes->bytes.data();
            lengths[i] = static_cast<int>(bytes->bytes.size());
            formats[i] = 1;
        }
    }
    PGresult* result = PQexecPrepared(_connection, name.c_str(), static_cast<int>(params.size()),
                                      values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string reason = Message(_connection);
        PQclear(result);
        // A statement that fails after the connection dropped may be prepared no longer.
        if (!Healthy())
            _prepared.clear();
        return Fail(error, reason);
    }
    if (rows != nullptr) {
        const int count = PQntuples(result);
        const int columns = PQnfields(result);
        for (int r = 0; r < count; ++r) {
            SqlRow row;
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result, r, c)) {
                    row.emplace_back();
                    continue;
                }
                const char* text = PQgetvalue(result, r, c);
                if (PQftype(result, c) == ByteaOid) {
                    std::size_t length = 0;
                    unsigned char* raw =
                        PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
                    row.emplace_back(raw == nullptr
                                         ? std::string()
                                         : std::string(reinterpret_cast<char*>(raw), length));
                    PQfreemem(raw);
                } else {
                    row.emplace_back(std::string(text, PQgetlength(result, r, c)));
                }
            }
            rows->push_back(std::move(row));
        }
    }
    PQclear(result);
    return true;
}

bool PostgresConnection::RunScript(std::string_view sql, std::string* error) {
    PGresult* result = PQexec(_connection, std::string(sql).c_str());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    Drain(_connection);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return Fail(error, Message(_connection));
    return true;
}

}  // namespace tracker
