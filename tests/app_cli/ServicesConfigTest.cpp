#include "app/ServicesConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/support/LogCapture.h"

namespace {

using app::Options;
using app::ServicesConfig;

// The name comes from the address of the argument, so two texts alive at once get different files.
// An address can come back later; the file is then overwritten, which is harmless once the earlier
// case is done with it.
std::string WriteTemp(const std::string& text) {
    std::string path = testing::TempDir() + "services-config-" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(&text)) + ".json";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // path is handed out.
    std::ofstream(path) << text;
    return path;
}

TEST(ServicesConfigTest, CommandLineWinsOverTheFileAndTheFileOverTheEnvironment) {
    // No file and no command-line address yet, so all three values come from the environment
    // arguments.
    Options options;
    ServicesConfig config;
    std::string error;
    ASSERT_TRUE(
        ServicesConfig::Load(options, "7", "env-secret", "https://env/tracker", config, error))
        << error;
    EXPECT_EQ(config.gameId, 7);
    EXPECT_EQ(config.secretKey, "env-secret");
    EXPECT_EQ(config.trackerUrl, "https://env/tracker");

    // The file now sets the same three values, and each replaces the environment's: 42 wins over
    // 7.
    options.configFile = WriteTemp(
        R"({"gameId": 42, "secretKey": "file-secret", "trackerUrl": "https://file/tracker"})");
    ASSERT_TRUE(
        ServicesConfig::Load(options, "7", "env-secret", "https://env/tracker", config, error))
        << error;
    EXPECT_EQ(config.gameId, 42);
    EXPECT_EQ(config.secretKey, "file-secret");
    EXPECT_EQ(config.trackerUrl, "https://file/tracker");

    // The file is still named in the options and still gives an address, so this load shows the
    // command line winning over it.
    options.trackerUrl = "https://cli/tracker";
    ASSERT_TRUE(
        ServicesConfig::Load(options, std::nullopt, std::nullopt, std::nullopt, config, error))
        << error;
    EXPECT_EQ(config.trackerUrl, "https://cli/tracker");
    std::remove(options.configFile.c_str());
}

TEST(ServicesConfigTest, BadSettingsAreRefusedWithoutEchoingTheSecret) {
    // 99999999999 is a whole number but does not fit 32 bits, and it is refused instead of being
    // cut down. "gameID" differs from "gameId" only in case: an unknown name is an error, so a
    // misspelt setting cannot pass unnoticed. The last text is valid JSON of the wrong shape.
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
        // Looks for the message inside the error, which leaves room for the file's path in front
        // of it.
        EXPECT_NE(error.find(message), std::string::npos) << error;
        std::remove(options.configFile.c_str());
    }
    Options options;
    ServicesConfig config;
    std::string error;
    EXPECT_FALSE(ServicesConfig::Load(options, "x1", "s3cr3t", std::nullopt, config, error));
    // The whole message is compared, which also proves that the secret passed beside the bad id is
    // not in it.
    EXPECT_EQ(error, "SLIMEFARM_GAME_ID is not a whole number");
}

// The secret key goes out in every form: a tracker address that is not HTTPS is refused
// whichever source gives it, and the error names that source.
TEST(ServicesConfigTest, OnlyHttpsTrackerAddressesAreAccepted) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case urls[] = {
        {"http://127.0.0.1:8443/tracker", false},   {"ftp://127.0.0.1/tracker", false},
        {"127.0.0.1:8443/tracker", false},          {"https://", false},
        {" https://127.0.0.1/tracker", false},      {"https://127.0.0.1:8443/tracker", true},
        {"HTTPS://127.0.0.1:8443/tracker", true},   {"https://127.0.0.1:8443/tracker/", true},
        {"https://127.0.0.1:8443/tracker//", true}, {"https:///", false},
    };
    // What is kept is the base the endpoints are appended to, with a slash of their own.
    const auto base = [](std::string url) {
        while (url.ends_with('/'))
            url.pop_back();
        return url;
    };
    for (const Case& c : urls) {
        SCOPED_TRACE(c.url);
        ServicesConfig config;
        std::string error;
        EXPECT_EQ(ServicesConfig::Load(Options{}, std::nullopt, std::nullopt, c.url, config, error),
                  c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error, "SLIMEFARM_TRACKER_URL: only https:// tracker addresses are accepted");
        } else {
            EXPECT_EQ(config.trackerUrl, base(c.url));
        }

        Options fromFile;
        fromFile.configFile = WriteTemp(nlohmann::json{{"trackerUrl", c.url}}.dump());
        EXPECT_EQ(
            ServicesConfig::Load(fromFile, std::nullopt, std::nullopt, std::nullopt, config, error),
            c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error, fromFile.configFile +
                                 ": trackerUrl: only https:// tracker addresses are accepted");
        } else {
            EXPECT_EQ(config.trackerUrl, base(c.url));
        }
        std::remove(fromFile.configFile.c_str());

        Options fromCommandLine;
        fromCommandLine.trackerUrl = c.url;
        EXPECT_EQ(ServicesConfig::Load(fromCommandLine, std::nullopt, std::nullopt,
                                       "https://env/tracker", config, error),
                  c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error, "--tracker-url: only https:// tracker addresses are accepted");
        } else {
            EXPECT_EQ(config.trackerUrl, base(c.url));
        }
    }
    // An empty address keeps the built-in one, which is HTTPS.
    ServicesConfig config;
    std::string error;
    EXPECT_TRUE(ServicesConfig::Load(Options{}, std::nullopt, std::nullopt, "", config, error));
}

TEST(ServicesConfigTest, AConfigFileWithTheSecretThatOthersCanReadIsWarnedAbout) {
    struct Case {
        std::string text;
        std::filesystem::perms perms;
        bool warned;
    };
    using P = std::filesystem::perms;
    // Read permission for the group or for others is enough on its own to warn, but only if the
    // file holds the secret key. The last file is readable by everyone and gives no warning.
    const Case cases[] = {
        {R"({"secretKey": "s3cr3t"})", P::owner_read | P::owner_write | P::group_read, true},
        {R"({"secretKey": "s3cr3t"})", P::owner_read | P::others_read, true},
        {R"({"secretKey": "s3cr3t"})", P::owner_read | P::owner_write, false},
        {R"({"gameId": 42})", P::owner_read | P::group_read | P::others_read, false},
    };
    for (const Case& c : cases) {
        Options options;
        options.configFile = WriteTemp(c.text);
        // Replaces all permission bits, so the result does not depend on the mask the file was
        // created under.
        std::filesystem::permissions(options.configFile, c.perms);
        SCOPED_TRACE(c.text + " " + std::to_string(static_cast<int>(c.perms)));
        // Made anew for each case, after the file is ready, so that it holds what this load logs.
        tests::LogCapture log;
        ServicesConfig config;
        std::string error;
        ASSERT_TRUE(
            ServicesConfig::Load(options, std::nullopt, std::nullopt, std::nullopt, config, error))
            << error;
        // Counts entries of every kind: a load without a warning must log nothing at all.
        EXPECT_EQ(log.entries.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, options.configFile));
            EXPECT_FALSE(log.Contains(platform::LogChannel::Warning, "s3cr3t"));
        }
        std::remove(options.configFile.c_str());
    }
}

// Programs the game starts (the browser for a store page) inherit its environment.
TEST(ServicesConfigTest, TheSecretKeyLeavesTheEnvironmentOnceRead) {
    ASSERT_EQ(::setenv("SLIMEFARM_SECRET_KEY", "env-s3cr3t", 1), 0);
    ServicesConfig config;
    std::string error;
    ASSERT_TRUE(ServicesConfig::Load(Options{}, config, error)) << error;
    EXPECT_EQ(config.secretKey, "env-s3cr3t");
    // A null pointer means the variable is gone, not merely set to an empty text.
    EXPECT_EQ(std::getenv("SLIMEFARM_SECRET_KEY"), nullptr);
}

}  // namespace
