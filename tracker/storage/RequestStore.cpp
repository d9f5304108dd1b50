/*
 * Keeps a log of requests and a table of player ids in one SQLite file, and turns a logged request
 * into a line of JSON. Open and OpenReadOnly both go through OpenWith, which creates the tables or
 * checks that they are there, so the other methods can rely on them. Record and PlayerIdFor each
 * run one write transaction and ReadAll one read transaction; all three hold _mutex from start to
 * end, because a transaction belongs to the connection, not to a thread. SQL that takes values
 * goes through Statement, plain commands through Execute.
 */
#include "tracker/storage/RequestStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// The field names a secret may travel under. The client spells it one way; a sender that
// spells it another way must not get its secret into the database either.
bool IsSecretField(std::string_view name) {
    // The four-iterator form of std::equal compares lengths first, so a longer name that merely
    // starts with the field's name does not match: "SECRETKEY" does, "secretKey2" does not.
    return std::equal(name.begin(), name.end(), RequestStore::SecretField.begin(),
                      RequestStore::SecretField.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// A prepared statement that finalizes itself, so no early return leaks one.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : _db(db) {
        // A failed prepare leaves no statement, which Ok reports; the caller must test it before
        // binding or stepping.
        if (sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK)
            _statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return _statement != nullptr; }
    // The message belongs to the connection and describes its latest call, so read it before
    // running anything else there. Returning a std::string copies it, and the copy outlives a
    // following ROLLBACK.
    std::string Error() const { return sqlite3_errmsg(_db); }

    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(_statement, index, value); }
    void Bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view need not stay valid
        // until Step. The explicit size keeps embedded NUL bytes.
        sqlite3_bind_text64(_statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    void BindNull(int index) { sqlite3_bind_null(_statement, index); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(_statement); }
    void Reset() {
        // A statement must be reset before it is stepped with new values; a reset keeps the old
        // bindings, so they are cleared separately.
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }

    std::int64_t Int(int column) const { return sqlite3_column_int64(_statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }
    // The stored bytes exactly, NUL bytes and all.
    std::string Text(int column) const {
        // Asked for in this order, because column_text may convert the value and column_bytes then
        // gives the size of the converted text.
        const auto* text = sqlite3_column_text(_statement, column);
        const int size = sqlite3_column_bytes(_statement, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<std::size_t>(size));
    }

private:
    sqlite3* _db;
    sqlite3_stmt* _statement = nullptr;
};

// IF NOT EXISTS makes this harmless to run at each writable open. The key (request_id, position)
// lets one request hold the same field name twice and still keep the sent order.
constexpr const char* Schema = R"sql(
CREATE TABLE IF NOT EXISTS requests(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    time_ms INTEGER NOT NULL,
    endpoint TEXT NOT NULL,
    status INTEGER NOT NULL,
    secret_matched INTEGER);
CREATE TABLE IF NOT EXISTS request_fields(
    request_id INTEGER NOT NULL REFERENCES requests(id),
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY(request_id, position));
CREATE TABLE IF NOT EXISTS players(
    device_id TEXT PRIMARY KEY,
    player_id INTEGER NOT NULL UNIQUE);
)sql";

}  // namespace

std::unique_ptr<RequestStore> RequestStore::Open(const std::string& path, std::string* error) {
    return OpenWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, true, error);
}

std::unique_ptr<RequestStore> RequestStore::OpenReadOnly(const std::string& path,
                                                         std::string* error) {
    return OpenWith(path, SQLITE_OPEN_READONLY, false, error);
}

std::unique_ptr<RequestStore> RequestStore::OpenWith(const std::string& path, int flags,
                                                     bool createSchema, std::string* error) {
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_URI: the path is a file name and nothing in it may switch on URI options.
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // The store takes the handle before rc is checked, since SQLite usually hands one out even
    // when opening fails and it must still be closed; returning nullptr then closes it through the
    // destructor.
    std::unique_ptr<RequestStore> store(new RequestStore(db));
    if (rc != SQLITE_OK) {
        Fail(error, "cannot open database '" + path +
                        "': " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    std::string reason;
    if (createSchema) {
        // WAL keeps readers (dump, sqlite3) and the writer out of each other's way; NORMAL
        // sync in WAL mode still loses nothing when the process is killed.
        if (!store->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", &reason) ||
            !store->Execute(Schema, &reason)) {
            Fail(error, "cannot use database '" + path + "': " + reason);
            return nullptr;
        }
    } else {
        // Opening reads nothing from the file yet, so this is the first real look at it. Preparing
        // alone resolves the table and column names; the statement is never stepped.
        Statement probe(db, "SELECT id FROM requests LIMIT 0");
        if (!probe.Ok()) {
            Fail(error, "'" + path + "' is not a tracker database: " + probe.Error());
            return nullptr;
        }
    }
    return store;
}

RequestStore::~RequestStore() {
    sqlite3_close_v2(_db);
}

// Takes no lock itself: Record and PlayerIdFor already hold _mutex, which is not recursive, and
// OpenWith runs before the store is shared.
bool RequestStore::Execute(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Fail(error, message != nullptr ? message : sqlite3_errmsg(_db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Writes the request row and its field rows as one unit: a failure at any step rolls back, so no
// request is left with part of its fields.
bool RequestStore::Record(const RecordedRequest& request, std::string* error) {
    std::lock_guard lock(_mutex);
    if (!Execute("BEGIN IMMEDIATE", error))
        return false;

    auto rollback = [&](const std::string& reason) {
        Execute("ROLLBACK", nullptr);
        return Fail(error, "cannot record request: " + reason);
    };

    Statement insert(_db,
                     "INSERT INTO requests(time_ms, endpoint, status, secret_matched) "
                     "VALUES(?, ?, ?, ?)");
    if (!insert.Ok())
        return rollback(insert.Error());
    insert.Bind(1, request.timeMs);
    insert.Bind(2, request.endpoint);
    insert.Bind(3, static_cast<std::int64_t>(request.status));
    if (request.secretMatched.has_value()) {
        insert.Bind(4, static_cast<std::int64_t>(*request.secretMatched ? 1 : 0));
    } else {
        insert.BindNull(4);
    }
    if (insert.Step() != SQLITE_DONE)
        return rollback(insert.Error());
    // The row id is kept per connection; with _mutex held no other insert can come between, so it
    // is the one just made.
    const std::int64_t id = sqlite3_last_insert_rowid(_db);

    Statement field(_db,
                    "INSERT INTO request_fields(request_id, position, name, value) "
                    "VALUES(?, ?, ?, ?)");
    if (!field.Ok())
        return rollback(field.Error());
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const auto& [name, value] = request.fields[i];
        field.Bind(1, id);
        field.Bind(2, static_cast<std::int64_t>(i));
        field.Bind(3, name);
        field.Bind(4, IsSecretField(name) ? MaskedSecret : std::string_view(value));
        if (field.Step() != SQLITE_DONE)
            return rollback(field.Error());
        field.Reset();
    }
    // A COMMIT that fails, for instance because the file is busy, can leave the transaction open,
    // and the next BEGIN would then fail.
    if (!Execute("COMMIT", error)) {
        Execute("ROLLBACK", nullptr);
        return false;
    }
    return true;
}

std::optional<std::int64_t> RequestStore::PlayerIdFor(std::string_view deviceId,
                                                      std::string* error) {
    std::lock_guard lock(_mutex);
    // IMMEDIATE takes the write lock up front, so two trackers on one file cannot both see a
    // device as new and give it two ids.
    if (!Execute("BEGIN IMMEDIATE", error))
        return std::nullopt;
    auto rollback = [&](const std::string& reason) {
        Execute("ROLLBACK", nullptr);
        Fail(error, "cannot look up player id: " + reason);
        return std::nullopt;
    };

    // MAX over an empty table is NULL, so COALESCE gives 1000 to the first device and 1001 to the
    // second. For a known device the insert is ignored and its old id stays.
    Statement insert(_db,
                     "INSERT OR IGNORE INTO players(device_id, player_id) "
                     "SELECT ?, COALESCE(MAX(player_id) + 1, ?) FROM players");
    if (!insert.Ok())
        return rollback(insert.Error());
    insert.Bind(1, deviceId);
    insert.Bind(2, FirstPlayerId);
    if (insert.Step() != SQLITE_DONE)
        return rollback(insert.Error());

    Statement select(_db, "SELECT player_id FROM players WHERE device_id = ?");
    if (!select.Ok())
        return rollback(select.Error());
    select.Bind(1, deviceId);
    if (select.Step() != SQLITE_ROW)
        return rollback(select.Error());
    const std::int64_t playerId = select.Int(0);
    if (!Execute("COMMIT", error)) {
        Execute("ROLLBACK", nullptr);
        return std::nullopt;
    }
    return playerId;
}

std::optional<std::vector<RecordedRequest>> RequestStore::ReadAll(std::string* error) const {
    std::lock_guard lock(_mutex);
    // One read transaction, so a request recorded meanwhile is either whole or absent.
    Statement begin(_db, "BEGIN");
    Statement end(_db, "COMMIT");
    if (!begin.Ok() || !end.Ok() || begin.Step() != SQLITE_DONE) {
        Fail(error, std::string("cannot read requests: ") + sqlite3_errmsg(_db));
        return std::nullopt;
    }

    std::vector<RecordedRequest> requests;
    // The LEFT JOIN gives a request without fields one row with a NULL name. Request 1 with two
    // fields and request 2 with none make three rows and two results.
    Statement rows(_db,
                   "SELECT r.id, r.time_ms, r.endpoint, r.status, r.secret_matched, f.name, "
                   "f.value FROM requests r LEFT JOIN request_fields f ON f.request_id = r.id "
                   "ORDER BY r.id, f.position");
    if (!rows.Ok()) {
        Fail(error, "cannot read requests: " + rows.Error());
        end.Step();
        return std::nullopt;
    }
    std::int64_t currentId = -1;
    int rc = SQLITE_ROW;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        const std::int64_t id = rows.Int(0);
        // Rows come sorted by id, so a changed id starts a new request. Generated ids start at 1,
        // so -1 matches none and the first row always creates the entry that back() needs.
        if (id != currentId) {
            currentId = id;
            RecordedRequest request;
            request.timeMs = rows.Int(1);
            request.endpoint = rows.Text(2);
            request.status = static_cast<int>(rows.Int(3));
            if (!rows.IsNull(4))
                request.secretMatched = rows.Int(4) != 0;
            requests.push_back(std::move(request));
        }
        if (!rows.IsNull(5))
            requests.back().fields.emplace_back(rows.Text(5), rows.Text(6));
    }
    end.Step();
    // rc was kept from the loop: anything but SQLITE_DONE means the rows stopped early, and a
    // partial list is not returned.
    if (rc != SQLITE_DONE) {
        Fail(error, "cannot read requests: " + rows.Error());
        return std::nullopt;
    }
    return requests;
}

std::string RequestStore::ToJsonLine(const RecordedRequest& request) {
    // The ordered variant writes keys in the order they are set here; the default one would sort
    // them.
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["time"] = request.timeMs;
    line["endpoint"] = request.endpoint;
    line["status"] = request.status;
    line["fields"] = nlohmann::ordered_json::array();
    for (const auto& [name, value] : request.fields)
        line["fields"].push_back(nlohmann::ordered_json::array({name, value}));
    line["secretMatched"] = request.secretMatched.has_value()
                                ? nlohmann::ordered_json(*request.secretMatched)
                                : nlohmann::ordered_json(nullptr);
    // A sender may put any bytes in a field; the line must still be JSON.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tracker
