#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/storage/DatabaseLimits.h"
#include "tracker/storage/Records.h"
#include "tracker/storage/SqlConnection.h"

namespace tracker {

// The tracker's database: players and what they reported, and the raw request log. Two
// implementations share it: an embedded SQLite file (the default) and a PostgreSQL server
// that many tracker processes use at once. Every promise below holds across processes too,
// because it rests on the database's constraints, never on a lock in one process.
//
// Every operation is safe to call from many threads at once. Operations that write return
// only once the data is committed; on failure they give std::nullopt or false and a reason,
// and nothing of the failed operation is kept.
class TrackerStore {
public:
    // The lowest id the first trackers gave out, counting up; new ids are random.
    static constexpr std::int64_t FirstPlayerId = 1000;
    static constexpr std::string_view PostgresScheme = "postgresql://";
    static constexpr std::string_view InMemory = ":memory:";

    // `where` is a file path (SQLite, created 0600 in a 0700 folder when missing) or a
    // postgresql:// URI. A read-only store never creates or migrates anything and refuses a
    // database that is not a tracker's. `connections` bounds the connections to a server.
    [[nodiscard]] static std::unique_ptr<TrackerStore> Open(const std::string& where, bool readOnly,
                                                            int connections, std::string* error);
    // The same within `limits` of a database server's time; `unreachable`, when given, tells
    // whether it failed because the server could not be reached (worth waiting for) rather
    // than for a fault the caller must fix.
    [[nodiscard]] static std::unique_ptr<TrackerStore> Open(const std::string& where, bool readOnly,
                                                            int connections,
                                                            const DatabaseLimits& limits,
                                                            std::string* error, bool* unreachable);

    virtual ~TrackerStore() = default;

    // The player id of a device of a game: given on first sight (a random positive 63-bit
    // number, unused so far), the same ever after, also when two processes see the device at
    // once. Ids given out before, counting up from FirstPlayerId, stay as they are.
    [[nodiscard]] virtual std::optional<std::int64_t> PlayerIdFor(std::int64_t gameId,
                                                                  std::string_view deviceId,
                                                                  std::int64_t nowMs,
                                                                  std::string* error) = 0;

    // Whether the player id was given to a device of this game.
    [[nodiscard]] virtual std::optional<bool> HasPlayer(std::int64_t gameId, std::int64_t playerId,
                                                        std::string* error) = 0;

    // The player's group in an A/B test: `group` is stored when the player has none yet;
    // a stored group wins, so a player keeps the group of its first handshake.
    [[nodiscard]] virtual std::optional<std::int32_t> AbGroupFor(std::int64_t playerId,
                                                                 std::int32_t testId,
                                                                 std::int32_t group,
                                                                 std::int64_t nowMs,
                                                                 std::string* error) = 0;

    // Writes the request to the raw log and what it reports to its table, in one
    // transaction. A secretKey field's value is never stored. A session entry already stored
    // for the player with the same key and content is not stored again.
    [[nodiscard]] virtual bool Record(const RecordedRequest& request, const Report& report,
                                      std::string* error) = 0;

    // Removes up to `limit` of the oldest requests of the raw log received before `beforeMs`,
    // with their fields, in one transaction; gives how many went. The reports' tables keep
    // everything.
    [[nodiscard]] virtual std::optional<std::int64_t> PruneRequests(std::int64_t beforeMs,
                                                                    std::int64_t limit,
                                                                    std::string* error) = 0;

    // Every recorded request in the order received.
    [[nodiscard]] virtual std::optional<std::vector<RecordedRequest>> ReadRequests(
        std::string* error) = 0;

    // Every stored session entry, in the order stored.
    [[nodiscard]] virtual std::optional<std::vector<StoredSessionEntry>> ReadSessionEntries(
        std::string* error) = 0;

    // Rows of a table of the schema (see tracker/README.md); for tests and checks.
    [[nodiscard]] virtual std::optional<std::int64_t> CountRows(std::string_view table,
                                                                std::string* error) = 0;

    // Runs one read-only statement, for the dashboard's aggregations, which the database does
    // so that no page loads every row into the tracker. The statement is the caller's fixed
    // text; whatever comes from a request is bound as a parameter.
    [[nodiscard]] virtual std::optional<std::vector<SqlRow>> Query(
        std::string_view sql, const std::vector<SqlValue>& params, std::string* error) = 0;
    virtual SqlConnection::Dialect GetDialect() const = 0;

    // Runs statements in one write transaction, in order, for the dashboard's rare writes
    // (erasing a player): all of them are committed, or none when one fails. Like Query's,
    // the statements are the caller's fixed text with every outside value bound.
    struct Statement {
        std::string sql;
        std::vector<SqlValue> params;
    };
    [[nodiscard]] virtual bool Execute(const std::vector<Statement>& statements,
                                       std::string* error) = 0;

    // The database connections the store holds, and those in use now, for the operator.
    struct ConnectionUse {
        int size = 0;
        int inUse = 0;
    };
    virtual ConnectionUse Connections() const { return {}; }

    static constexpr std::string_view MaskedSecret = "***";
    // Whether a form field's name is the secret's, however it is spelt: any case, with blanks,
    // NUL or other control characters around it.
    static bool IsSecretField(std::string_view name);

    // One line of printable ASCII JSON: {"time":..,"endpoint":..,"status":..,"code":..,
    // "fields":[[name,value],..],"secretMatched":true|false|null}; a field whose value the log
    // keeps only the start of is [name,start,length sent], and "fieldsDropped":N follows when
    // fields were left out. Bytes that are not UTF-8
    // show as U+FFFD; control characters, DEL and everything beyond ASCII are escaped, so a
    // sender's bytes cannot drive the terminal that shows the line.
    static std::string ToJsonLine(const RecordedRequest& request);
};

}  // namespace tracker
