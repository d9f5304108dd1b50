#include "tracker/dashboard/PlayerQueries.h"

#include <algorithm>
#include <charconv>

#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/DashboardQueries.h"
#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PlaySessions.h"
#include "tracker/dashboard/PlayerErasure.h"

namespace tracker {

namespace {

using Json = PlayerQueries::Json;

Json Cell(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

Json Number(const std::optional<std::string>& text) {
    return text ? Json(CellInt(text)) : Json();
}

struct Event {
    std::int64_t timeMs = 0;
    Json value;
};

}  // namespace

std::optional<Json> PlayerQueries::Search(std::int64_t gameId, const std::string& text,
                                          std::string* error) {
    std::int64_t playerId = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), playerId);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        playerId = -1;
    // The prefix is compared as it stands (no pattern characters), alike on both databases.
    const auto rows = _store.Query(
        "SELECT player_id, device_id, created_ms FROM players WHERE game_id = $1 AND (player_id "
        "= $2 OR ($3 <> '' AND SUBSTR(device_id, 1, LENGTH(CAST($3 AS TEXT))) = CAST($3 AS "
        "TEXT))) ORDER BY player_id LIMIT " +
            std::to_string(MaxFound),
        {gameId, playerId, text}, error);
    if (!rows)
        return std::nullopt;
    Json found = Json::array();
    for (const auto& row : *rows) {
        found.push_back({{"playerId", CellInt(row[0])},
                         {"deviceId", Cell(row[1])},
                         {"installed", DayRange::TimeText(CellInt(row[2]))}});
    }
    return Json{{"game", gameId}, {"players", std::move(found)}};
}

std::optional<Json> PlayerQueries::Timeline(std::int64_t gameId, std::int64_t playerId,
                                            std::int64_t timeoutMs, std::string* error) {
    const std::vector<SqlValue> params = {gameId, playerId};
    const auto player = _store.Query(
        "SELECT p.device_id, p.created_ms, d.platform, d.device_model, d.client_version, "
        "d.quality_setting, d.updated_ms, d.device_os, d.lang FROM players p LEFT JOIN devices d "
        "ON d.player_id = "
        "p.player_id WHERE p.game_id = $1 AND p.player_id = $2",
        params, error);
    if (!player)
        return std::nullopt;
    if (player->empty())
        return Json();
    const std::string limit = " LIMIT " + std::to_string(MaxEvents);
    // The pieces of the player's play sessions, numbered by session: a piece more than the
    // timeout after the one before begins a new one.
    const std::string pieces =
        "SELECT s.dated_ms AS piece_end, (CASE WHEN s.duration > 86400 THEN 86400 WHEN s.duration "
        "< 0 THEN 0 "
        "ELSE s.duration END) AS seconds FROM session_entries s WHERE s.player_id = $1";
    const std::string marked =
        "SELECT piece_end, seconds, CASE WHEN LAG(piece_end) OVER (ORDER BY piece_end, seconds) "
        "IS NULL OR piece_end - seconds * 1000 - LAG(piece_end) OVER (ORDER BY piece_end, "
        "seconds) > " +
        std::to_string(timeoutMs) + " THEN 1 ELSE 0 END AS first FROM (" + pieces + ") AS p";
    const std::string numbered =
        "SELECT piece_end, seconds, SUM(first) OVER (ORDER BY piece_end, seconds ROWS UNBOUNDED "
        "PRECEDING) AS session FROM (" +
        marked + ") AS m";
    const auto sessions = _store.Query(
        "SELECT MIN(piece_end - seconds * 1000), MAX(piece_end), SUM(seconds), COUNT(*) FROM (" +
            numbered + ") AS n GROUP BY session ORDER BY 1 DESC" + limit,
        {playerId}, error);
    const std::string mine =
        " t JOIN players p ON p.player_id = t.player_id WHERE p.game_id = $1 AND t.player_id = $2";
    const auto legacy = _store.Query("SELECT t.received_ms, t.duration FROM legacy_sessions" +
                                         mine + " ORDER BY t.received_ms DESC" + limit,
                                     params, error);
    const auto steps = _store.Query(
        "SELECT t.received_ms, t.step_name, t.step_count, t.step_duration, t.status FROM "
        "progress_steps" +
            mine + " ORDER BY t.received_ms DESC, t.id DESC" + limit,
        params, error);
    const auto payments = _store.Query(
        "SELECT t.received_ms, t.is_subscription, t.price, t.currency, t.receipt FROM payments" +
            mine + " ORDER BY t.received_ms DESC, t.id DESC" + limit,
        params, error);
    const auto groups = _store.Query(
        "SELECT t.assigned_ms, t.ab_test_id, t.ab_test_group FROM ab_assignments" + mine, params,
        error);
    if (!sessions || !legacy || !steps || !payments || !groups)
        return std::nullopt;

    std::vector<Event> events;
    const auto& p = player->at(0);
    events.push_back({CellInt(p[1]),
                      {{"kind", "install"},
                       {"deviceId", Cell(p[0])},
                       {"platform", Cell(p[2])},
                       {"deviceModel", Cell(p[3])},
                       {"deviceOs", Cell(p[7])},
                       {"language", Cell(p[8])},
                       {"clientVersion", Cell(p[4])}}});
    if (p[5] && p[6]) {
        events.push_back({CellInt(p[6]), {{"kind", "quality"}, {"qualitySetting", Number(p[5])}}});
    }
    for (const auto& r : *sessions) {
        events.push_back({CellInt(r[0]),
                          {{"kind", "session"},
                           {"ended", DayRange::TimeText(CellInt(r[1]))},
                           {"seconds", CellInt(r[2])},
                           {"pieces", CellInt(r[3])}}});
    }
    for (const auto& r : *legacy)
        events.push_back(
            {CellInt(r[0]), {{"kind", "session"}, {"seconds", CellInt(r[1])}, {"pieces", 0}}});
    for (const auto& r : *steps) {
        events.push_back({CellInt(r[0]),
                          {{"kind", "progress"},
                           {"step", Cell(r[1])},
                           {"count", CellInt(r[2])},
                           {"seconds", CellInt(r[3])},
                           {"status", CellInt(r[4])}}});
    }
    for (const auto& r : *payments) {
        events.push_back({CellInt(r[0]),
                          {{"kind", "payment"},
                           {"subscription", CellInt(r[1]) != 0},
                           {"price", Cell(r[2])},
                           {"currency", Cell(r[3])},
                           {"receipt", DashboardQueries::MaskReceipt(r[4].value_or(""))}}});
    }
    for (const auto& r : *groups) {
        events.push_back(
            {CellInt(r[0]),
             {{"kind", "abGroup"}, {"abTestId", CellInt(r[1])}, {"abTestGroup", CellInt(r[2])}}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.timeMs > b.timeMs; });
    Json list = Json::array();
    for (std::size_t i = 0; i < events.size() && i < static_cast<std::size_t>(MaxEvents); ++i) {
        Json event = {{"time", DayRange::TimeText(events[i].timeMs)}};
        event.update(events[i].value);
        list.push_back(std::move(event));
    }
    Json result = Json::object();
    result["game"] = gameId;
    result["playerId"] = playerId;
    result["deviceId"] = Cell(p[0]);
    result["events"] = std::move(list);
    result["more"] = events.size() > static_cast<std::size_t>(MaxEvents);
    return result;
}

std::optional<Json> PlayerQueries::Export(std::int64_t gameId, std::int64_t playerId,
                                          std::string* error) {
    const auto player = _store.Query(
        "SELECT player_id, device_id, created_ms FROM players WHERE game_id = $1 AND player_id "
        "= $2",
        {gameId, playerId}, error);
    if (!player)
        return std::nullopt;
    if (player->empty())
        return Json();
    Json result = Json::object();
    result["game"] = gameId;
    result["playerId"] = playerId;
    for (const auto& table : PlayerErasure::Tables()) {
        std::vector<std::string> names;
        std::string columns;
        for (const auto& column : table.columns) {
            columns += (columns.empty() ? "" : ", ") + std::string(column);
            names.emplace_back(column);
        }
        const auto rows = _store.Query(
            "SELECT " + columns + " FROM " + std::string(table.name) + " WHERE player_id = $1",
            {playerId}, error);
        if (!rows)
            return std::nullopt;
        Json list = Json::array();
        for (const auto& row : *rows) {
            Json object = Json::object();
            for (std::size_t i = 0; i < names.size(); ++i) {
                object[names[i]] = names[i] == "receipt"
                                       ? Json(DashboardQueries::MaskReceipt(row[i].value_or("")))
                                       : Cell(row[i]);
            }
            list.push_back(std::move(object));
        }
        result[std::string(table.name)] = std::move(list);
    }
    std::string reason;
    const auto requests = PlayerErasure(_store).RawRequests(gameId, playerId, &reason);
    if (!requests) {
        if (error != nullptr)
            *error = reason;
        return std::nullopt;
    }
    result["rawRequests"] = requests->size();
    return result;
}

}  // namespace tracker
