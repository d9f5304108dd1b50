#include "tracker/storage/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// Statements are written with $1, $2, ...; SQLite reads ?1, ?2, ... as the same numbered
// parameters. None of the tracker's statements holds a '$' in a literal.
std::string ToSqlite(std::string_view sql) {
    std::string text(sql);
    for (char& c : text) {
        if (c == '$')
            c = '?';
    }
    return text;
}

// The database holds device ids and receipts: nobody but the tracker's user may read it. The
// file is made before SQLite opens it so that it never exists with looser rights, and a
// missing folder is made private too.
bool PreparePrivateFile(const std::string& path, std::string* error) {
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return Fail(error, "cannot create folder '" + folder.string() + "': " + ec.message());
        if (chmod(folder.c_str(), 0700) != 0)
            return Fail(error, "cannot make folder '" + folder.string() +
                                   "' private: " + std::strerror(errno));
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(error, "cannot open database '" + path + "': " + std::strerror(errno));
    struct stat info {};
    const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file left readable to others by an earlier version is closed to them now.
    if (ok && (info.st_mode & 077) != 0)
        fchmod(fd, info.st_mode & 0700);
    close(fd);
    if (!ok)
        return Fail(error, "database '" + path + "' is not a regular file");
    return true;
}

}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& path, bool readOnly,
                                                         std::string* error) {
    const bool inMemory = path == ":memory:";
    if (!readOnly && !inMemory && !PreparePrivateFile(path, error))
        return nullptr;
    sqlite3* db = nullptr;
    // No SQLITE_OPEN_URI: the path is a file name and nothing in it may switch on URI options.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    if (rc != SQLITE_OK) {
        Fail(error, "cannot open database '" + path +
                        "': " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        return nullptr;
    }
    // The journal files of WAL mode are made by SQLite with the database file's rights.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_extended_result_codes(db, 1);
    if (!readOnly) {
        // FULL syncs the log at every commit, so what was answered survives a power loss too,
        // not only a killed process; the writes arriving together share that sync.
        std::string reason;
        if (!connection->RunScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                                   "PRAGMA foreign_keys=ON;",
                                   &reason)) {
            Fail(error, "cannot use database '" + path + "': " + reason);
            return nullptr;
        }
    }
    return connection;
}

SqliteConnection::~SqliteConnection() {
    for (auto& [sql, statement] : _statements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(_db);
}

sqlite3_stmt* SqliteConnection::Prepare(std::string_view sql, std::string* error) {
    const auto found = _statements.find(sql);
    if (found != _statements.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    const std::string text = ToSqlite(sql);
    if (sqlite3_prepare_v2(_db, text.c_str(), static_cast<int>(text.size()), &statement, nullptr) !=
        SQLITE_OK) {
        Fail(error, sqlite3_errmsg(_db));
        sqlite3_finalize(statement);
        return nullptr;
    }
    _statements.emplace(std::string(sql), statement);
    return statement;
}

bool SqliteConnection::Run(std::string_view sql, const std::vector<SqlValue>& params,
                           std::vector<SqlRow>* rows, std::string* error) {
    sqlite3_stmt* statement = Prepare(sql, error);
    if (statement == nullptr)
        return false;
    // Whatever happens below, the statement is left reset and unbound for its next use.
    struct Cleanup {
        sqlite3_stmt* statement;
        ~Cleanup() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } cleanup{statement};

    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
            rc = sqlite3_bind_int64(statement, index, *number);
        } else if (const auto* text = std::get_if<std::string>(&params[i])) {
            rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        } else if (const auto* bytes = std::get_if<SqlBytes>(&params[i])) {
            rc = sqlite3_bind_blob64(statement, index, bytes->bytes.data(), bytes->bytes.size(),
                                     SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(statement, index);
        }
        if (rc != SQLITE_OK)
            return Fail(error, std::string("cannot bind parameter: ") + sqlite3_errmsg(_db));
    }

    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (rows == nullptr)
            continue;
        SqlRow row;
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                row.emplace_back();
                continue;
            }
            // The stored bytes exactly, NUL bytes and all.
            const void* data = sqlite3_column_blob(statement, c);
            const int size = sqlite3_column_bytes(statement, c);
            row.emplace_back(data == nullptr ? std::string()
                                             : std::string(static_cast<const char*>(data),
                                                           static_cast<std::size_t>(size)));
        }
        rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return Fail(error, sqlite3_errmsg(_db));
    return true;
}

bool SqliteConnection::RunScript(std::string_view sql, std::string* error) {
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        Fail(error, message != nullptr ? message : sqlite3_errmsg(_db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace tracker
