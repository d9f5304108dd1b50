#include "tracker/dashboard/PlayerFilter.h"

#include <charconv>

namespace tracker {

namespace {

std::optional<std::string> Choice(const HttpPairs& query, const char* name) {
    for (const auto& [key, value] : query) {
        if (key == name && !value.empty() && value != "all")
            return value;
    }
    return std::nullopt;
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string Param(std::vector<SqlValue>& params, SqlValue value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
}

}  // namespace

std::optional<PlayerFilter> PlayerFilter::Parse(const HttpPairs& query, std::string* error) {
    PlayerFilter filter;
    filter.clientVersion = Choice(query, "version");
    filter.platform = Choice(query, "platform");
    if (const auto group = Choice(query, "group")) {
        const std::size_t colon = group->find(':');
        std::int64_t test = 0;
        std::int64_t id = 0;
        if (colon == std::string::npos ||
            !ParseInteger(std::string_view(*group).substr(0, colon), test) ||
            !ParseInteger(std::string_view(*group).substr(colon + 1), id)) {
            if (error != nullptr)
                *error = "'group' must be TEST:GROUP, two integers, or 'all'";
            return std::nullopt;
        }
        filter.group = std::pair{test, id};
    }
    return filter;
}

std::string PlayerFilter::Sql(const std::string& playerColumn,
                              std::vector<SqlValue>& params) const {
    std::string sql;
    if (clientVersion || platform) {
        sql += " AND EXISTS (SELECT 1 FROM devices fd WHERE fd.player_id = " + playerColumn;
        if (clientVersion)
            sql += " AND fd.client_version = " + Param(params, *clientVersion);
        if (platform)
            sql += " AND fd.platform = " + Param(params, *platform);
        sql += ")";
    }
    if (group) {
        sql += " AND EXISTS (SELECT 1 FROM ab_assignments fa WHERE fa.player_id = " + playerColumn +
               " AND fa.ab_test_id = " + Param(params, group->first) +
               " AND fa.ab_test_group = " + Param(params, group->second) + ")";
    }
    return sql;
}

nlohmann::ordered_json PlayerFilter::ToJson() const {
    using Json = nlohmann::ordered_json;
    return Json{
        {"version", clientVersion ? Json(*clientVersion) : Json()},
        {"platform", platform ? Json(*platform) : Json()},
        {"group", group ? Json(std::to_string(group->first) + ":" + std::to_string(group->second))
                        : Json()}};
}

}  // namespace tracker
