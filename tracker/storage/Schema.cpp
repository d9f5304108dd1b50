#include "tracker/storage/Schema.h"

#include <vector>

#include "tracker/storage/PlayRollups.h"

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// Written once for both databases; the few words that differ are filled in per dialect:
// {ID} a generated row id, {INT} a 64-bit integer, {BYTES} raw bytes, {PLAYER} the player id
// that counts up from 1000.
constexpr const char* TablesV1 = R"sql(
CREATE TABLE IF NOT EXISTS requests(
    id {ID},
    time_ms {INT} NOT NULL,
    endpoint TEXT NOT NULL,
    status {INT} NOT NULL,
    secret_matched {INT},
    code {INT});
CREATE TABLE IF NOT EXISTS request_fields(
    request_id {INT} NOT NULL REFERENCES requests(id),
    position {INT} NOT NULL,
    name {BYTES} NOT NULL,
    value {BYTES} NOT NULL,
    PRIMARY KEY(request_id, position));
CREATE TABLE IF NOT EXISTS players(
    player_id {PLAYER},
    game_id {INT},
    device_id TEXT NOT NULL,
    created_ms {INT} NOT NULL,
    UNIQUE(game_id, device_id));
CREATE TABLE IF NOT EXISTS devices(
    player_id {INT} PRIMARY KEY REFERENCES players(player_id),
    platform TEXT NOT NULL,
    device_model TEXT NOT NULL,
    device_os TEXT NOT NULL,
    lang TEXT NOT NULL,
    client_version TEXT NOT NULL,
    user_age TEXT NOT NULL,
    advertiser_id TEXT NOT NULL,
    ab_test_id {INT},
    ab_test_group {INT},
    settings_version TEXT NOT NULL,
    quality_setting {INT},
    updated_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS ab_assignments(
    player_id {INT} NOT NULL REFERENCES players(player_id),
    ab_test_id {INT} NOT NULL,
    ab_test_group {INT} NOT NULL,
    assigned_ms {INT} NOT NULL,
    PRIMARY KEY(player_id, ab_test_id));
CREATE TABLE IF NOT EXISTS session_entries(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    entry_key TEXT NOT NULL,
    duration {INT} NOT NULL,
    impressions TEXT NOT NULL,
    content_digest TEXT NOT NULL,
    received_ms {INT} NOT NULL,
    UNIQUE(player_id, entry_key, content_digest));
CREATE TABLE IF NOT EXISTS confirmations(
    game_id {INT} NOT NULL,
    entry_key TEXT NOT NULL,
    received_ms {INT} NOT NULL,
    PRIMARY KEY(game_id, entry_key));
CREATE TABLE IF NOT EXISTS legacy_sessions(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    duration {INT} NOT NULL,
    rewarded_watched {INT} NOT NULL,
    interstitial_watched {INT} NOT NULL,
    banner_watched {INT} NOT NULL,
    received_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS progress_steps(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    step_name TEXT NOT NULL,
    step_count {INT} NOT NULL,
    step_duration {INT} NOT NULL,
    status {INT} NOT NULL,
    received_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS payments(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    is_subscription {INT} NOT NULL,
    receipt TEXT NOT NULL,
    price TEXT NOT NULL,
    currency TEXT,
    user_initiated {INT} NOT NULL,
    received_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS push_attributes(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    push_token TEXT NOT NULL,
    received_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS ab_attributes(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    ab_test_id {INT} NOT NULL,
    ab_test_group {INT} NOT NULL,
    received_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS advertiser_ids(
    id {ID},
    player_id {INT} NOT NULL REFERENCES players(player_id),
    advertiser_id TEXT NOT NULL,
    received_ms {INT} NOT NULL);
CREATE TABLE IF NOT EXISTS performance_reports(
    id {ID},
    game_id {INT} NOT NULL,
    device_model TEXT NOT NULL,
    device_os TEXT NOT NULL,
    quality_setting {INT} NOT NULL,
    initial_fps {INT} NOT NULL,
    final_fps {INT} NOT NULL,
    received_ms {INT} NOT NULL);
CREATE INDEX IF NOT EXISTS session_entries_received ON session_entries(received_ms);
CREATE INDEX IF NOT EXISTS progress_steps_player ON progress_steps(player_id);
CREATE INDEX IF NOT EXISTS payments_player ON payments(player_id);
CREATE INDEX IF NOT EXISTS push_attributes_player ON push_attributes(player_id);
CREATE INDEX IF NOT EXISTS ab_attributes_player ON ab_attributes(player_id);
CREATE INDEX IF NOT EXISTS advertiser_ids_player ON advertiser_ids(player_id);
CREATE INDEX IF NOT EXISTS legacy_sessions_player ON legacy_sessions(player_id);
CREATE INDEX IF NOT EXISTS performance_reports_game ON performance_reports(game_id);
)sql";

// The dashboard reads by game and by day; these keep its aggregations to the rows of the days
// asked for. Made on every start, so a database of an older tracker gains them too.
constexpr const char* DashboardIndexes = R"sql(
CREATE INDEX IF NOT EXISTS players_game_created ON players(game_id, created_ms);
CREATE INDEX IF NOT EXISTS session_entries_dated_cover ON session_entries(dated_ms, player_id, duration);
CREATE INDEX IF NOT EXISTS session_entries_player_dated ON session_entries(player_id, dated_ms);
CREATE INDEX IF NOT EXISTS session_entries_player_received ON session_entries(player_id, received_ms);
CREATE INDEX IF NOT EXISTS legacy_sessions_received ON legacy_sessions(received_ms);
CREATE INDEX IF NOT EXISTS legacy_sessions_player_received ON legacy_sessions(player_id, received_ms);
CREATE INDEX IF NOT EXISTS progress_steps_received ON progress_steps(received_ms);
CREATE INDEX IF NOT EXISTS payments_received ON payments(received_ms);
CREATE INDEX IF NOT EXISTS performance_reports_game_received ON performance_reports(game_id, received_ms);
CREATE INDEX IF NOT EXISTS ab_assignments_test ON ab_assignments(ab_test_id, ab_test_group);
CREATE INDEX IF NOT EXISTS requests_time ON requests(time_ms);
)sql";

// Version 2 dates every session entry by its own time, stores a payment once per game and
// receipt and a progress report once per player, content and day. Rows of version 1 are kept
// as they were: resent payments stay, marked as such, so that no figure counts them twice.
// {KEY_MS} reads the time out of an entry key of the form "PLAYER_SECONDS" (NULL for any
// other key), {PLAUSIBLE} says whether that time can be believed, and {UPPER} upper-cases
// ASCII letters only: the rules the writer follows. Each table is rewritten once.
constexpr const char* StepTo2 = R"sql(
ALTER TABLE session_entries ADD COLUMN key_ms {INT};
ALTER TABLE session_entries ADD COLUMN dated_ms {INT} NOT NULL DEFAULT 0;
ALTER TABLE session_entries ADD COLUMN dating {INT} NOT NULL DEFAULT 0;
UPDATE session_entries SET key_ms = {KEY_MS},
    dated_ms = CASE WHEN {PLAUSIBLE} THEN {KEY_MS} ELSE received_ms END,
    dating = CASE WHEN {KEY_MS} IS NULL THEN 2 WHEN {PLAUSIBLE} THEN 0 ELSE 1 END;
DROP INDEX IF EXISTS session_entries_received_cover;
ALTER TABLE payments ADD COLUMN game_id {INT};
ALTER TABLE payments ADD COLUMN currency_code TEXT;
ALTER TABLE payments ADD COLUMN resent {INT} NOT NULL DEFAULT 0;
UPDATE payments SET game_id = (SELECT p.game_id FROM players p WHERE p.player_id = payments.player_id),
    currency_code = {UPPER};
CREATE INDEX payments_receipt_first ON payments(game_id, receipt, id);
UPDATE payments SET resent = 1 WHERE receipt <> '' AND EXISTS (SELECT 1 FROM payments o
    WHERE o.game_id = payments.game_id AND o.receipt = payments.receipt AND o.id < payments.id);
DROP INDEX payments_receipt_first;
CREATE UNIQUE INDEX payments_receipt ON payments(game_id, receipt) WHERE receipt <> '' AND resent = 0;
CREATE TABLE progress_reports(
    player_id {INT} NOT NULL REFERENCES players(player_id),
    content_digest TEXT NOT NULL,
    day {INT} NOT NULL,
    received_ms {INT} NOT NULL,
    PRIMARY KEY(player_id, content_digest, day));
)sql";

// Version 3 is the step of another change, not part of this one; until it arrives its place
// holds a statement that changes nothing, so that version 4 keeps its number.
constexpr const char* StepTo3 = "SELECT 1";

// Version 4: the raw log keeps a bounded part of each request, so a field says how long its
// value was when the log keeps less of it (NULL: kept whole), and a request how many fields
// were left out.
constexpr const char* StepTo4 = R"sql(
ALTER TABLE request_fields ADD COLUMN value_length {INT};
ALTER TABLE requests ADD COLUMN fields_dropped {INT};
)sql";

// Version 5 adds the dashboard's rollups of play (see PlayRollups) and fills them from what
// is already stored.
std::string StepTo5() {
    return std::string(PlayRollups::Tables()) + PlayRollups::Backfill();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement is not searched again: in "id
    // {INT}, n {INT}" the first match is at 3, INTEGER has 7 letters, and the next search starts
    // at 10. from must not be empty, as an empty text is found everywhere and the loop would not
    // end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Gives the version, or nothing with a reason when the query fails (a missing table included) or
// the table does not hold exactly one row with a number.
std::optional<int> StoredVersion(SqlConnection& connection, std::string* error) {
    std::vector<SqlRow> rows;
    if (!connection.Run("SELECT version FROM schema_version", {}, &rows, error))
        return std::nullopt;
    if (rows.size() != 1 || !rows[0][0]) {
        Fail(error, "schema_version must hold one row");
        return std::nullopt;
    }
    try {
        // Columns arrive as text, and std::stoi throws both on text that starts with no number and
        // on one too large for an int; either becomes an ordinary error here.
        return std::stoi(*rows[0][0]);
    } catch (...) {
        Fail(error, "schema_version holds no number");
        return std::nullopt;
    }
}

bool TableExists(SqlConnection& connection, const char* table, bool& exists, std::string* error) {
    std::vector<SqlRow> rows;
    const bool sqlite = connection.GetDialect() == SqlConnection::Dialect::Sqlite;
    // Each database keeps its list of tables elsewhere. The PostgreSQL query is held to the
    // current schema, so a table of the same name in another schema does not count.
    const char* sql = sqlite ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1"
                             : "SELECT 1 FROM information_schema.tables WHERE table_name = $1 "
                               "AND table_schema = current_schema()";
    if (!connection.Run(sql, {std::string(table)}, &rows, error))
        return false;
    exists = !rows.empty();
    return true;
}

}  // namespace

std::string Schema::Fill(std::string text, SqlConnection::Dialect dialect) {
    ReplaceAll(text, "{PLAUSIBLE}",
               "{KEY_MS} >= (SELECT p.created_ms FROM players p WHERE p.player_id = "
               "session_entries.player_id) - 86400000 AND {KEY_MS} <= received_ms + 86400000");
    if (dialect == SqlConnection::Dialect::Sqlite) {
        ReplaceAll(text, "{KEY_MS}",
                   "CASE WHEN instr(entry_key, '_') > 1 AND length(entry_key) - "
                   "instr(entry_key, '_') BETWEEN 1 AND 12 AND substr(entry_key, 1, "
                   "instr(entry_key, '_') - 1) NOT GLOB '*[^0-9]*' AND substr(entry_key, "
                   "instr(entry_key, '_') + 1) NOT GLOB '*[^0-9]*' THEN CAST(substr(entry_key, "
                   "instr(entry_key, '_') + 1) AS INTEGER) * 1000 END");
        // SQLite's upper() changes ASCII letters only.
        ReplaceAll(text, "{UPPER}", "upper(currency)");
    } else {
        ReplaceAll(text, "{KEY_MS}",
                   "CASE WHEN entry_key ~ '^[0-9]+_[0-9]{1,12}$' THEN CAST(substring(entry_key "
                   "from '_([0-9]+)$') AS BIGINT) * 1000 END");
        ReplaceAll(text, "{UPPER}",
                   "translate(currency, 'abcdefghijklmnopqrstuvwxyz', "
                   "'ABCDEFGHIJKLMNOPQRSTUVWXYZ')");
    }
    return Tables(std::move(text), dialect);
}

std::string Schema::Tables(std::string text, SqlConnection::Dialect dialect) {
    if (dialect == SqlConnection::Dialect::Sqlite) {
        ReplaceAll(text, "{ID}", "INTEGER PRIMARY KEY AUTOINCREMENT");
        ReplaceAll(text, "{PLAYER}", "INTEGER PRIMARY KEY");
        ReplaceAll(text, "{INT}", "INTEGER");
        // Text columns of SQLite hold any bytes; the first version stored them as TEXT.
        ReplaceAll(text, "{BYTES}", "TEXT");
    } else {
        ReplaceAll(text, "{ID}", "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        ReplaceAll(text, "{PLAYER}",
                   "BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH 1000) PRIMARY KEY");
        ReplaceAll(text, "{INT}", "BIGINT");
        // PostgreSQL text must be valid UTF-8 without NUL; the raw log keeps whatever came.
        ReplaceAll(text, "{BYTES}", "BYTEA");
    }
    return text;
}

bool Schema::Migrate(SqlConnection& connection, std::string* error) {
    return MigrateTo(connection, CurrentVersion, error);
}

bool Schema::MigrateTo(SqlConnection& connection, int target, std::string* error) {
    std::string reason;
    auto fail = [&](const std::string& what) {
        connection.Rollback();
        return Fail(error, "cannot set up the database schema: " + what);
    };
    if (!connection.BeginWrite(&reason))
        return fail(reason);
    const bool postgres = connection.GetDialect() == SqlConnection::Dialect::Postgres;
    // Trackers that start together on one server would otherwise race to create the same
    // tables; the lock ends with the transaction.
    if (postgres && !connection.Run("SELECT pg_advisory_xact_lock(741100)", {}, nullptr, &reason))
        return fail(reason);

    bool versioned = false;
    bool legacy = false;
    if (!TableExists(connection, "schema_version", versioned, &reason) ||
        !TableExists(connection, "requests", legacy, &reason)) {
        return fail(reason);
    }
    if (!versioned) {
        if (legacy && !postgres) {
            // The first tracker kept only the raw log and one player id per device, without
            // a game; those players keep their ids (no game matches them any more), and new
            // ids continue after them.
            if (!connection.RunScript("ALTER TABLE requests ADD COLUMN code INTEGER;"
                                      "ALTER TABLE players RENAME TO players_v0;",
                                      &reason)) {
                return fail(reason);
            }
        }
        if (!connection.RunScript(Tables(TablesV1, connection.GetDialect()), &reason))
            return fail(reason);
        if (legacy && !postgres &&
            !connection.RunScript("INSERT INTO players(player_id, game_id, device_id, created_ms) "
                                  "SELECT player_id, NULL, device_id, 0 FROM players_v0;"
                                  "DROP TABLE players_v0;",
                                  &reason)) {
            return fail(reason);
        }
        if (!connection.RunScript("CREATE TABLE schema_version(version INTEGER NOT NULL);"
                                  "INSERT INTO schema_version(version) VALUES(1)",
                                  &reason)) {
            return fail(reason);
        }
    }
    const auto version = StoredVersion(connection, &reason);
    if (!version)
        return fail(reason);
    if (*version > CurrentVersion) {
        return fail("the database is of schema version " + std::to_string(*version) +
                    ", newer than this tracker's " + std::to_string(CurrentVersion));
    }
    // Each step brings the database from one version to the next, inside this transaction,
    // so a step that fails leaves the database at the version it had.
    const std::string steps[] = {StepTo2, StepTo3, StepTo4, StepTo5()};
    for (int next = *version + 1; next <= target; ++next) {
        if (!connection.RunScript(Fill(steps[next - 2], connection.GetDialect()), &reason))
            return fail("migrating to version " + std::to_string(next) + ": " + reason);
    }
    if (target > *version && !connection.Run("UPDATE schema_version SET version = $1",
                                             {std::int64_t{target}}, nullptr, &reason)) {
        return fail(reason);
    }
    // The dashboard's indexes name columns of the current version.
    if ((target == CurrentVersion && !connection.RunScript(DashboardIndexes, &reason)) ||
        !connection.Commit(&reason)) {
        return fail(reason);
    }
    return true;
}

// Stricter than Migrate in that an older version is refused too, because a reader cannot upgrade
// it. It needs no transaction, as it runs one query.
bool Schema::Check(SqlConnection& connection, std::string* error) {
    std::string reason;
    const auto version = StoredVersion(connection, &reason);
    if (!version)
        return Fail(error, "not a tracker database: " + reason);
    if (*version != CurrentVersion) {
        return Fail(error, "the database is of schema version " + std::to_string(*version) +
                               "; this tracker reads version " + std::to_string(CurrentVersion));
    }
    return true;
}

}  // namespace tracker
