/*
 * Runs the client against a local tracker process and checks that a test group's settings reach
 * the remote variables. The tracker gets Config at construction, Start runs the handshake, and the
 * variables update once the store has the set.
 */
#include <gtest/gtest.h>

#include "services/remote_settings/KesRemoteSettingsProvider.h"
#include "services/remote_settings/RemoteBool.h"
#include "services/remote_settings/RemoteInt.h"
#include "tests/services/progress_tracker/TrackerRun.h"

namespace tests {
namespace {

// Every device falls in the test's one weighted group, whose values replace two of the
// game's remote settings.
constexpr const char* Config = R"({"games": [{"gameId": 42,
    "secretKey": "tracker-test-secret-7d1e",
    "gameSettings": {"trackProgress": true},
    "remoteSettings": {"idfaAuthorizationInterval": 1, "idfaAuthorizationEnabled": true,
                       "idfaAuthorizationInitialThreshold": 2},
    "abTests": [{"id": 6, "groups": [
        {"id": 0, "weight": 0},
        {"id": 1, "weight": 1, "settings": {"idfaAuthorizationInterval": 7,
                                            "idfaAuthorizationEnabled": false}}]}],
    "quality": {"default": 4}}]})";

class GroupSettingsTrackerTest : public TrackerRun {
protected:
    GroupSettingsTrackerTest() : TrackerRun(Config) {}
};

TEST_F(GroupSettingsTrackerTest, TheRemoteVariablesSeeTheGroupsValues) {
    // The defaults differ from the expected values, 0 against 7, true against false and 0 against
    // 2, so a variable that never updated fails the test.
    KestrelGM::RemoteInt interval("idfaAuthorizationInterval", 0);
    KestrelGM::RemoteBool enabled("idfaAuthorizationEnabled", true);
    KestrelGM::RemoteInt threshold("idfaAuthorizationInitialThreshold", 0);
    Start();
    // Start waits only for the facade, so the arrival of the set is awaited separately.
    ASSERT_TRUE(
        RunUntil([] { return KesGm::RemoteSettings()->IsRemoteSettingsReceived(); }, 0.02f));
    EXPECT_EQ(static_cast<std::int32_t>(interval), 7);
    EXPECT_FALSE(static_cast<bool>(enabled));
    // A key the group leaves alone keeps the game's value.
    EXPECT_EQ(static_cast<std::int32_t>(threshold), 2);
    // Group 0 has weight 0 and gets no device, which leaves group 1 of test 6.
    EXPECT_EQ(KesGm::Config()->AbTestId, 6);
    EXPECT_EQ(KesGm::Config()->AbTestGroup, 1);
}

}  // namespace
}  // namespace tests
