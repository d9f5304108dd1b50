#include "app/ServicesConfig.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/utils/InvariantText.h"
#include "platform/Log.h"

namespace app {

namespace {

// Keeps an unset variable (nullopt) apart from one set to empty text. The value is copied, so it
// outlives a later unsetenv.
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

// The tracker is reached over HTTPS only: the secret key goes out in every form, and only
// a checked certificate makes the answers the tracker's own.
bool IsHttpsAddress(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    }
    return true;
}

// The endpoints are appended to the base as "/" and their name, so a base that ends in a
// slash ("https://host/tracker/") would make every path hold "//" and miss the tracker's
// endpoints for good. Trailing slashes are dropped wherever the address comes from.
std::string WithoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// The address itself stays out of the message: it may carry a user name and password.
std::string NotHttps(const std::string& setting) {
    return setting + ": only https:// tracker addresses are accepted";
}

// Whether others than the owner may read the file; it then holds the secret key for them
// too.
bool ReadableByOthers(const std::string& path) {
    struct stat info {};
    // Mode 0640 gives true through the group bit, 0600 gives false. A failed stat also gives
    // false, so no warning follows.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace

bool ServicesConfig::Load(const Options& options, ServicesConfig& out, std::string& error) {
    // Must be read before the unsetenv below; a second call in the same process finds no key
    // unless it is set again.
    const std::optional<std::string> secretKey = Env("SLIMEFARM_SECRET_KEY");
    // Once read, the secret leaves the environment, so no program the game starts (the
    // browser for a store page) inherits it.
    ::unsetenv("SLIMEFARM_SECRET_KEY");
    return Load(options, Env("SLIMEFARM_GAME_ID"), secretKey, Env("SLIMEFARM_TRACKER_URL"), out,
                error);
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
    if (envTrackerUrl) {
        const std::string url = WithoutTrailingSlashes(*envTrackerUrl);
        if (!envTrackerUrl->empty() && !IsHttpsAddress(url)) {
            error = NotHttps("SLIMEFARM_TRACKER_URL");
            return false;
        }
        config.trackerUrl = url;
    }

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
        if (json.contains("secretKey") && ReadableByOthers(options.configFile)) {
            platform::Log::Warning("the config file " + options.configFile +
                                   " holds the secret key and can be read by other users; "
                                   "make it readable by its owner only (chmod 600)");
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
                if (key == "secretKey") {
                    config.secretKey = value.get<std::string>();
                    continue;
                }
                const std::string url = WithoutTrailingSlashes(value.get<std::string>());
                if (!value.get<std::string>().empty() && !IsHttpsAddress(url)) {
                    error = NotHttps(options.configFile + ": trackerUrl");
                    return false;
                }
                config.trackerUrl = url;
            } else {
                error = options.configFile + ": " + key + ": unknown setting";
                return false;
            }
        }
    }
    if (!options.trackerUrl.empty()) {
        const std::string url = WithoutTrailingSlashes(options.trackerUrl);
        if (!IsHttpsAddress(url)) {
            error = NotHttps("--tracker-url");
            return false;
        }
        config.trackerUrl = url;
    }
    out = std::move(config);
    return true;
}

}  // namespace app
