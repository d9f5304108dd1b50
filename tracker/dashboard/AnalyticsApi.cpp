#include "tracker/dashboard/AnalyticsApi.h"

#include <algorithm>
#include <charconv>

#include "platform/Log.h"
#include "tracker/dashboard/HttpArguments.h"
#include "tracker/dashboard/PlayerErasure.h"
#include "tracker/dashboard/ReportExport.h"
#include "tracker/protocol/FormBody.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;

DashboardResponse JsonAnswer(int status, const Json& value) {
    DashboardResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

DashboardResponse JsonError(int status, const std::string& message) {
    return JsonAnswer(status, Json{{"error", message}});
}

DashboardResponse Failed(const std::string& error) {
    platform::Log::Error("dashboard: " + error);
    return JsonError(500, "the database failed; see the tracker's log");
}

DashboardResponse Answer(const std::optional<Json>& value, const std::string& error) {
    return value ? JsonAnswer(200, *value) : Failed(error);
}

void Attachment(DashboardResponse& response, const std::string& file) {
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file + "\"");
}

}  // namespace

AnalyticsApi::AnalyticsApi(TrackerStore& store)
    : _store(store),
      _retention(store),
      _abTests(store),
      _revenue(store),
      _realtime(store),
      _players(store) {}

std::optional<DashboardResponse> AnalyticsApi::Get(std::string_view name,
                                                   const DashboardRequest& request,
                                                   std::int64_t gameId, std::int64_t nowMs,
                                                   std::int64_t timeoutMs) {
    static constexpr std::string_view Names[] = {"filters",  "retention",     "abstats",
                                                 "arpu",     "realtime",      "search",
                                                 "timeline", "player-export", "export"};
    if (std::find(std::begin(Names), std::end(Names), name) == std::end(Names))
        return std::nullopt;
    if (name == "filters")
        return Filters(gameId);
    std::string error;
    if (name == "search")
        return Answer(_players.Search(gameId, HttpArgument(request.query, "q"), &error), error);
    if (name == "player-export" || name == "export")
        return JsonError(405, "an export is a POST with a confirmation");
    if (name == "timeline") {
        const auto id = HttpInteger(HttpArgument(request.query, "id"));
        if (!id)
            return JsonError(400, "'id' must be a player id");
        const auto value = _players.Timeline(gameId, *id, timeoutMs, &error);
        if (value && value->is_null())
            return JsonError(404, "the game has no player " + std::to_string(*id));
        return Answer(value, error);
    }

    const auto filter = PlayerFilter::Parse(request.query, &error);
    if (!filter)
        return JsonError(400, error);
    if (name == "realtime")
        return Answer(_realtime.LastHour(gameId, nowMs, *filter, &error), error);
    const std::int64_t today = nowMs / DayRange::DayMs;
    const auto range = DayRange::Parse(HttpArgument(request.query, "from"),
                                       HttpArgument(request.query, "to"), today, &error);
    if (!range)
        return JsonError(400, error);
    if (name == "retention")
        return Answer(_retention.Retention(gameId, *range, today, *filter, timeoutMs, &error),
                      error);
    if (name == "abstats")
        return Answer(_abTests.Decide(gameId, *range, today, *filter, timeoutMs, &error), error);
    return Answer(_revenue.Arpu(gameId, *range, *filter, &error), error);
}

DashboardResponse AnalyticsApi::Export(const HttpPairs& arguments, std::int64_t gameId,
                                       std::int64_t nowMs) {
    std::string error;
    const auto filter = PlayerFilter::Parse(arguments, &error);
    if (!filter)
        return JsonError(400, error);
    const auto range =
        DayRange::Parse(HttpArgument(arguments, "from"), HttpArgument(arguments, "to"),
                        nowMs / DayRange::DayMs, &error);
    if (!range)
        return JsonError(400, error);
    const std::string table = HttpArgument(arguments, "table");
    const std::string format = HttpArgument(arguments, "format");
    if (format != "csv" && format != "jsonl")
        return JsonError(400, "'format' must be csv or jsonl");
    const auto csv = format == "csv";
    auto stream =
        ReportExport::Stream(_store, table, gameId, *range, *filter,
                             csv ? ReportExport::Format::Csv : ReportExport::Format::JsonLines);
    if (!stream)
        return JsonError(400, "'table' must be one of the exported tables");
    DashboardResponse response;
    response.contentType = csv ? "text/csv; charset=utf-8" : "application/x-ndjson";
    response.stream = std::move(stream);
    Attachment(response, table + "-" + DayRange::DateText(range->first) + "-" +
                             DayRange::DateText(range->last) + (csv ? ".csv" : ".jsonl"));
    return response;
}

std::optional<DashboardResponse> AnalyticsApi::Post(std::string_view name,
                                                    const DashboardRequest& request,
                                                    std::int64_t gameId, std::int64_t nowMs) {
    if (name != "erase-player" && name != "player-export" && name != "export")
        return std::nullopt;
    // The form's fields, then the address's arguments.
    HttpPairs arguments = FormBody::Parse(request.body);
    arguments.insert(arguments.end(), request.query.begin(), request.query.end());
    const std::string confirm = HttpArgument(arguments, "confirm");
    // The stored reports hold players' device and advertising ids: they leave the tracker
    // only when asked for twice.
    if (name == "export") {
        if (confirm != "yes")
            return JsonError(400, "'confirm' must be yes");
        return Export(arguments, gameId, nowMs);
    }
    const std::string id = HttpArgument(arguments, "id");
    const auto playerId = HttpInteger(id);
    if (!playerId)
        return JsonError(400, "'id' must be a player id");
    // A player's data leaves or goes only when its id is typed a second time.
    if (confirm != id)
        return JsonError(400, "'confirm' must repeat the player id");
    std::string error;
    if (name == "player-export") {
        const auto value = _players.Export(gameId, *playerId, &error);
        if (value && value->is_null())
            return JsonError(404, "the game has no player " + id);
        DashboardResponse response = Answer(value, error);
        if (value)
            Attachment(response, "player-" + id + ".json");
        return response;
    }
    bool found = false;
    if (!PlayerErasure(_store).Erase(gameId, *playerId, &found, &error))
        return Failed(error);
    if (!found)
        return JsonError(404, "the game has no player " + id);
    platform::Log::Info("dashboard: erased player " + id + " of game " + std::to_string(gameId));
    return JsonAnswer(200, Json{{"game", gameId}, {"playerId", *playerId}, {"erased", true}});
}

std::optional<DashboardResponse> AnalyticsApi::Filters(std::int64_t gameId) {
    std::string error;
    const std::string players =
        " FROM devices d JOIN players p ON p.player_id = d.player_id "
        "WHERE p.game_id = $1 ";
    const auto versions = _store.Query(
        "SELECT DISTINCT d.client_version" + players + "ORDER BY 1 LIMIT 200", {gameId}, &error);
    const auto platforms = _store.Query(
        "SELECT DISTINCT d.platform" + players + "ORDER BY 1 LIMIT 200", {gameId}, &error);
    const auto groups = _store.Query(
        "SELECT DISTINCT a.ab_test_id, a.ab_test_group FROM ab_assignments a JOIN players p ON "
        "p.player_id = a.player_id WHERE p.game_id = $1 ORDER BY 1, 2 LIMIT 200",
        {gameId}, &error);
    if (!versions || !platforms || !groups)
        return Failed(error);
    Json result = {{"game", gameId}};
    Json list = Json::array();
    for (const auto& row : *versions)
        list.push_back(row[0].value_or(""));
    result["versions"] = std::move(list);
    list = Json::array();
    for (const auto& row : *platforms)
        list.push_back(row[0].value_or(""));
    result["platforms"] = std::move(list);
    list = Json::array();
    for (const auto& row : *groups)
        list.push_back(row[0].value_or("") + ":" + row[1].value_or(""));
    result["groups"] = std::move(list);
    result["exportTables"] = ReportExport::Tables();
    return JsonAnswer(200, result);
}

}  // namespace tracker
