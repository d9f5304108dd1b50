#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/storage/FormFields.h"

struct sqlite3;

namespace tracker {

// One request as the tracker saw it.
struct RecordedRequest {
    // Milliseconds since the Unix epoch, when the request arrived.
    std::int64_t timeMs = 0;
    // The endpoint's name, or the path itself for a path the tracker does not serve.
    std::string endpoint;
    // The HTTP status the tracker answered with.
    int status = 0;
    FormFields fields;
    // Whether gameId and secretKey named an accepted game; empty when not checked.
    std::optional<bool> secretMatched;
};

// The tracker's SQLite database: every request received, with its form fields in order, and
// the player id given to each device id. The database is meant to be opened by people, so a
// secretKey value never reaches it: Record masks it, keeping only whether it matched.
//
// One connection serves all of the server's threads, guarded by a mutex; the file is in WAL
// mode so that `dump` and `sqlite3` can read it while the tracker writes.
class RequestStore {
public:
    static constexpr std::string_view MaskedSecret = "***";
    static constexpr std::string_view SecretField = "secretKey";
    static constexpr std::int64_t FirstPlayerId = 1000;

    // Opens or creates the database (":memory:" for one that lives as long as the object).
    static std::unique_ptr<RequestStore> Open(const std::string& path, std::string* error);
    // Opens an existing database for reading only; a missing file is an error, not a new
    // empty database.
    static std::unique_ptr<RequestStore> OpenReadOnly(const std::string& path, std::string* error);

    ~RequestStore();
    RequestStore(const RequestStore&) = delete;
    RequestStore& operator=(const RequestStore&) = delete;

    bool Record(const RecordedRequest& request, std::string* error);

    // The device's player id, given out on first sight and the same ever after, also after a
    // restart on the same file. New ids count up from FirstPlayerId.
    std::optional<std::int64_t> PlayerIdFor(std::string_view deviceId, std::string* error);

    // Every recorded request in the order received.
    std::optional<std::vector<RecordedRequest>> ReadAll(std::string* error) const;

    // One line of JSON: {"time":..,"endpoint":..,"status":..,"fields":[[name,value],..],
    // "secretMatched":true|false|null}. Bytes that are not UTF-8 show as U+FFFD.
    static std::string ToJsonLine(const RecordedRequest& request);

private:
    explicit RequestStore(sqlite3* db) : _db(db) {}
    static std::unique_ptr<RequestStore> OpenWith(const std::string& path, int flags,
                                                  bool createSchema, std::string* error);
    bool Execute(const char* sql, std::string* error);

    sqlite3* _db;
    mutable std::mutex _mutex;
};

}  // namespace tracker
