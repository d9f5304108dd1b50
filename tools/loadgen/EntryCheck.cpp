/*
 * Counts the stored rows by their four identifying values, then looks up each accepted entry among
 * them; stored rows that match no accepted entry affect no figure.
 */
#include "tools/loadgen/EntryCheck.h"

#include <map>
#include <tuple>

#include "tracker/storage/TrackerStore.h"

namespace loadgen {

std::optional<EntryCheckResult> EntryCheck::Run(const std::string& db,
                                                const std::vector<SessionEntry>& accepted,
                                                std::string* error) {
    auto store = tracker::TrackerStore::Open(db, true, 1, error);
    // An unreadable store gives std::nullopt, so the caller can tell a failed check from one that
    // found nothing wrong.
    if (!store)
        return std::nullopt;
    const auto stored = store->ReadSessionEntries(error);
    if (!stored)
        return std::nullopt;

    using Identity = std::tuple<std::int64_t, std::string, std::int64_t, std::string>;
    std::map<Identity, std::int64_t> copies;
    for (const auto& row : *stored)
        ++copies[{row.playerId, row.entry.key, row.entry.duration, row.entry.impressions}];

    EntryCheckResult result;
    for (const auto& entry : accepted) {
        ++result.checked;
        const auto found =
            copies.find({entry.playerId, entry.key, entry.duration, entry.impressions});
        if (found == copies.end()) {
            ++result.lost;
        } else if (found->second > 1) {
            // With three copies stored, the first look-up adds 2; the same entry sent again then
            // finds 1 and adds nothing.
            result.duplicated += found->second - 1;
            found->second = 1;  // count each extra copy once, however often it was sent
        }
    }
    return result;
}

}  // namespace loadgen
