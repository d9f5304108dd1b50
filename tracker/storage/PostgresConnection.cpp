#include "tracker/storage/PostgresConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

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

// A failed statement's own message; the connection's when the result has none.
std::string ResultMessage(const PGresult* result) {
    std::string text = PQresultErrorMessage(result);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "the database failed the statement" : text;
}

}  // namespace

std::string PostgresConnection::Redacted(const std::string& uri) {
    // The text is read as libpq reads it, so that no spelling of a password (a percent-encoded
    // parameter name, an '@' inside it) can slip past a pattern; what is shown is rebuilt from
    // the parsed options, every password among them masked.
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), nullptr);
    if (options == nullptr)
        return "a PostgreSQL URI that does not parse";
    std::map<std::string, std::string> given;
    std::vector<std::string> order;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr)
            continue;
        const std::string key = option->keyword;
        std::string value = option->val;
        if (key.find("password") != std::string::npos) {
            value = "***";
        } else if (const std::size_t at = value.rfind('@'); key == "host" && at != value.npos) {
            // An '@' left unencoded in a password makes libpq take its end for the host.
            value = "***" + value.substr(at);
        }
        given[key] = value;
        order.push_back(key);
    }
    PQconninfoFree(options);
    const auto take = [&](const std::string& key) {
        const auto found = given.find(key);
        if (found == given.end())
            return std::string();
        std::string value = found->second;
        given.erase(found);
        return value;
    };
    std::string text = "postgresql://";
    const std::string user = take("user");
    const std::string password = take("password");
    if (!user.empty() || !password.empty())
        text += user + (password.empty() ? "" : ":" + password) + "@";
    // A socket folder is no host name; it stays a parameter, as libpq writes it.
    if (given.count("host") != 0 && !given["host"].starts_with("/"))
        text += take("host");
    if (const std::string port = given.count("port") != 0 ? take("port") : ""; !port.empty())
        text += ":" + port;
    text += "/" + take("dbname");
    char separator = '?';
    for (const auto& key : order) {
        const auto found = given.find(key);
        if (found == given.end())
            continue;
        text += separator + key + "=" + found->second;
        separator = '&';
    }
    return text;
}

bool PostgresConnection::Parses(const std::string& uri, std::string* error) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &message);
    const bool ok = options != nullptr;
    if (!ok) {
        std::string reason = message != nullptr ? message : "out of memory";
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        Fail(error, "cannot read " + Redacted(uri) + ": " + reason);
    }
    PQconninfoFree(options);
    PQfreemem(message);
    return ok;
}

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& uri,
                                                             const DatabaseLimits& limits,
                                                             std::string* error) {
    // The defaults come first and the URI last, so that what the URI sets wins. Keepalives
    // probe an idle connection after 10 s, so a server that vanished is noticed in some 25 s.
    const std::string connectTimeout = std::to_string(std::max<long>(1, limits.connect.count()));
    const char* keywords[] = {"connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "dbname",
                              nullptr};
    const char* values[] = {connectTimeout.c_str(), "1", "10", "5", "3", uri.c_str(), nullptr};
    pg_conn* connection = PQconnectdbParams(keywords, values, 1);
    std::unique_ptr<PostgresConnection> result(new PostgresConnection(connection, limits));
    if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
        Fail(error, "cannot connect to " + Redacted(uri) + ": " +
                        (connection != nullptr ? Message(connection) : "out of memory"));
        return nullptr;
    }
    // Notices (such as "relation already exists, skipping") are not the tracker's errors.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    // Sending never blocks either: a large statement to a server that stopped reading waits
    // within the statement's bound like any other.
    std::string reason;
    if (PQsetnonblocking(connection, 1) != 0 ||
        (limits.statement.count() > 0 &&
         !result->RunScript("SET statement_timeout = " + std::to_string(limits.statement.count()),
                            &reason))) {
        Fail(error, "cannot set up the connection to " + Redacted(uri) + ": " +
                        (reason.empty() ? Message(connection) : reason));
        return nullptr;
    }
    return result;
}

PostgresConnection::~PostgresConnection() {
    PQfinish(_connection);
}

bool PostgresConnection::Healthy() {
    return !_stalled && PQstatus(_connection) == CONNECTION_OK;
}

PGresult* PostgresConnection::Exchange(const std::function<int(pg_conn*)>& send,
                                       std::string* error) {
    if (_stalled) {
        Fail(error, "the connection was given up after the database stalled");
        return nullptr;
    }
    if (send(_connection) == 0) {
        Fail(error, Message(_connection));
        return nullptr;
    }
    // The server cancels a statement past its own timeout and says so; one that says
    // nothing a second after that is not answering at all.
    using Clock = std::chrono::steady_clock;
    const bool bounded = _limits.statement.count() > 0;
    const Clock::time_point deadline =
        Clock::now() + _limits.statement + std::chrono::milliseconds(1000);
    PGresult* kept = nullptr;
    const auto give = [&](std::string reason) {
        PQclear(kept);
        Fail(error, std::move(reason));
        return nullptr;
    };
    for (;;) {
        const int flushed = PQflush(_connection);
        if (flushed < 0)
            return give(Message(_connection));
        if (flushed == 0 && PQisBusy(_connection) == 0) {
            PGresult* next = PQgetResult(_connection);
            if (next == nullptr)
                return kept;
            const ExecStatusType status = PQresultStatus(next);
            const bool failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            const bool keptFailed = kept != nullptr && PQresultStatus(kept) != PGRES_COMMAND_OK &&
                                    PQresultStatus(kept) != PGRES_TUPLES_OK;
            // The first failure is the one worth telling; otherwise the last result counts.
            if (keptFailed && !failed) {
                PQclear(next);
            } else {
                PQclear(kept);
                kept = next;
            }
            continue;
        }
        int wait = -1;
        if (bounded) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                _stalled = true;
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g",
                              static_cast<double>(_limits.statement.count()) / 1000.0);
                return give(std::string("the database did not answer within ") + seconds + " s");
            }
            wait = static_cast<int>(left.count());
        }
        pollfd socket{PQsocket(_connection),
                      static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        if (socket.fd < 0)
            return give(Message(_connection));
        const int ready = poll(&socket, 1, wait);
        if (ready < 0 && errno != EINTR)
            return give(std::string("cannot wait for the database: ") + std::strerror(errno));
        if (ready > 0 && (socket.revents & (POLLIN | POLLERR | POLLHUP)) != 0 &&
            PQconsumeInput(_connection) == 0) {
            return give(Message(_connection));
        }
    }
}

bool PostgresConnection::Run(std::string_view sql, const std::vector<SqlValue>& params,
                             std::vector<SqlRow>* rows, std::string* error) {
    // Each statement is parsed once per connection and then run by name.
    auto found = _prepared.find(sql);
    if (found == _prepared.end()) {
        const std::string name = "s" + std::to_string(_prepared.size());
        const std::string text(sql);
        PGresult* prepared = Exchange(
            [&](pg_conn* c) { return PQsendPrepare(c, name.c_str(), text.c_str(), 0, nullptr); },
            error);
        if (prepared == nullptr)
            return false;
        const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
        if (!ok)
            Fail(error, ResultMessage(prepared));
        PQclear(prepared);
        if (!ok)
            return false;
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
    PGresult* result = Exchange(
        [&](pg_conn* c) {
            return PQsendQueryPrepared(c, name.c_str(), static_cast<int>(params.size()),
                                       values.data(), lengths.data(), formats.data(), 0);
        },
        error);
    if (result == nullptr) {
        if (!Healthy())
            _prepared.clear();
        return false;
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string reason = ResultMessage(result);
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
    const std::string text(sql);
    PGresult* result = Exchange([&](pg_conn* c) { return PQsendQuery(c, text.c_str()); }, error);
    if (result == nullptr)
        return false;
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        Fail(error, ResultMessage(result));
    PQclear(result);
    return ok;
}

}  // namespace tracker
