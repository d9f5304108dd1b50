#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PlayerFilter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// What the players pay, per currency: ARPU (revenue over the active players) and ARPPU
// (revenue over the paying players) per day and over the range, revenue per A/B group and
// the day after install of each player's first purchase. Revenue is what payments with a
// price brought in; a payment the store gave no price for counts for neither revenue nor
// payers, and only a price above zero makes a payer. An active player had a session entry dated on
// the day by its own time (or sent an older client's session report that day).
class RevenueQueries {
public:
    using Json = nlohmann::ordered_json;
    // The first purchases are counted day by day up to here; later ones share the last row.
    static constexpr std::int64_t FirstPurchaseDays = 30;

    explicit RevenueQueries(TrackerStore& store) : _store(store) {}

    [[nodiscard]] std::optional<Json> Arpu(std::int64_t gameId, const DayRange& range,
                                           const PlayerFilter& filter, std::string* error);

    // A subquery of the payments that bring revenue (a refund's negative price takes some
    // back), one row per receipt, with `player_id`, `is_subscription`, `price`, `currency`
    // (upper-cased; empty when none), `received_ms` and `paying` (1 for a price above zero,
    // which alone makes a paying player).
    static std::string PricedPayments();

private:
    TrackerStore& _store;
};

}  // namespace tracker
