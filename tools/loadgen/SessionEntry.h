#pragma once

#include <cstdint>
#include <string>

namespace loadgen {

// One queued session report as a client sends it inside "sessionData", and as the tracker
// must have stored it once it answered 200.
struct SessionEntry {
    std::int64_t playerId = 0;
    std::string key;
    std::int32_t duration = 0;
    std::string impressions = "{}";

    bool operator==(const SessionEntry&) const = default;
};

}  // namespace loadgen
