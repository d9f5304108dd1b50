#include "tracker/storage/SqlStore.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>

#include "platform/HexText.h"
#include "tracker/storage/PlayRollups.h"
#include "tracker/storage/Schema.h"

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// NULL, text that is no number and a number out of range all give 0, without an exception, because
// std::from_chars then leaves value as it was. Where NULL and 0 mean different things, test the
// column first, as ReadRequests does.
std::int64_t ToInt(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

SqlValue Optional(const std::optional<std::int32_t>& value) {
    return value ? SqlValue(std::int64_t{*value}) : SqlValue();
}

// Draws of a fresh player id before giving up; with 2^63 ids a clash is already rare.
constexpr int MaxIdDraws = 8;

// A positive 63-bit id from the system's random source.
std::optional<std::int64_t> RandomPlayerId() {
    std::uint64_t bits = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1)
        return std::nullopt;
    const auto id = static_cast<std::int64_t>(bits >> 1);
    return std::max<std::int64_t>(1, id);
}

// Two copies of an entry are the same entry when their key and content agree; the digest
// lets the database's unique constraint say so without indexing long impression texts.
std::string ContentDigest(const SessionEntry& entry) {
    // The newline keeps the two parts apart: duration 1 with "23" gives 1, newline, 23, and
    // duration 12 with "3" gives 12, newline, 3; joined directly both would be 123. The key is
    // left out because it is its own column in the constraint.
    const std::string content = std::to_string(entry.duration) + '\n' + entry.impressions;
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest.data());
    return platform::HexText(digest.data(), digest.size());
}

// The time of an entry key "PLAYER_SECONDS" in milliseconds; none for a key of another form.
// The same rule reads the keys of version 1's rows when a database is migrated.
std::optional<std::int64_t> EntryKeyTimeMs(std::string_view key) {
    const std::size_t underscore = key.find('_');
    if (underscore == std::string_view::npos || underscore == 0)
        return std::nullopt;
    const std::string_view player = key.substr(0, underscore);
    const std::string_view seconds = key.substr(underscore + 1);
    const auto digits = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (seconds.empty() || seconds.size() > 12 || !digits(player) || !digits(seconds))
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
    return value * 1000;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string ProgressDigest(const ProgressReport& report) {
    // Names hold no NUL (the parser refuses it), so NUL separates the fields unambiguously.
    std::string content;
    for (const auto& step : report.steps) {
        content += step.stepName + '\0' + std::to_string(step.stepCount) + '\0' +
                   std::to_string(step.stepDuration) + '\0' + std::to_string(step.status) + '\n';
    }
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest.data());
    return platform::HexText(digest.data(), digest.size());
}

// Writes what one report carries; runs inside the transaction of the raw request.
class ReportWriter {
public:
    ReportWriter(SqlConnection& db, std::int64_t nowMs, std::string* error)
        : _db(db), _now(nowMs), _error(error) {}

    // A request without a report to store counts as success, so its raw log row is still
    // committed.
    bool operator()(const std::monostate&) { return true; }

    bool operator()(const DeviceRecord& d) {
        // SQLite replaces the row as a whole and PostgreSQL updates it in place. Both set all
        // thirteen columns, so the result is the same; a new column has to go into both column
        // lists, both VALUES lists, the SET list and the parameters below, in the same order.
        const bool sqlite = _db.GetDialect() == SqlConnection::Dialect::Sqlite;
        // The latest handshake says what the device has now; earlier ones are in the raw log.
        const char* sql =
            sqlite ? "INSERT OR REPLACE INTO devices(player_id, platform, device_model, "
                     "device_os, lang, client_version, user_age, advertiser_id, ab_test_id, "
                     "ab_test_group, settings_version, quality_setting, updated_ms) "
                     "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)"
                   : "INSERT INTO devices(player_id, platform, device_model, device_os, lang, "
                     "client_version, user_age, advertiser_id, ab_test_id, ab_test_group, "
                     "settings_version, quality_setting, updated_ms) "
                     "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) "
                     "ON CONFLICT (player_id) DO UPDATE SET platform = EXCLUDED.platform, "
                     "device_model = EXCLUDED.device_model, device_os = EXCLUDED.device_os, "
                     "lang = EXCLUDED.lang, client_version = EXCLUDED.client_version, "
                     "user_age = EXCLUDED.user_age, advertiser_id = EXCLUDED.advertiser_id, "
                     "ab_test_id = EXCLUDED.ab_test_id, ab_test_group = EXCLUDED.ab_test_group, "
                     "settings_version = EXCLUDED.settings_version, "
                     "quality_setting = EXCLUDED.quality_setting, updated_ms = EXCLUDED.updated_ms";
        return Run(sql, {d.playerId, d.platform, d.deviceModel, d.deviceOs, d.lang, d.clientVersion,
                         d.userAge, d.advertiserId, Optional(d.abTestId), Optional(d.abTestGroup),
                         d.settingsVersion, Optional(d.qualitySetting), _now});
    }

    bool operator()(const SessionData& s) {
        const auto player = Player(s.playerId);
        if (!player)
            return false;
        for (const auto& entry : s.entries) {
            // An entry is dated by the time in its key, the moment its piece of play ended; a
            // time before the install's first contact (less a day) or after the receipt (plus
            // a day) is a clock that was wrong, and such an entry is dated by its receipt.
            const auto keyMs = EntryKeyTimeMs(entry.key);
            const bool plausible =
                keyMs && *keyMs >= player->createdMs - DayMs && *keyMs <= _now + DayMs;
            const std::int64_t dating = !keyMs ? 2 : plausible ? 0 : 1;
            const std::int64_t datedMs = plausible ? *keyMs : _now;
            std::vector<SqlRow> fresh;
            if (!_db.Run(
                    "INSERT INTO session_entries(player_id, entry_key, duration, "
                    "impressions, content_digest, received_ms, key_ms, dated_ms, dating) "
                    "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) "
                    "ON CONFLICT (player_id, entry_key, content_digest) DO NOTHING "
                    "RETURNING id",
                    {s.playerId, entry.key, entry.duration, entry.impressions, ContentDigest(entry),
                     _now, keyMs ? SqlValue(*keyMs) : SqlValue(), datedMs, dating},
                    &fresh, _error)) {
                return false;
            }
            // An entry sent again is counted once.
            if (!fresh.empty() && !AddPiece(*player, s.playerId, datedMs, entry.duration))
                return false;
        }
        return true;
    }

    bool operator()(const LegacySession& s) {
        const auto player = Player(s.playerId);
        return player &&
               Run("INSERT INTO legacy_sessions(player_id, duration, rewarded_watched, "
                   "interstitial_watched, banner_watched, received_ms) "
                   "VALUES($1, $2, $3, $4, $5, $6)",
                   {s.playerId, s.duration, s.rewardedWatched, s.interstitialWatched,
                    s.bannerWatched, _now}) &&
               AddPiece(*player, s.playerId, _now, s.duration);
    }

    bool operator()(const Confirmation& c) {
        // Confirmations belong to a game, not to a player. A key confirmed again keeps the time at
        // which it first came.
        for (const auto& key : c.keys) {
            if (!Run("INSERT INTO confirmations(game_id, entry_key, received_ms) "
                     "VALUES($1, $2, $3) ON CONFLICT (game_id, entry_key) DO NOTHING",
                     {c.gameId, key, _now})) {
                return false;
            }
        }
        return true;
    }

    bool operator()(const ProgressReport& p) {
        if (p.steps.empty())
            return true;
        // The client resends a report it did not see accepted; the same steps with the same
        // counts, times and statuses from one player on one day are that report again.
        std::vector<SqlRow> fresh;
        if (!_db.Run("INSERT INTO progress_reports(player_id, content_digest, day, received_ms) "
                     "VALUES($1, $2, $3, $4) ON CONFLICT (player_id, content_digest, day) DO "
                     "NOTHING RETURNING player_id",
                     {p.playerId, ProgressDigest(p), _now / DayMs, _now}, &fresh, _error)) {
            return false;
        }
        if (fresh.empty())
            return true;
        for (const auto& step : p.steps) {
            if (!Run("INSERT INTO progress_steps(player_id, step_name, step_count, "
                     "step_duration, status, received_ms) VALUES($1, $2, $3, $4, $5, $6)",
                     {p.playerId, step.stepName, step.stepCount, step.stepDuration, step.status,
                      _now})) {
                return false;
            }
        }
        return true;
    }

    bool operator()(const PaymentRecord& p) {
        const auto player = Player(p.playerId);
        if (!player)
            return false;
        // A payment is stored once per game and receipt: a resent report is a no-op. The
        // currency is kept as sent and, for the figures, upper-cased.
        return Run(
            "INSERT INTO payments(player_id, is_subscription, receipt, price, currency, "
            "user_initiated, received_ms, game_id, currency_code, resent) "
            "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, 0) "
            "ON CONFLICT (game_id, receipt) WHERE receipt <> '' AND resent = 0 DO NOTHING",
            {p.playerId, std::int64_t{p.isSubscription ? 1 : 0}, p.receipt, p.price,
             p.currency ? SqlValue(*p.currency) : SqlValue(), std::int64_t{p.userInitiated ? 1 : 0},
             _now, player->gameId ? SqlValue(*player->gameId) : SqlValue(),
             p.currency ? SqlValue(AsciiUpper(*p.currency)) : SqlValue()});
    }

    bool operator()(const PushAttributes& p) {
        // Adds a row each time instead of updating one, so earlier tokens stay.
        return Run(
            "INSERT INTO push_attributes(player_id, push_token, received_ms) "
            "VALUES($1, $2, $3)",
            {p.playerId, p.pushToken, _now});
    }

    bool operator()(const AbAttributes& a) {
        // Goes to its own table; the assignments that AbGroupFor hands out are in ab_assignments
        // and are not changed by it.
        return Run(
            "INSERT INTO ab_attributes(player_id, ab_test_id, ab_test_group, received_ms) "
            "VALUES($1, $2, $3, $4)",
            {a.playerId, std::int64_t{a.abTestId}, std::int64_t{a.abTestGroup}, _now});
    }

    bool operator()(const AdvertiserIdRecord& a) {
        return Run(
            "INSERT INTO advertiser_ids(player_id, advertiser_id, received_ms) "
            "VALUES($1, $2, $3)",
            {a.playerId, a.advertiserId, _now});
    }

    bool operator()(const PerformanceRecord& p) {
        return Run(
            "INSERT INTO performance_reports(game_id, device_model, device_os, "
            "quality_setting, initial_fps, final_fps, received_ms) "
            "VALUES($1, $2, $3, $4, $5, $6, $7)",
            {p.gameId, p.deviceModel, p.deviceOs, std::int64_t{p.qualitySetting},
             std::int64_t{p.initialFps}, std::int64_t{p.finalFps}, _now});
    }

private:
    static constexpr std::int64_t DayMs = 86'400'000;

    struct PlayerRow {
        std::int64_t createdMs = 0;
        std::optional<std::int64_t> gameId;
    };

    // The player a report is about; a player id that was never given out fails the report.
    std::optional<PlayerRow> Player(std::int64_t playerId) {
        std::vector<SqlRow> rows;
        if (!_db.Run("SELECT created_ms, game_id FROM players WHERE player_id = $1", {playerId},
                     &rows, _error)) {
            return std::nullopt;
        }
        if (rows.empty()) {
            Fail(_error, "no player " + std::to_string(playerId));
            return std::nullopt;
        }
        PlayerRow player{ToInt(rows[0][0]), std::nullopt};
        if (rows[0][1])
            player.gameId = ToInt(rows[0][1]);
        return player;
    }

    // The dashboard's rollups count a new piece of play that ended at `endedMs`.
    bool AddPiece(const PlayerRow& player, std::int64_t playerId, std::int64_t endedMs,
                  std::int64_t seconds) {
        return !player.gameId ||
               PlayRollups::AddPiece(_db, *player.gameId, playerId, endedMs - seconds * 1000,
                                     endedMs, seconds, _error);
    }

    bool Run(std::string_view sql, const std::vector<SqlValue>& params) {
        return _db.Run(sql, params, nullptr, _error);
    }

    SqlConnection& _db;
    std::int64_t _now;
    std::string* _error;
};

}  // namespace

std::unique_ptr<SqlStore> SqlStore::Open(const Connect& connect, int connections, bool readOnly,
                                         std::string* error, bool* unreachable) {
    if (unreachable != nullptr)
        *unreachable = false;
    std::vector<std::unique_ptr<SqlConnection>> opened;
    for (int i = 0; i < std::max(1, connections); ++i) {
        auto connection = connect(error);
        if (!connection) {
            if (unreachable != nullptr)
                *unreachable = true;
            return nullptr;
        }
        if (i == 0) {
            const bool ok =
                readOnly ? Schema::Check(*connection, error) : Schema::Migrate(*connection, error);
            if (!ok)
                return nullptr;
        }
        opened.push_back(std::move(connection));
    }
    return std::unique_ptr<SqlStore>(new SqlStore(connect, std::move(opened)));
}

bool SqlStore::WithConnection(
    const std::function<bool(SqlConnection&, bool* committing, std::string* error)>& use,
    std::string* error) {
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        auto db = _pool.Acquire(&fresh, error, attempt > 0);
        if (!db)
            return false;
        bool committing = false;
        const bool ok = use(*db, &committing, error);
        // A pooled connection that the server dropped fails its first statement; what ran
        // on it was rolled back with it. A COMMIT whose answer was lost may have landed, and a
        // server that stalled would only stall the second try as well.
        const bool retry =
            !ok && attempt == 0 && !fresh && !committing && !db->Healthy() && !db->Stalled();
        _pool.Release(std::move(db));
        if (!retry)
            return ok;
    }
}

bool SqlStore::Read(std::string_view sql, const std::vector<SqlValue>& params,
                    std::vector<SqlRow>* rows, std::string* error) {
    return WithConnection(
        [&](SqlConnection& db, bool*, std::string* reason) {
            rows->clear();
            return db.Run(sql, params, rows, reason);
        },
        error);
}

bool SqlStore::Transact(const std::function<bool(SqlConnection&, std::string*)>& work,
                        std::string* error) {
    if (_committer)
        return _committer->Run(work, error);
    return WithConnection(
        [&](SqlConnection& db, bool* committing, std::string* reason) {
            if (!db.BeginWrite(reason))
                return false;
            if (!work(db, reason)) {
                db.Rollback();
                return false;
            }
            *committing = true;
            if (!db.Commit(reason)) {
                db.Rollback();
                return false;
            }
            return true;
        },
        error);
}

std::optional<std::int64_t> SqlStore::PlayerIdFor(std::int64_t gameId, std::string_view deviceId,
                                                  std::int64_t nowMs, std::string* error) {
    std::optional<std::int64_t> playerId;
    const bool ok = Transact(
        [&](SqlConnection& db, std::string* reason) {
            const char* select =
                "SELECT player_id FROM players WHERE game_id = $1 AND device_id = $2";
            const std::vector<SqlValue> device = {gameId, std::string(deviceId)};
            std::vector<SqlRow> rows;
            // A known device, the common case, costs one read.
            if (!db.Run(select, device, &rows, reason))
                return false;
            // A new device gets a random id, so that knowing one's own id tells nothing of
            // another player's. Without a conflict target the insert gives way both to a
            // clash of ids (drawn again) and to another process that inserted the same
            // device meanwhile (whose id the select then reads).
            for (int attempt = 0; rows.empty() && attempt < MaxIdDraws; ++attempt) {
                const auto drawn = RandomPlayerId();
                if (!drawn)
                    return Fail(reason, "no random player id could be drawn");
                if (!db.Run("INSERT INTO players(player_id, game_id, device_id, created_ms) "
                            "VALUES($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                            {*drawn, gameId, std::string(deviceId), nowMs}, nullptr, reason) ||
                    !db.Run(select, device, &rows, reason)) {
                    return false;
                }
            }
            if (rows.size() != 1)
                return Fail(reason, "the device's player row is missing");
            playerId = ToInt(rows[0][0]);
            return true;
        },
        error);
    if (!ok) {
        Fail(error, "cannot give a player id: " + (error != nullptr ? *error : std::string()));
        return std::nullopt;
    }
    return playerId;
}

std::optional<bool> SqlStore::HasPlayer(std::int64_t gameId, std::int64_t playerId,
                                        std::string* error) {
    std::vector<SqlRow> rows;
    if (!Read("SELECT 1 FROM players WHERE player_id = $1 AND game_id = $2", {playerId, gameId},
              &rows, error)) {
        return std::nullopt;
    }
    return !rows.empty();
}

// The first group stored for a player and test is final: if 2 is stored and a later call brings 1,
// the insert does nothing and 2 is returned. Callers must therefore use the result, not the group
// they passed.
std::optional<std::int32_t> SqlStore::AbGroupFor(std::int64_t playerId, std::int32_t testId,
                                                 std::int32_t group, std::int64_t nowMs,
                                                 std::string* error) {
    std::optional<std::int32_t> stored;
    const bool ok = Transact(
        [&](SqlConnection& db, std::string* reason) {
            std::vector<SqlRow> rows;
            if (!db.Run("INSERT INTO ab_assignments(player_id, ab_test_id, ab_test_group, "
                        "assigned_ms) VALUES($1, $2, $3, $4) "
                        "ON CONFLICT (player_id, ab_test_id) DO NOTHING",
                        {playerId, std::int64_t{testId}, std::int64_t{group}, nowMs}, nullptr,
                        reason) ||
                !db.Run("SELECT ab_test_group FROM ab_assignments WHERE player_id = $1 AND "
                        "ab_test_id = $2",
                        {playerId, std::int64_t{testId}}, &rows, reason)) {
                return false;
            }
            if (rows.size() != 1)
                return Fail(reason, "the player's A/B assignment is missing");
            stored = static_cast<std::int32_t>(ToInt(rows[0][0]));
            return true;
        },
        error);
    // stored may be set although the commit then failed; in that case the group was not kept and
    // must not be given out.
    return ok ? stored : std::nullopt;
}

bool SqlStore::Record(const RecordedRequest& request, const Report& report, std::string* error) {
    const bool ok = Transact(
        [&](SqlConnection& db, std::string* reason) {
            std::vector<SqlRow> rows;
            if (!db.Run(
                    "INSERT INTO requests(time_ms, endpoint, status, secret_matched, code, "
                    "fields_dropped) VALUES($1, $2, $3, $4, $5, $6) RETURNING id",
                    {request.timeMs, request.endpoint, std::int64_t{request.status},
                     request.secretMatched ? SqlValue(std::int64_t{*request.secretMatched ? 1 : 0})
                                           : SqlValue(),
                     request.code ? SqlValue(std::int64_t{*request.code}) : SqlValue(),
                     request.fieldsDropped > 0 ? SqlValue(request.fieldsDropped) : SqlValue()},
                    &rows, reason) ||
                rows.size() != 1) {
                return false;
            }
            const std::int64_t id = ToInt(rows[0][0]);
            for (std::size_t i = 0; i < request.fields.size(); ++i) {
                const auto& [name, value] = request.fields[i];
                const std::string stored = IsSecretField(name) ? std::string(MaskedSecret) : value;
                const std::int64_t sent =
                    i < request.sentLengths.size() ? request.sentLengths[i] : std::int64_t{-1};
                if (!db.Run("INSERT INTO request_fields(request_id, position, name, value, "
                            "value_length) VALUES($1, $2, $3, $4, $5)",
                            {id, static_cast<std::int64_t>(i), SqlBytes{name}, SqlBytes{stored},
                             sent >= 0 ? SqlValue(sent) : SqlValue()},
                            nullptr, reason)) {
                    return false;
                }
            }
            ReportWriter writer(db, request.timeMs, reason);
            return std::visit(writer, report);
        },
        error);
    if (!ok)
        Fail(error, "cannot record the request: " + (error != nullptr ? *error : std::string()));
    return ok;
}

std::optional<std::int64_t> SqlStore::PruneRequests(std::int64_t beforeMs, std::int64_t limit,
                                                    std::string* error) {
    std::int64_t removed = 0;
    const bool ok = Transact(
        [&](SqlConnection& db, std::string* reason) {
            // Ids ascend in arrival order, so the oldest requests are the lowest ids and the
            // batch is bounded by the highest id among them.
            std::vector<SqlRow> rows;
            if (!db.Run("SELECT MAX(id), COUNT(*) FROM (SELECT id FROM requests WHERE time_ms < $1 "
                        "ORDER BY id LIMIT $2) AS oldest",
                        {beforeMs, limit}, &rows, reason)) {
                return false;
            }
            if (rows.size() != 1 || !rows[0][0])
                return true;
            const std::int64_t last = ToInt(rows[0][0]);
            removed = ToInt(rows[0][1]);
            return db.Run(
                       "DELETE FROM request_fields WHERE request_id IN (SELECT id FROM requests "
                       "WHERE id <= $1 AND time_ms < $2)",
                       {last, beforeMs}, nullptr, reason) &&
                   db.Run("DELETE FROM requests WHERE id <= $1 AND time_ms < $2", {last, beforeMs},
                          nullptr, reason);
        },
        error);
    if (!ok) {
        Fail(error, "cannot prune the raw log: " + (error != nullptr ? *error : std::string()));
        return std::nullopt;
    }
    return removed;
}

std::optional<std::vector<RecordedRequest>> SqlStore::ReadRequests(std::string* error) {
    std::vector<SqlRow> rows;
    // One statement reads one snapshot, so a request recorded meanwhile is whole or absent.
    if (!Read("SELECT r.id, r.time_ms, r.endpoint, r.status, r.secret_matched, r.code, "
              "f.name, f.value, f.value_length, r.fields_dropped FROM requests r LEFT JOIN "
              "request_fields f ON f.request_id = r.id ORDER BY r.id, f.position",
              {}, &rows, error)) {
        Fail(error, "cannot read requests: " + (error != nullptr ? *error : std::string()));
        return std::nullopt;
    }
    std::vector<RecordedRequest> requests;
    std::int64_t currentId = -1;
    for (const auto& row : rows) {
        const std::int64_t id = ToInt(row[0]);
        if (id != currentId || requests.empty()) {
            currentId = id;
            RecordedRequest request;
            request.timeMs = ToInt(row[1]);
            request.endpoint = row[2].value_or("");
            request.status = static_cast<int>(ToInt(row[3]));
            if (row[4])
                request.secretMatched = ToInt(row[4]) != 0;
            if (row[5])
                request.code = static_cast<int>(ToInt(row[5]));
            request.fieldsDropped = ToInt(row[9]);
            requests.push_back(std::move(request));
        }
        if (row[6]) {
            RecordedRequest& request = requests.back();
            request.fields.emplace_back(*row[6], row[7].value_or(""));
            if (row[8]) {
                request.sentLengths.resize(request.fields.size(), -1);
                request.sentLengths.back() = ToInt(row[8]);
            } else if (!request.sentLengths.empty()) {
                request.sentLengths.push_back(-1);
            }
        }
    }
    return requests;
}

std::optional<std::vector<StoredSessionEntry>> SqlStore::ReadSessionEntries(std::string* error) {
    std::vector<SqlRow> rows;
    if (!Read("SELECT player_id, entry_key, duration, impressions FROM session_entries "
              "ORDER BY id",
              {}, &rows, error)) {
        return std::nullopt;
    }
    std::vector<StoredSessionEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        entries.push_back(
            {ToInt(row[0]), {row[1].value_or(""), ToInt(row[2]), row[3].value_or("")}});
    }
    return entries;
}

std::optional<std::int64_t> SqlStore::CountRows(std::string_view table, std::string* error) {
    // The name goes into the statement's text, so only the schema's own names are taken.
    static constexpr std::array<std::string_view, 16> Tables = {
        "requests",         "request_fields",  "players",
        "devices",          "ab_assignments",  "session_entries",
        "confirmations",    "legacy_sessions", "progress_steps",
        "progress_reports", "payments",        "push_attributes",
        "ab_attributes",    "advertiser_ids",  "performance_reports",
        "schema_version"};
    if (std::find(Tables.begin(), Tables.end(), table) == Tables.end()) {
        Fail(error, "no table '" + std::string(table) + "' in the schema");
        return std::nullopt;
    }
    std::vector<SqlRow> rows;
    if (!Read("SELECT COUNT(*) FROM " + std::string(table), {}, &rows, error) || rows.size() != 1) {
        return std::nullopt;
    }
    return ToInt(rows[0][0]);
}

std::optional<std::vector<SqlRow>> SqlStore::Query(std::string_view sql,
                                                   const std::vector<SqlValue>& params,
                                                   std::string* error) {
    std::vector<SqlRow> rows;
    if (!Read(sql, params, &rows, error))
        return std::nullopt;
    return rows;
}

bool SqlStore::Execute(const std::vector<Statement>& statements, std::string* error) {
    return Transact(
        [&](SqlConnection& db, std::string* reason) {
            for (const Statement& statement : statements) {
                if (!db.Run(statement.sql, statement.params, nullptr, reason))
                    return false;
            }
            return true;
        },
        error);
}

}  // namespace tracker
