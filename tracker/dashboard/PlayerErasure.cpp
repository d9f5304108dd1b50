#include "tracker/dashboard/PlayerErasure.h"

#include <charconv>

#include "tracker/dashboard/Cells.h"
#include "tracker/storage/PlayRollups.h"

namespace tracker {

namespace {

// Statements bind at most this many ids each, far below either database's limit.
constexpr std::size_t IdsPerStatement = 500;

}  // namespace

const std::vector<PlayerErasure::Table>& PlayerErasure::Tables() {
    static const std::vector<Table> tables = {
        {"devices",
         {"player_id", "platform", "device_model", "device_os", "lang", "client_version",
          "user_age", "advertiser_id", "ab_test_id", "ab_test_group", "settings_version",
          "quality_setting", "updated_ms"}},
        {"ab_assignments", {"player_id", "ab_test_id", "ab_test_group", "assigned_ms"}},
        {"session_entries",
         {"id", "player_id", "entry_key", "duration", "impressions", "dated_ms", "received_ms"}},
        {"progress_reports", {"player_id", "content_digest", "day", "received_ms"}},
        {"legacy_sessions",
         {"id", "player_id", "duration", "rewarded_watched", "interstitial_watched",
          "banner_watched", "received_ms"}},
        {"progress_steps",
         {"id", "player_id", "step_name", "step_count", "step_duration", "status", "received_ms"}},
        {"payments",
         {"id", "player_id", "is_subscription", "receipt", "price", "currency", "currency_code",
          "user_initiated", "resent", "received_ms"}},
        {"push_attributes", {"id", "player_id", "push_token", "received_ms"}},
        {"ab_attributes", {"id", "player_id", "ab_test_id", "ab_test_group", "received_ms"}},
        {"advertiser_ids", {"id", "player_id", "advertiser_id", "received_ms"}},
        {"players", {"player_id", "game_id", "device_id", "created_ms"}},
    };
    return tables;
}

std::optional<std::vector<std::int64_t>> PlayerErasure::RawRequests(std::int64_t gameId,
                                                                    std::int64_t playerId,
                                                                    std::string* error) {
    const auto device =
        _store.Query("SELECT device_id FROM players WHERE game_id = $1 AND player_id = $2",
                     {gameId, playerId}, error);
    if (!device)
        return std::nullopt;
    const std::string id = std::to_string(playerId);
    // A request of the player names its id; its handshakes name its device in the game; its
    // confirmations name its entries' keys, which begin with its id and "_".
    std::string sql =
        "SELECT DISTINCT f.request_id FROM request_fields f WHERE (f.name = $1 AND f.value = $2) "
        "OR (f.name = $3 AND SUBSTR(f.value, 1, " +
        std::to_string(id.size() + 1) + ") = $4)";
    std::vector<SqlValue> params = {SqlBytes{"playerId"}, SqlBytes{id}, SqlBytes{"keys"},
                                    SqlBytes{id + "_"}};
    if (!device->empty() && device->at(0)[0]) {
        sql +=
            " OR (f.name = $5 AND f.value = $6 AND EXISTS (SELECT 1 FROM request_fields g WHERE "
            "g.request_id = f.request_id AND g.name = $7 AND g.value = $8))";
        params.insert(params.end(), {SqlBytes{"deviceId"}, SqlBytes{*device->at(0)[0]},
                                     SqlBytes{"gameId"}, SqlBytes{std::to_string(gameId)}});
    }
    const auto rows = _store.Query(sql + " ORDER BY 1", params, error);
    if (!rows)
        return std::nullopt;
    std::vector<std::int64_t> ids;
    for (const auto& row : *rows)
        ids.push_back(CellInt(row[0]));
    return ids;
}

bool PlayerErasure::Erase(std::int64_t gameId, std::int64_t playerId, bool* found,
                          std::string* error) {
    *found = false;
    const auto player = _store.Query("SELECT 1 FROM players WHERE game_id = $1 AND player_id = $2",
                                     {gameId, playerId}, error);
    if (!player)
        return false;
    if (player->empty())
        return true;
    *found = true;
    const auto requests = RawRequests(gameId, playerId, error);
    if (!requests)
        return false;

    std::vector<TrackerStore::Statement> statements;
    for (std::size_t start = 0; start < requests->size(); start += IdsPerStatement) {
        std::string list;
        std::vector<SqlValue> ids;
        for (std::size_t i = start; i < requests->size() && i < start + IdsPerStatement; ++i) {
            ids.emplace_back((*requests)[i]);
            list += (list.empty() ? "$" : ", $") + std::to_string(ids.size());
        }
        statements.push_back(
            {"DELETE FROM request_fields WHERE request_id IN (" + list + ")", ids});
        statements.push_back({"DELETE FROM requests WHERE id IN (" + list + ")", ids});
    }
    const std::string id = std::to_string(playerId);
    statements.push_back({"DELETE FROM confirmations WHERE game_id = $1 AND SUBSTR(entry_key, 1, " +
                              std::to_string(id.size() + 1) + ") = $2",
                          {gameId, id + "_"}});
    // The rollups of play lose the player's part while its days and sessions are there to
    // say what that part was.
    for (const std::string& sql : PlayRollups::ForgetPlayer())
        statements.push_back({sql, {playerId, gameId}});
    for (const Table& table : Tables()) {
        statements.push_back(
            {"DELETE FROM " + std::string(table.name) + " WHERE player_id = $1", {playerId}});
    }
    return _store.Execute(statements, error);
}

}  // namespace tracker
