#include "tracker/dashboard/FilteredStore.h"

#include <cctype>

namespace tracker {

namespace {

// The ways a statement names the players of the game in $1, and the player id of each.
struct Scope {
    std::string_view condition;
    std::string_view player;
    bool qualified;  // the condition begins with a table alias
};
constexpr Scope Scopes[] = {
    {"p.game_id = $1", "p.player_id", true},
    {"i.game_id = $1", "i.player_id", true},
    {"FROM players WHERE game_id = $1", "players.player_id", false},
};

}  // namespace

std::string FilteredStore::Scope(std::string_view sql, std::vector<SqlValue>& params) const {
    std::string scoped(sql);
    if (_filter.Empty())
        return scoped;
    const std::size_t bound = params.size();
    for (const auto& scope : Scopes) {
        // Every scope binds the same values, numbered after the statement's own.
        std::vector<SqlValue> values(params.begin(), params.begin() + bound);
        const std::string condition = _filter.Sql(std::string(scope.player), values);
        for (std::size_t at = scoped.find(scope.condition); at != std::string::npos;
             at = scoped.find(scope.condition, at + 1)) {
            // "p.game_id" but not "xp.game_id".
            if (scope.qualified && at > 0 &&
                (std::isalnum(static_cast<unsigned char>(scoped[at - 1])) || scoped[at - 1] == '_'))
                continue;
            const std::size_t end = at + scope.condition.size();
            // "$1" but not "$10".
            if (end < scoped.size() && std::isdigit(static_cast<unsigned char>(scoped[end])))
                continue;
            scoped.insert(end, condition);
            if (params.size() == bound)
                params.insert(params.end(), values.begin() + bound, values.end());
        }
    }
    return scoped;
}

std::optional<std::vector<SqlRow>> FilteredStore::Query(std::string_view sql,
                                                        const std::vector<SqlValue>& params,
                                                        std::string* error) {
    std::vector<SqlValue> all = params;
    const std::string scoped = Scope(sql, all);
    return _store.Query(scoped, all, error);
}

}  // namespace tracker
