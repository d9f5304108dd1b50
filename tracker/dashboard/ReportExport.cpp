#include "tracker/dashboard/ReportExport.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "tracker/dashboard/Cells.h"
#include "tracker/dashboard/CsvExport.h"
#include "tracker/dashboard/DashboardQueries.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;

struct Source {
    std::string_view name;
    // Selected columns: the first is the key the pages follow. A column's header is its
    // name without the table's alias (Header).
    std::vector<std::string_view> columns;
    // FROM and the game's WHERE with $1 the game, $2 and $3 the range.
    std::string from;
    // The player id column the filter applies to; empty where rows have no player.
    std::string player;
};

std::string_view Header(std::string_view column) {
    return column.substr(column.find('.') + 1);
}

std::string PlayerTable(std::string_view table) {
    return "FROM " + std::string(table) +
           " t JOIN players p ON p.player_id = t.player_id WHERE p.game_id = $1 AND "
           "t.received_ms >= $2 AND t.received_ms < $3";
}

const std::vector<Source>& Sources() {
    static const std::vector<Source> sources = {
        {"players",
         {"t.player_id", "t.device_id", "t.created_ms", "d.platform", "d.device_model",
          "d.device_os", "d.lang", "d.client_version", "d.ab_test_id", "d.ab_test_group",
          "d.quality_setting"},
         "FROM players t LEFT JOIN devices d ON d.player_id = t.player_id WHERE t.game_id = $1 "
         "AND t.created_ms >= $2 AND t.created_ms < $3",
         "t.player_id"},
        {"session_entries",
         {"t.id", "t.player_id", "t.entry_key", "t.duration", "t.impressions", "t.dated_ms",
          "t.received_ms"},
         PlayerTable("session_entries"),
         "t.player_id"},
        {"legacy_sessions",
         {"t.id", "t.player_id", "t.duration", "t.rewarded_watched", "t.interstitial_watched",
          "t.banner_watched", "t.received_ms"},
         PlayerTable("legacy_sessions"),
         "t.player_id"},
        {"progress_steps",
         {"t.id", "t.player_id", "t.step_name", "t.step_count", "t.step_duration", "t.status",
          "t.received_ms"},
         PlayerTable("progress_steps"),
         "t.player_id"},
        {"payments",
         {"t.id", "t.player_id", "t.is_subscription", "t.receipt", "t.price", "t.currency",
          "t.user_initiated", "t.received_ms"},
         PlayerTable("payments"),
         "t.player_id"},
        {"push_attributes",
         {"t.id", "t.player_id", "t.push_token", "t.received_ms"},
         PlayerTable("push_attributes"),
         "t.player_id"},
        {"ab_attributes",
         {"t.id", "t.player_id", "t.ab_test_id", "t.ab_test_group", "t.received_ms"},
         PlayerTable("ab_attributes"),
         "t.player_id"},
        {"advertiser_ids",
         {"t.id", "t.player_id", "t.advertiser_id", "t.received_ms"},
         PlayerTable("advertiser_ids"),
         "t.player_id"},
        {"performance_reports",
         {"t.id", "t.device_model", "t.device_os", "t.quality_setting", "t.initial_fps",
          "t.final_fps", "t.received_ms"},
         "FROM performance_reports t WHERE t.game_id = $1 AND t.received_ms >= $2 AND "
         "t.received_ms < $3",
         ""},
        // The raw log names its game only in its fields.
        {"requests",
         {"t.id", "t.time_ms", "t.endpoint", "t.status", "t.code", "t.secret_matched"},
         "FROM requests t WHERE EXISTS (SELECT 1 FROM request_fields g WHERE g.request_id = t.id "
         "AND g.name = $4 AND g.value = $1) AND t.time_ms >= $2 AND t.time_ms < $3",
         ""},
    };
    return sources;
}

// The export's state between pieces: where the last page ended.
class Cursor {
public:
    Cursor(TrackerStore& store, const Source& source, std::vector<SqlValue> params,
           std::string where, ReportExport::Format format)
        : _store(store),
          _source(source),
          _params(std::move(params)),
          _where(std::move(where)),
          _format(format) {}

    std::string Next() {
        if (_done)
            return {};
        std::string out;
        if (!_started) {
            _started = true;
            if (_format == ReportExport::Format::Csv) {
                std::vector<std::optional<std::string>> header;
                for (const auto column : _source.columns)
                    header.emplace_back(std::string(Header(column)));
                if (_source.name == "requests")
                    header.emplace_back("fields");
                out += CsvExport::Line(header);
            }
        }
        std::string columns;
        for (const auto column : _source.columns)
            columns += (columns.empty() ? "" : ", ") + std::string(column);
        std::vector<SqlValue> params = _params;
        params.emplace_back(_last);
        const std::string sql = "SELECT " + columns + " " + _source.from + _where + " AND " +
                                std::string(_source.columns.front()) + " > $" +
                                std::to_string(params.size()) + " ORDER BY " +
                                std::string(_source.columns.front()) + " LIMIT " +
                                std::to_string(ReportExport::PageRows);
        std::string error;
        const auto rows = _store.Query(sql, params, &error);
        if (!rows)
            return Fail(out, error);
        if (rows->empty()) {
            _done = true;
            return out;
        }
        std::vector<std::vector<std::pair<std::string, std::string>>> fields;
        if (_source.name == "requests" && !Fields(*rows, fields, &error))
            return Fail(out, error);
        for (std::size_t r = 0; r < rows->size(); ++r)
            out += Row((*rows)[r], _source.name == "requests" ? &fields[r] : nullptr);
        _last = CellInt(rows->back()[0]);
        return out;
    }

private:
    std::string Fail(std::string out, const std::string& error) {
        platform::Log::Error("dashboard: export of " + std::string(_source.name) + ": " + error);
        _done = true;
        const std::string message = "the database failed; this export is incomplete";
        if (_format == ReportExport::Format::Csv)
            return out + CsvExport::Line({"# " + message});
        return out + Json{{"error", message}}.dump() + "\n";
    }

    // The fields of a page of the raw log, in the order sent.
    bool Fields(const std::vector<SqlRow>& rows,
                std::vector<std::vector<std::pair<std::string, std::string>>>& fields,
                std::string* error) {
        fields.assign(rows.size(), {});
        const auto found = _store.Query(
            "SELECT request_id, name, value FROM request_fields WHERE request_id >= $1 AND "
            "request_id <= $2 ORDER BY request_id, position",
            {CellInt(rows.front()[0]), CellInt(rows.back()[0])}, error);
        if (!found)
            return false;
        std::size_t at = 0;
        for (const auto& field : *found) {
            const std::int64_t id = CellInt(field[0]);
            while (at < rows.size() && CellInt(rows[at][0]) < id)
                ++at;
            if (at < rows.size() && CellInt(rows[at][0]) == id)
                fields[at].emplace_back(field[1].value_or(""), field[2].value_or(""));
        }
        return true;
    }

    std::string Row(const SqlRow& row,
                    const std::vector<std::pair<std::string, std::string>>* fields) const {
        SqlRow values = row;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (Header(_source.columns[i]) == "receipt" && values[i])
                values[i] = DashboardQueries::MaskReceipt(*values[i]);
        }
        if (fields != nullptr && _format == ReportExport::Format::JsonLines) {
            RecordedRequest request;
            request.timeMs = CellInt(values[1]);
            request.endpoint = values[2].value_or("");
            request.status = static_cast<int>(CellInt(values[3]));
            if (values[4])
                request.code = static_cast<int>(CellInt(values[4]));
            if (values[5])
                request.secretMatched = CellInt(values[5]) != 0;
            request.fields = *fields;
            return TrackerStore::ToJsonLine(request) + "\n";
        }
        if (_format == ReportExport::Format::Csv) {
            if (fields != nullptr) {
                Json pairs = Json::array();
                for (const auto& [name, value] : *fields)
                    pairs.push_back({name, value});
                values.emplace_back(pairs.dump(-1, ' ', false, Json::error_handler_t::replace));
            }
            return CsvExport::Line(values);
        }
        Json object = Json::object();
        for (std::size_t i = 0; i < values.size(); ++i)
            object[std::string(Header(_source.columns[i]))] = values[i] ? Json(*values[i]) : Json();
        return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    }

    TrackerStore& _store;
    const Source& _source;
    std::vector<SqlValue> _params;
    std::string _where;
    ReportExport::Format _format;
    bool _started = false;
    bool _done = false;
    std::int64_t _last = -1;
};

}  // namespace

const std::vector<std::string_view>& ReportExport::Tables() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        for (const Source& source : Sources())
            list.push_back(source.name);
        return list;
    }();
    return names;
}

ReportExport::Producer ReportExport::Stream(TrackerStore& store, std::string_view table,
                                            std::int64_t gameId, const DayRange& range,
                                            const PlayerFilter& filter, Format format) {
    const Source* source = nullptr;
    for (const Source& candidate : Sources()) {
        if (candidate.name == table)
            source = &candidate;
    }
    if (source == nullptr)
        return nullptr;
    std::vector<SqlValue> params;
    std::string where;
    if (source->name == "requests") {
        // The raw log keeps the fields' bytes as sent.
        params = {SqlBytes{std::to_string(gameId)}, range.StartMs(), range.EndMs(),
                  SqlBytes{"gameId"}};
    } else {
        params = {gameId, range.StartMs(), range.EndMs()};
        if (!source->player.empty())
            where = filter.Sql(source->player, params);
    }
    auto cursor =
        std::make_shared<Cursor>(store, *source, std::move(params), std::move(where), format);
    return [cursor] { return cursor->Next(); };
}

}  // namespace tracker
