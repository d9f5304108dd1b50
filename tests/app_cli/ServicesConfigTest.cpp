#include "app/ServicesConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using app::Options;
using app::ServicesConfig;

std::string WriteTemp(const std::string& text) {
    std::string path = testing::TempDir() + "services-config-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(&text)) + ".json";
    std::ofstream(path) << text;
    return path;
}

TEST(ServicesConfigTest, CommandLineWinsOverTheFileAndTheFileOverTheEnvironment) {
    Options options;
    ServicesConfig config;
    std::string error;
    ASSERT_TRUE(
        ServicesConfig::Load(options, "7", "env-secret", "https://env/tracker", config, error))
        << error;
    EXPECT_EQ(config.gameId, 7);
    EXPECT_EQ(config.secretKey, "env-secret");
    EXPECT_EQ(config.trackerUrl, "https://env/tracker");

    options.configFile = WriteTemp(
        R"({"gameId": 42, "secretKey": "file-secret", "trackerUrl": "https://file/tracker"})");
    ASSERT_TRUE(
        ServicesConfig::Load(options, "7", "env-secret", "https://env/tracker", config, error))
        << error;
    EXPECT_EQ(config.gameId, 42);
    EXPECT_EQ(config.secretKey, "file-secret");
    EXPECT_EQ(config.trackerUrl, "https://file/tracker");

    options.trackerUrl = "https://cli/tracker";
    ASSERT_TRUE(
        ServicesConfig::Load(options, std::nullopt, std::nullopt, std::nullopt, config, error))
        << error;
    EXPECT_EQ(config.trackerUrl, "https://cli/tracker");
    std::remove(options.configFile.c_str());
}

TEST(ServicesConfigTest, BadSettingsAreRefusedWithoutEchoingTheSecret) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"gameId": "forty-two"})", "gameId: expected a whole number"},
        {R"({"gameId": 99999999999})", "gameId: expected a whole number"},
        {R"({"secretKey": 5})", "secretKey: expected a text"},
        {R"({"gameID": 1})", "gameID: unknown setting"},
        {R"(["not", "an", "object"])", "expected a JSON object"},
    };
    for (const auto& [text, message] : cases) {
        Options options;
        options.configFile = WriteTemp(text);
        ServicesConfig config;
        std::string error;
        EXPECT_FALSE(
            ServicesConfig::Load(options, std::nullopt, std::nullopt, std::nullopt, config, error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
        std::remove(options.configFile.c_str());
    }
    Options options;
    ServicesConfig config;
    std::string error;
    EXPECT_FALSE(ServicesConfig::Load(options, "x1", "s3cr3t", std::nullopt, config, error));
    EXPECT_EQ(error, "SLIMEFARM_GAME_ID is not a whole number");
}

}  // namespace
