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
    if (where.starts_with(PostgresScheme)) {
        return SqlStore::Open(
            [where](std::string* reason) -> std::unique_ptr<SqlConnection> {
                return PostgresConnection::Open(where, reason);
            },
            connections, readOnly, error);
    }
    // One SQLite connection serves every thread: SQLite lets one writer in at a time anyway.
    (void)connections;
    const bool file = !readOnly && where != InMemory;
    auto store = SqlStore::Open(
        [where, readOnly, file](std::string* reason) -> std::unique_ptr<SqlConnection> {
            auto connection = SqliteConnection::Open(where, readOnly, reason);
            if (connection && file && !connection->StopAutomaticCheckpoints(reason))
                return nullptr;
            return connection;
        },
        1, readOnly, error);
    if (store && file) {
        std::shared_ptr<SqliteCheckpointer> checkpointer = SqliteCheckpointer::Start(where, error);
        if (!checkpointer)
            return nullptr;
        store->Keep(std::move(checkpointer));
    }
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
    for (const auto& [name, value] : request.fields)
        line["fields"].push_back(Json::array({name, value}));
    line["secretMatched"] = request.secretMatched ? Json(*request.secretMatched) : Json(nullptr);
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
