#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tracker {

// Bytes that may hold anything, NUL included; stored as a blob rather than as text.
struct SqlBytes {
    std::string bytes;
};

using SqlValue = std::variant<std::monostate, std::int64_t, std::string, SqlBytes>;
// One result row; a column is empty when it is NULL. Numbers come as their decimal text and
// blobs as their bytes.
using SqlRow = std::vector<std::optional<std::string>>;

// One connection to the tracker's database, used by one thread at a time. Statements name
// their parameters $1, $2, ... whatever the database; values are always bound, never
// written into the statement's text.
class SqlConnection {
public:
    enum class Dialect { Sqlite, Postgres };

    virtual ~SqlConnection() = default;
    virtual Dialect GetDialect() const = 0;

    // Runs one statement. Rows, when asked for, receive every result row.
    [[nodiscard]] virtual bool Run(std::string_view sql, const std::vector<SqlValue>& params,
                                   std::vector<SqlRow>* rows, std::string* error) = 0;
    // Runs statements without parameters, separated by semicolons.
    [[nodiscard]] virtual bool RunScript(std::string_view sql, std::string* error) = 0;

    // Starts a transaction that will write: SQLite takes the write lock at once, so two
    // writers never both read a state that only one of them may change.
    [[nodiscard]] virtual bool BeginWrite(std::string* error) = 0;
    [[nodiscard]] bool Commit(std::string* error) { return RunScript("COMMIT", error); }
    // A failed rollback has no remedy here: the work that called it has failed already.
    void Rollback() { static_cast<void>(RunScript("ROLLBACK", nullptr)); }

    // Whether the connection is still usable; a server connection that dropped is not.
    virtual bool Healthy() = 0;
    // Whether it was given up because the server did not answer in time: trying again at
    // once would only wait as long once more.
    virtual bool Stalled() const { return false; }
};

}  // namespace tracker
