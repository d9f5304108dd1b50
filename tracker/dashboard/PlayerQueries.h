#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tracker/storage/TrackerStore.h"

namespace tracker {

// One player at a time, for the players page: finding a player by its id or the start of its
// device id, its timeline (install, play sessions, progress, payments, A/B group, quality),
// and everything stored of it as one JSON document, the copy a player may ask for. Receipts
// show only as their length and last four characters, as everywhere on the dashboard.
class PlayerQueries {
public:
    using Json = nlohmann::ordered_json;
    static constexpr int MaxFound = 100;
    // The newest events of a timeline; older ones are left out and counted.
    static constexpr int MaxEvents = 1000;

    explicit PlayerQueries(TrackerStore& store) : _store(store) {}

    // `players[]` of `playerId`, `deviceId`, `installed`: the player with that id and those
    // whose device id begins with `text`, at most MaxFound.
    [[nodiscard]] std::optional<Json> Search(std::int64_t gameId, const std::string& text,
                                             std::string* error);

    // `events[]`, newest first, of `time`, `kind` and what the event holds; a JSON null when
    // the game has no such player.
    [[nodiscard]] std::optional<Json> Timeline(std::int64_t gameId, std::int64_t playerId,
                                               std::int64_t timeoutMs, std::string* error);

    // Every row the tracker keeps of the player, table by table (the raw log counted, not
    // copied); a JSON null when the game has no such player.
    [[nodiscard]] std::optional<Json> Export(std::int64_t gameId, std::int64_t playerId,
                                             std::string* error);

private:
    TrackerStore& _store;
};

}  // namespace tracker
