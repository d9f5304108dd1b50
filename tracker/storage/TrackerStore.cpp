#include "tracker/storage/TrackerStore.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "tracker/storage/PostgresConnection.h"
#include "tracker/storage/SqlStore.h"
#include "tracker/storage/SqliteCheckpointer.h"
#include "tracker/storage/SqliteConnection.h"

namespace tracker {

std::unique_ptr<TrackerStore> TrackerStore::Open(const std::string& where, bool readOnly,
                                                 int connections, std::string* error) {
    return Open(where, readOnly, connections, DatabaseLimits{}, error, nullptr);
}

std::unique_ptr<TrackerStore> TrackerStore::Open(const std::string& where, bool readOnly,
                                                 int connections, const DatabaseLimits& limits,
                                                 std::string* error, bool* unreachable) {
    if (unreachable != nullptr)
        *unreachable = false;
    if (where.starts_with(PostgresScheme)) {
        // A URI that does not read is the caller's to fix, not an outage to wait for.
        if (!PostgresConnection::Parses(where, error))
            return nullptr;
        return SqlStore::Open(
            [where, limits](std::string* reason) -> std::unique_ptr<SqlConnection> {
                return PostgresConnection::Open(where, limits, reason);
            },
            connections, readOnly, error, unreachable);
    }
    if (where == InMemory || readOnly) {
        // Each connection to ":memory:" is a database of its own, so one serves every thread.
        return SqlStore::Open(
            [where, readOnly](std::string* reason) -> std::unique_ptr<SqlConnection> {
                return SqliteConnection::Open(where, readOnly, reason);
            },
            1, readOnly, error);
    }
    // A file: every commit is synced before it is answered, and the writes that arrive
    // together share one sync (GroupCommitter). Readers have connections of their own, which
    // WAL mode lets read while the writer writes.
    const auto open = [where](std::string* reason) -> std::unique_ptr<SqliteConnection> {
        auto connection = SqliteConnection::Open(where, false, reason);
        if (connection && !connection->StopAutomaticCheckpoints(reason))
            return nullptr;
        return connection;
    };
    auto store = SqlStore::Open(
        [open](std::string* reason) -> std::unique_ptr<SqlConnection> { return open(reason); },
        std::max(1, connections), false, error);
    if (!store)
        return nullptr;
    auto writer = open(error);
    if (!writer)
        return nullptr;
    store->CommitInGroups(std::move(writer));
    std::shared_ptr<SqliteCheckpointer> checkpointer = SqliteCheckpointer::Start(where, error);
    if (!checkpointer)
        return nullptr;
    store->Keep(std::move(checkpointer));
    return store;
}

bool TrackerStore::IsSecretField(std::string_view name) {
    // Blanks, NUL and other control characters around the name are what a lenient reader of
    // the form would drop, so they must not hide the secret from the mask either.
    const auto outside = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    };
    while (!name.empty() && outside(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && outside(name.back()))
        name.remove_suffix(1);
    static constexpr std::string_view Secret = "secretkey";
    return std::equal(name.begin(), name.end(), Secret.begin(), Secret.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::string TrackerStore::ToJsonLine(const RecordedRequest& request) {
    using Json = nlohmann::ordered_json;
    Json line = Json::object();
    line["time"] = request.timeMs;
    line["endpoint"] = request.endpoint;
    line["status"] = request.status;
    line["code"] = request.code ? Json(*request.code) : Json(nullptr);
    line["fields"] = Json::array();
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const auto& [name, value] = request.fields[i];
        // A value the log keeps only the start of (or none of) carries its length as sent.
        if (i < request.sentLengths.size() && request.sentLengths[i] >= 0)
            line["fields"].push_back(Json::array({name, value, request.sentLengths[i]}));
        else
            line["fields"].push_back(Json::array({name, value}));
    }
    line["secretMatched"] = request.secretMatched ? Json(*request.secretMatched) : Json(nullptr);
    if (request.fieldsDropped > 0)
        line["fieldsDropped"] = request.fieldsDropped;
    // ASCII output escapes every control character and everything above ASCII; DEL is the one
    // unprintable byte the writer leaves as it stands, and it can only occur inside a string.
    std::string text = line.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string printable;
    printable.reserve(text.size());
    for (const char c : text) {
        if (c == '\x7f') {
            printable += "\\u007f";
        } else {
            printable.push_back(c);
        }
    }
    return printable;
}

}  // namespace tracker
