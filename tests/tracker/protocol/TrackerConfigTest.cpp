#include "tracker/protocol/TrackerConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <set>

#include "tracker/protocol/Handshake.h"

namespace tracker {
namespace {

TEST(TrackerConfig, ReadsTheExampleFileWithTheSecretFromTheEnvironment) {
    setenv("SLIMEFARM_TRACKER_SECRET", "from-the-environment", 1);
    std::string error;
    const auto config = TrackerConfig::Load(SLIMEFARM_TRACKER_CONFIG_EXAMPLE, &error);
    unsetenv("SLIMEFARM_TRACKER_SECRET");
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->games.size(), 1u);
    EXPECT_EQ(config->games[0].secretKey, "from-the-environment");
    EXPECT_EQ(config->games[0].sessionTimeoutMinutes, 30);
    // Only keys the client reads, so a publisher copying the example gets settings that work.
    const std::set<std::string> read = {
        "idfaAuthenticationOnInitialize", "idfaAuthorizationInterval",
        "idfaAuthorizationInitialThreshold", "idfaAuthorizationEnabled",
        "idfaAuthorizationWithCustomUi"};
    ASSERT_TRUE(config->games[0].remoteSettings);
    for (const auto& [key, value] : config->games[0].remoteSettings->items())
        EXPECT_TRUE(read.contains(key)) << key;
    for (const auto& test : config->games[0].abTests) {
        for (const auto& group : test.groups) {
            for (const auto& [key, value] : group.settings.items())
                EXPECT_TRUE(read.contains(key)) << key;
        }
    }
}

TEST(TrackerConfig, RejectsBadDocumentsNamingTheEntry) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"[]", "config: must be a JSON object"},
        {R"({"game": []})", "game: unknown member"},
        {R"({"games": [{"secretKey": "s"}]})", "games[0]: gameId is missing"},
        {R"({"games": [{"gameId": 0, "secretKey": "s"}]})", "games[0].gameId: must be an integer"},
        {R"({"games": [{"gameId": 1}]})", "games[0]: needs exactly one of secretKey"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "secretKeyEnv": "X"}]})",
         "games[0]: needs exactly one of secretKey"},
        {R"({"games": [{"gameId": 1, "secretKeyEnv": "SLIMEFARM_SURELY_UNSET_VARIABLE"}]})",
         "SLIMEFARM_SURELY_UNSET_VARIABLE is not set"},
        {R"({"games": [{"gameId": 1, "secretKey": "s"}, {"gameId": 1, "secretKey": "t"}]})",
         "games[1].gameId: repeats"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "gameSettings": {"trackProgres": true}}]})",
         "games[0].gameSettings.trackProgres: not a field"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "gameSettings": {"trackProgress": 1}}]})",
         "games[0].gameSettings.trackProgress: must be true or false"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "remoteSettings": "x"}]})",
         "games[0].remoteSettings: must be an object"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "abTests": [{"id": 1, "groups": []}]}]})",
         "games[0].abTests[0].groups: must be a non-empty array"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "abTests": [{"id": 1, "groups": [{"id": 0, "weight": 0}]}]}]})",
         "the weights must not all be 0"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "abTests": [{"id": 1, "groups": [{"id": 0, "weight": 1}, {"id": 0, "weight": 1}]}]}]})",
         "games[0].abTests[0].groups[1].id: repeats"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "quality": {"default": 11}}]})",
         "games[0].quality.default: must be an integer from 1 to 10"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "quality": {"byDeviceModel": {"P": "5"}}}]})",
         "games[0].quality.byDeviceModel.P: must be an integer from 1 to 10"},
        {R"({"games": [{"gameId": 1, "secretKey": "s", "sessionTimeoutMinutes": 0}]})",
         "games[0].sessionTimeoutMinutes: must be an integer from 1 to 1440"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(TrackerConfig::Parse(text, &error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(Handshake, GroupsFollowTheWeightsAndStayPutPerDevice) {
    // Each group is id, weight, settings. The weights 1, 3 and 0 add up to 4, so the expected
    // shares are 1/4, 3/4 and nothing.
    TrackerConfig::AbTest test{5, {{0, 1, {}}, {1, 3, {}}, {2, 0, {}}}};
    std::map<std::int32_t, int> counts;
    constexpr int Devices = 20000;
    for (int i = 0; i < Devices; ++i) {
        const std::string device = "device-" + std::to_string(i);
        const auto group = Handshake::PickGroup(test, 42, device);
        EXPECT_EQ(Handshake::PickGroup(test, 42, device), group);
        ++counts[group];
    }
    // If group 2 was never picked, operator[] adds it here with 0, which is the expected count.
    EXPECT_EQ(counts[2], 0);
    // A quarter and three quarters, within a few standard deviations (about 0.3 %).
    EXPECT_NEAR(counts[0] / double(Devices), 0.25, 0.015);
    // The tolerance of 0.015 is 300 of the 20000 devices, so 14700 to 15300 devices in this group
    // pass.
    EXPECT_NEAR(counts[1] / double(Devices), 0.75, 0.015);
}

}  // namespace
}  // namespace tracker
