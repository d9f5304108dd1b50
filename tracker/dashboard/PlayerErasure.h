#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/storage/TrackerStore.h"

namespace tracker {

// Erases everything the tracker keeps of one player, as a player's right to erasure asks:
// the player and its device, its A/B groups, every report of it, the confirmations of its
// session entries and the raw log's requests that carried its player id, its device id or
// its entries' keys. All of it goes in one transaction, or nothing when the database fails.
class PlayerErasure {
public:
    struct Table {
        std::string_view name;
        std::vector<std::string_view> columns;
    };
    // The tables that hold a player_id, those that refer to `players` first.
    static const std::vector<Table>& Tables();

    explicit PlayerErasure(TrackerStore& store) : _store(store) {}

    // False (and a reason) when the database failed, and then nothing is erased. `found`
    // tells whether the game had the player at all.
    [[nodiscard]] bool Erase(std::int64_t gameId, std::int64_t playerId, bool* found,
                             std::string* error);

    // The ids of the raw log's requests that belong to the player.
    [[nodiscard]] std::optional<std::vector<std::int64_t>> RawRequests(std::int64_t gameId,
                                                                       std::int64_t playerId,
                                                                       std::string* error);

private:
    TrackerStore& _store;
};

}  // namespace tracker
