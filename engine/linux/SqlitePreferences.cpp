#include "engine/linux/SqlitePreferences.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/MutexLock.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// How long a write waits for another process (the game or the command-line tool) to
// finish its own write before it gives up and reports the failure.
constexpr int kBusyTimeoutMilliseconds = 1000;

constexpr std::string_view kIntType = "int";
constexpr std::string_view kFloatType = "float";
constexpr std::string_view kStringType = "string";
// SQLite stores a NaN bound as a double as NULL, so a NaN is kept as this text instead.
constexpr std::string_view kNaNText = "NaN";

// The type check is spelled with OR: an IN list makes SQLite build a temporary index on
// every write, which triples the cost of a commit.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS preferences ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL CHECK (type = 'int' OR type = 'float' OR type = 'string'),"
    " value"
    ") WITHOUT ROWID";

std::string_view ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr ? std::string_view{}
                           : std::string_view(text, sqlite3_column_bytes(statement, column));
}

// A statement used once while the store is opened and checked.
class Query {
public:
    Query(sqlite3* db, const char* sql) {
        _rc = sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr);
    }
    ~Query() { sqlite3_finalize(_statement); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool Prepared() const { return _rc == SQLITE_OK && _statement != nullptr; }
    int Code() const { return _rc; }
    // Steps once; true while a row is current. Code() tells why it stopped.
    bool Next() {
        _rc = sqlite3_step(_statement);
        return _rc == SQLITE_ROW;
    }
    bool Finished() const { return _rc == SQLITE_DONE; }
    std::string_view Text(int column) const { return ColumnText(_statement, column); }
    int Int(int column) const { return sqlite3_column_int(_statement, column); }

private:
    sqlite3_stmt* _statement = nullptr;
    int _rc = SQLITE_OK;
};

// Resets a long-lived statement when a call is done with it, so it holds no read lock and
// no pointer to the caller's key once the call returns.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : _statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* _statement;
};

int BindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // An empty view may have no data pointer, which SQLite would store as NULL.
    const char* data = text.data() != nullptr ? text.data() : "";
    return sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

std::string FormatInt(long long value) {
    std::array<char, 24> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

std::string FormatFloat(float value) {
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

// The value of the current row (its type in the given column, the value in the next one)
// when it is what its type says. Rows written by this store always are; a row edited by
// hand may not be.
std::optional<SqlitePreferences::Value> DecodeValue(sqlite3_stmt* statement, int typeColumn) {
    const int valueColumn = typeColumn + 1;
    const std::string_view type = ColumnText(statement, typeColumn);
    const int storage = sqlite3_column_type(statement, valueColumn);
    if (type == kIntType) {
        if (storage != SQLITE_INTEGER)
            return std::nullopt;
        const sqlite3_int64 value = sqlite3_column_int64(statement, valueColumn);
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    if (type == kFloatType) {
        if (storage == SQLITE_TEXT && ColumnText(statement, valueColumn) == kNaNText) {
            return std::numeric_limits<float>::quiet_NaN();
        }
        if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER)
            return std::nullopt;
        const double value = sqlite3_column_double(statement, valueColumn);
        // Narrowing a finite double beyond the float range is undefined, and such a value
        // was never written by this store.
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
            return std::nullopt;
        }
        return static_cast<float>(value);
    }
    if (type == kStringType) {
        if (storage != SQLITE_TEXT)
            return std::nullopt;
        return std::string(ColumnText(statement, valueColumn));
    }
    return std::nullopt;
}

// The current row as a person reads it, the type in the given column and the value in the
// next one. A row that does not match its own type shows what is stored, as SQLite gives
// it as text.
SqlitePreferences::Entry EntryOf(sqlite3_stmt* statement, std::string_view key, int typeColumn) {
    SqlitePreferences::Entry entry{
        std::string(key), std::string(ColumnText(statement, typeColumn)), {}};
    std::optional<SqlitePreferences::Value> value = DecodeValue(statement, typeColumn);
    if (!value.has_value()) {
        entry.value = std::string(ColumnText(statement, typeColumn + 1));
    } else if (const int* number = std::get_if<int>(&*value)) {
        entry.value = FormatInt(*number);
    } else if (const float* real = std::get_if<float>(&*value)) {
        entry.value = FormatFloat(*real);
    } else {
        entry.value = std::get<std::string>(std::move(*value));
    }
    return entry;
}

// Why an existing file is not a store we can use, or empty when it is one (or is an empty
// database that may become one). Only reads; nothing here writes to the file.
std::string CheckExisting(sqlite3* db, bool& isEmpty) {
    isEmpty = false;
    auto unreadable = [db](int rc) -> std::string {
        const std::string detail = sqlite3_errmsg(db);
        switch (rc & 0xff) {
            case SQLITE_NOTADB:
                return "it is not a SQLite database (" + detail + ")";
            case SQLITE_CORRUPT:
                return "it is corrupted (" + detail + ")";
            default:
                return "it cannot be read (" + detail + ")";
        }
    };

    Query check(db, "PRAGMA quick_check");
    if (!check.Prepared())
        return unreadable(check.Code());
    if (!check.Next())
        return unreadable(check.Code());
    if (check.Text(0) != "ok")
        return "it is corrupted (" + std::string(check.Text(0)) + ")";

    Query count(db, "SELECT count(*) FROM sqlite_master");
    if (!count.Prepared() || !count.Next())
        return unreadable(count.Code());
    if (count.Int(0) == 0) {
        isEmpty = true;
        return {};
    }

    Query table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'preferences'");
    if (!table.Prepared())
        return unreadable(table.Code());
    if (!table.Next()) {
        if (!table.Finished())
            return unreadable(table.Code());
        return "it is a SQLite database without a preferences table";
    }

    Query columns(db, "PRAGMA table_info(preferences)");
    if (!columns.Prepared())
        return unreadable(columns.Code());
    constexpr std::array<std::string_view, 3> kExpected = {"key", "type", "value"};
    std::size_t seen = 0;
    bool shapeMatches = true;
    while (columns.Next()) {
        // Columns: cid, name, type, notnull, dflt_value, pk.
        const bool isKey = seen == 0;
        if (seen >= kExpected.size() || columns.Text(1) != kExpected[seen] ||
            (columns.Int(5) == 1) != isKey) {
            shapeMatches = false;
        }
        ++seen;
    }
    if (!columns.Finished())
        return unreadable(columns.Code());
    if (!shapeMatches || seen != kExpected.size()) {
        return "its preferences table has an unexpected shape";
    }
    return {};
}

// Runs a statement that needs no parameters and returns its first column's text, if any.
bool Execute(sqlite3* db, const char* sql, std::string* firstValue = nullptr) {
    Query query(db, sql);
    if (!query.Prepared())
        return false;
    if (query.Next()) {
        if (firstValue != nullptr)
            *firstValue = std::string(query.Text(0));
        while (query.Next()) {
        }
    }
    return query.Finished();
}

// Runs one step of opening the store again while another connection, making or opening
// the same store at this moment, holds the lock it needs. The busy timeout covers most
// such waits, but SQLite refuses a change of journal mode at once where waiting could
// deadlock, so that wait is ours.
template <typename Step>
bool RetryWhileBusy(sqlite3* db, Step&& step) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
    while (true) {
        if (step())
            return true;
        const int code = sqlite3_errcode(db) & 0xff;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Makes the missing folders of the path, each one 0700; the reason when one cannot be
// made, else empty. Folders that exist keep their mode.
std::string MakeFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path at = folder; !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
        if (ec)
            break;
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    if (ec)
        return ec.message();
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0700) != 0 && errno != EEXIST)
            return at->string() + ": " + std::strerror(errno);
    }
    if (!fs::is_directory(folder, ec))
        return folder.string() + " is not a directory";
    return {};
}

}  // namespace

struct SqlitePreferences::Statements {
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* erase = nullptr;
    sqlite3_stmt* list = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;

    ~Statements() {
        for (sqlite3_stmt* statement : {select, upsert, erase, list, begin, commit, rollback})
            sqlite3_finalize(statement);
    }

    bool Prepare(sqlite3* db) {
        auto prepare = [db](const char* sql, sqlite3_stmt** statement) {
            return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
                   SQLITE_OK;
        };
        return prepare("SELECT type, value FROM preferences WHERE key = ?1", &select) &&
               prepare(
                   "INSERT INTO preferences (key, type, value) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value",
                   &upsert) &&
               prepare("DELETE FROM preferences WHERE key = ?1", &erase) &&
               prepare("SELECT key, type, value FROM preferences ORDER BY key", &list) &&
               // IMMEDIATE takes the write lock at once, so a batch waits for another
               // writer up front instead of failing halfway through its writes.
               prepare("BEGIN IMMEDIATE", &begin) && prepare("COMMIT", &commit) &&
               prepare("ROLLBACK", &rollback);
    }
};

std::string SqlitePreferences::DefaultPath() {
    fs::path base;
    // A relative XDG_DATA_HOME does not count, as the XDG base directory rules say.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0')
            return {};
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "slimefarm" / "prefs.sqlite3").string();
}

std::unique_ptr<SqlitePreferences> SqlitePreferences::Open(const std::string& path,
                                                           std::string& error, Creation creation) {
    error.clear();
    sqlite3* db = nullptr;
    // A store this call made and then could not finish is taken away again.
    std::string created;
    auto fail = [&](const std::string& what) -> std::unique_ptr<SqlitePreferences> {
        error = "cannot open the preferences store '" + path + "': " + what;
        if (db != nullptr)
            sqlite3_close_v2(db);
        if (!created.empty()) {
            for (const char* suffix : {"", "-wal", "-shm"})
                ::unlink((created + suffix).c_str());
        }
        return nullptr;
    };
    if (path.empty())
        return fail("no path given");

    std::error_code ec;
    const fs::path file(path);
    const bool exists = fs::exists(file, ec);
    if (ec)
        return fail("it cannot be reached (" + ec.message() + ")");
    if (exists && !fs::is_regular_file(file, ec))
        return fail("it is not a regular file");
    if (!exists && creation == Creation::Never)
        return fail("there is no such file");
    if (!exists && file.has_parent_path()) {
        const std::string problem = MakeFolders(file.parent_path());
        if (!problem.empty())
            return fail("its directory cannot be created (" + problem + ")");
    }

    // An absolute name can never be taken for a "file:" URI, whatever the path says.
    const std::string absolute = fs::absolute(file, ec).string();
    if (ec)
        return fail("it cannot be reached (" + ec.message() + ")");
    if (!exists) {
        // SQLite would make the file with the umask's mode, readable by everyone as a
        // rule; made here first, it is the user's alone. An empty file is an empty
        // database to SQLite. Another program making the same store at this moment is
        // no failure: the table is made below only if it is still missing.
        const int fd =
            ::open(absolute.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            created = absolute;
        } else if (errno != EEXIST) {
            return fail(std::string("it cannot be created (") + std::strerror(errno) + ")");
        }
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(absolute.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        return fail(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    // A file we refuse must stay exactly as it was; closing the last connection to a WAL
    // database would otherwise copy its WAL into it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(db, "main") == 1)
        return fail("it is read-only");

    bool isEmpty = !exists;
    if (exists) {
        const std::string problem = CheckExisting(db, isEmpty);
        if (!problem.empty())
            return fail(problem + "; the file was left unchanged");
    }

    // The switch to WAL comes first: on a new file it commits the first page with a full
    // sync, so the file is a database before any row lives in its WAL.
    std::string mode;
    if (!RetryWhileBusy(db, [&] { return Execute(db, "PRAGMA journal_mode = WAL", &mode); }) ||
        mode != "wal") {
        return fail(std::string("it cannot be switched to WAL mode (") + sqlite3_errmsg(db) + ")");
    }
    if (!Execute(db, "PRAGMA synchronous = NORMAL"))
        return fail(sqlite3_errmsg(db));
    if (isEmpty) {
        // Another program may be making the same new store at this moment (the game and
        // `slimefarm prefs` started together): the table is made only if it is still
        // missing, and whoever made it, it must be the store's table.
        if (!RetryWhileBusy(db, [db] { return Execute(db, kCreateTable); }))
            return fail(std::string("its table cannot be created (") + sqlite3_errmsg(db) + ")");
        bool stillEmpty = false;
        const std::string problem = CheckExisting(db, stillEmpty);
        if (!problem.empty())
            return fail(problem);
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    auto statements = std::make_unique<Statements>();
    if (!statements->Prepare(db))
        return fail(sqlite3_errmsg(db));
    created.clear();
    return std::unique_ptr<SqlitePreferences>(
        new SqlitePreferences(db, path, std::move(statements)));
}

SqlitePreferences::SqlitePreferences(sqlite3* db, std::string path,
                                     std::unique_ptr<Statements> statements)
    : _db(db), _path(std::move(path)), _statements(std::move(statements)) {}

SqlitePreferences::~SqlitePreferences() {
    _statements.reset();
    sqlite3_close_v2(_db);
}

template <typename Reader>
bool SqlitePreferences::ReadRow(std::string_view key, Reader&& reader) const {
    platform::MutexLock lock(_mutex);
    sqlite3_stmt* statement = _statements->select;
    StatementUse use(statement);
    if (BindText(statement, 1, key) != SQLITE_OK) {
        LogFailure("read", key);
        return false;
    }
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        reader(statement);
        return true;
    }
    if (rc != SQLITE_DONE)
        LogFailure("read", key);
    return false;
}

void SqlitePreferences::LogFailure(std::string_view what, std::string_view key) const {
    std::string text = "preferences: cannot ";
    text.append(what);
    text.append(" key '");
    text.append(key);
    text.append("' in '");
    text.append(_path);
    text.append("': ");
    text.append(sqlite3_errmsg(_db));
    platform::Log::Error(text);
}

namespace {

// Reads the current row as T; the default when the key holds another type. A value that
// does not match its own type was edited by hand and is worth a warning.
template <typename T>
void ReadAs(sqlite3_stmt* statement, std::string_view key, std::string_view typeName, T& result) {
    if (ColumnText(statement, 0) != typeName)
        return;
    std::optional<SqlitePreferences::Value> value = DecodeValue(statement, 0);
    if (value.has_value()) {
        result = std::get<T>(std::move(*value));
        return;
    }
    std::string text = "preferences: the value under key '";
    text.append(key);
    text.append("' is not a valid ");
    text.append(typeName);
    text.append("; using the default");
    platform::Log::Warning(text);
}

}  // namespace

int SqlitePreferences::GetInt(std::string_view key, int defaultValue) const {
    int result = defaultValue;
    ReadRow(key, [&](sqlite3_stmt* statement) { ReadAs(statement, key, kIntType, result); });
    return result;
}

float SqlitePreferences::GetFloat(std::string_view key, float defaultValue) const {
    float result = defaultValue;
    ReadRow(key, [&](sqlite3_stmt* statement) { ReadAs(statement, key, kFloatType, result); });
    return result;
}

std::string SqlitePreferences::GetString(std::string_view key,
                                         std::string_view defaultValue) const {
    std::string result(defaultValue);
    ReadRow(key, [&](sqlite3_stmt* statement) { ReadAs(statement, key, kStringType, result); });
    return result;
}

bool SqlitePreferences::HasKey(std::string_view key) const {
    return ReadRow(key, [](sqlite3_stmt*) {});
}

bool SqlitePreferences::Write(std::string_view key, const Value& value) {
    platform::MutexLock lock(_mutex);
    return Put(key, value);
}

bool SqlitePreferences::Put(std::string_view key, const Value& value) {
    sqlite3_stmt* statement = _statements->upsert;
    StatementUse use(statement);
    int rc = BindText(statement, 1, key);
    if (const int* number = std::get_if<int>(&value)) {
        if (rc == SQLITE_OK)
            rc = BindText(statement, 2, kIntType);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int(statement, 3, *number);
    } else if (const float* real = std::get_if<float>(&value)) {
        if (rc == SQLITE_OK)
            rc = BindText(statement, 2, kFloatType);
        if (rc == SQLITE_OK) {
            rc = std::isnan(*real) ? BindText(statement, 3, kNaNText)
                                   : sqlite3_bind_double(statement, 3, *real);
        }
    } else {
        if (rc == SQLITE_OK)
            rc = BindText(statement, 2, kStringType);
        if (rc == SQLITE_OK)
            rc = BindText(statement, 3, std::get<std::string>(value));
    }
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        LogFailure("store", key);
        return false;
    }
    _unsynced = true;
    return true;
}

bool SqlitePreferences::Erase(std::string_view key) {
    platform::MutexLock lock(_mutex);
    return Remove(key);
}

bool SqlitePreferences::Remove(std::string_view key) {
    sqlite3_stmt* statement = _statements->erase;
    StatementUse use(statement);
    int rc = BindText(statement, 1, key);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) {
        LogFailure("delete", key);
        return false;
    }
    _unsynced = true;
    return true;
}

bool SqlitePreferences::Step(sqlite3_stmt* statement) {
    StatementUse use(statement);
    return sqlite3_step(statement) == SQLITE_DONE;
}

bool SqlitePreferences::Commit(const platform::PreferencesBatch& batch) {
    if (batch.Empty())
        return true;
    platform::MutexLock lock(_mutex);
    if (!Step(_statements->begin)) {
        platform::Log::Error("preferences: cannot begin a batch of writes in '" + _path +
                             "': " + sqlite3_errmsg(_db));
        return false;
    }
    // Each write inside the transaction is the statement a single write runs; none of them
    // is committed before the last one has succeeded.
    for (const platform::PreferencesBatch::Write& write : batch.Writes()) {
        const bool written = write.value ? Put(write.key, *write.value) : Remove(write.key);
        if (!written) {
            Step(_statements->rollback);
            return false;
        }
    }
    if (!Step(_statements->commit)) {
        platform::Log::Error("preferences: cannot commit a batch of writes in '" + _path +
                             "': " + sqlite3_errmsg(_db));
        // A failed COMMIT may leave the transaction open; it must not swallow later writes.
        if (sqlite3_get_autocommit(_db) == 0)
            Step(_statements->rollback);
        return false;
    }
    _unsynced = true;
    return true;
}

bool SqlitePreferences::Flush() {
    platform::MutexLock lock(_mutex);
    if (!_unsynced)
        return true;
    // Every commit already sits in the WAL, so syncing the WAL makes all of them durable.
    // The first sync of a new WAL also syncs its directory, so the file itself survives.
    sqlite3_file* wal = nullptr;
    int rc = sqlite3_file_control(_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
    if (rc == SQLITE_OK && wal != nullptr && wal->pMethods != nullptr) {
        rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL);
    } else {
        // Without an open WAL, a checkpoint syncs whatever is pending (synchronous=NORMAL
        // syncs the WAL before every checkpoint and the database after it).
        rc = sqlite3_wal_checkpoint_v2(_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        platform::Log::Error("preferences: cannot save '" + _path + "': " + sqlite3_errstr(rc));
        return false;
    }
    _unsynced = false;
    return true;
}

std::optional<std::vector<SqlitePreferences::Entry>> SqlitePreferences::Entries() const {
    platform::MutexLock lock(_mutex);
    sqlite3_stmt* statement = _statements->list;
    StatementUse use(statement);
    std::vector<Entry> entries;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        entries.push_back(EntryOf(statement, ColumnText(statement, 0), 1));
    }
    if (rc != SQLITE_DONE) {
        platform::Log::Error("preferences: cannot list '" + _path + "': " + sqlite3_errmsg(_db));
        return std::nullopt;
    }
    return entries;
}

std::optional<SqlitePreferences::Entry> SqlitePreferences::Find(std::string_view key) const {
    std::optional<Entry> entry;
    ReadRow(key, [&](sqlite3_stmt* statement) { entry = EntryOf(statement, key, 0); });
    return entry;
}

}  // namespace engine
