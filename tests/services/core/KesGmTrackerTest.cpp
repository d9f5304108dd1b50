/*
 * Walks a hand-written table of endpoints and compares what `WireOf` returns for each with the
 * expected path, chunked flag, timeout and body cap. An endpoint is checked only if it has a row
 * here, so a new one needs its own.
 */
#include "services/core/KesGmTracker.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using KestrelGM::KesGmTracker;
using Endpoint = KesGmTracker::Endpoint;

TEST(KesGmTrackerTest, EveryEndpointHasItsWireTimeOutAndTheAnswerCap) {
    struct Row {
        Endpoint endpoint;
        std::string path;
        // Three states matter here: `nullopt` means the option is left unset, which does not
        // compare equal to an explicit `false`.
        std::optional<bool> chunked;
        int timeoutSeconds;
    };
    // Read from the class, so these rows check which endpoints share the constant, not its value.
    const int fireOnce = KesGmTracker::FireOnceTimeoutSeconds;
    const Row rows[] = {
        {Endpoint::Initialize, "/initialize", false, 5},
        {Endpoint::InitializeRetry, "/initialize", false, 10},
        {Endpoint::UpdateSession, "/updateSession", std::nullopt, fireOnce},
        {Endpoint::UpdateSessionData, "/updateSessionData", std::nullopt, 10},
        {Endpoint::UpdateSessionDataSuccess, "/updateSessionDataSuccess", std::nullopt, 10},
        {Endpoint::UpdatePlayerProgress, "/updatePlayerProgress", false, 30},
        {Endpoint::Payment, "/payment", std::nullopt, fireOnce},
        {Endpoint::UpdatePlayerPushAttributes, "/updatePlayerPushAttributes", std::nullopt, 10},
        {Endpoint::UpdatePlayerAbTestAttributes, "/updatePlayerAbTestAttributes", std::nullopt, 10},
        {Endpoint::UpdatePlayerAdvertiserId, "/updatePlayerAdvertiserId", std::nullopt, 10},
        {Endpoint::Performance, "/performance", false, fireOnce},
    };
    for (const Row& row : rows) {
        // Both initialize rows print the same path in a failure; the expected timeout, 5 or 10,
        // tells them apart.
        SCOPED_TRACE(row.path);
        const KesGmTracker::Wire wire = KesGmTracker::WireOf(row.endpoint);
        EXPECT_EQ(wire.path, row.path);
        EXPECT_EQ(wire.options.chunked, row.chunked);
        EXPECT_EQ(wire.options.timeoutSeconds, row.timeoutSeconds);
        // One cap for every row: 1 shifted left by 20 is 1048576 bytes.
        EXPECT_EQ(wire.options.maxBodyBytes, std::size_t{1} << 20);
    }
}

}  // namespace
