#include "app/ServicesConfig.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "foundation/utils/InvariantText.h"

namespace app {

namespace {

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool ParseGameId(const std::string& text, std::int32_t& out) {
    int value = 0;
    if (!KestrelUtils::InvariantText::TryParseInt(text, value))
        return false;
    out = value;
    return true;
}

}  // namespace

bool ServicesConfig::Load(const Options& options, ServicesConfig& out, std::string& error) {
    return Load(options, Env("SLIMEFARM_GAME_ID"), Env("SLIMEFARM_SECRET_KEY"),
                Env("SLIMEFARM_TRACKER_URL"), out, error);
}

bool ServicesConfig::Load(const Options& options, const std::optional<std::string>& envGameId,
                          const std::optional<std::string>& envSecretKey,
                          const std::optional<std::string>& envTrackerUrl, ServicesConfig& out,
                          std::string& error) {
    ServicesConfig config;
    if (envGameId && !envGameId->empty()) {
        std::int32_t id = 0;
        if (!ParseGameId(*envGameId, id)) {
            error = "SLIMEFARM_GAME_ID is not a whole number";
            return false;
        }
        config.gameId = id;
    }
    if (envSecretKey)
        config.secretKey = *envSecretKey;
    if (envTrackerUrl)
        config.trackerUrl = *envTrackerUrl;

    if (!options.configFile.empty()) {
        std::ifstream file(options.configFile, std::ios::binary);
        if (!file) {
            error = "cannot read the config file " + options.configFile;
            return false;
        }
        std::ostringstream text;
        text << file.rdbuf();
        const auto json = nlohmann::json::parse(text.str(), nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            error = options.configFile + ": expected a JSON object";
            return false;
        }
        for (const auto& [key, value] : json.items()) {
            if (key == "gameId") {
                if (!value.is_number_integer() ||
                    value.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                    value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
                    error = options.configFile + ": gameId: expected a whole number";
                    return false;
                }
                config.gameId = static_cast<std::int32_t>(value.get<std::int64_t>());
            } else if (key == "secretKey" || key == "trackerUrl") {
                if (!value.is_string()) {
                    error = options.configFile + ": " + key + ": expected a text";
                    return false;
                }
                (key == "secretKey" ? config.secretKey : config.trackerUrl) =
                    value.get<std::string>();
            } else {
                error = options.configFile + ": " + key + ": unknown setting";
                return false;
            }
        }
    }
    if (!options.trackerUrl.empty())
        config.trackerUrl = options.trackerUrl;
    out = std::move(config);
    return true;
}

}  // namespace app
