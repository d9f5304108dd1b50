#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/loadgen/SessionEntry.h"

namespace loadgen {

// The end of a run: every session entry that the tracker answered 200 for must be in its
// database exactly once.
struct EntryCheckResult {
    std::int64_t checked = 0;
    std::int64_t lost = 0;        // answered 200, not stored
    std::int64_t duplicated = 0;  // stored more than once (counted once per extra copy)
};

class EntryCheck {
public:
    [[nodiscard]] static std::optional<EntryCheckResult> Run(
        const std::string& db, const std::vector<SessionEntry>& accepted, std::string* error);
};

}  // namespace loadgen
