#include "tracker/protocol/TrackerConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "foundation/utils/Json.h"
#include "tracker/protocol/JsonPathReader.h"
#include "tracker/protocol/TextFile.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;

// The game settings record's fields and what each must be (JSON kinds).
enum class Kind { Text, Number, Flag };
// The map is built on the first call and shared by later ones. Reader::GameSettings refuses a key
// that is not listed here, so a new settings field must be added with its kind.
const std::map<std::string, Kind, std::less<>>& GameSettingFields() {
    static const std::map<std::string, Kind, std::less<>> fields = {
        {"adjustFirstOpenEvent", Kind::Text},
        {"adjustFirstLevelCompletedEvent", Kind::Text},
        {"adjustInterstitialAttemptEvent", Kind::Text},
        {"adjustInterstitialShowEvent", Kind::Text},
        {"adjustRewardedShowEvent", Kind::Text},
        {"adjustPaymentInitEvent", Kind::Text},
        {"adjustGiftEvent", Kind::Text},
        {"minClientVersion", Kind::Number},
        {"appStoreId", Kind::Text},
        {"trackProgress", Kind::Flag},
        {"pushEnabled", Kind::Flag},
        {"liveTuneEnabled", Kind::Flag},
        {"subscriptionEnabled", Kind::Flag},
        {"leaderboardEnabled", Kind::Flag},
        {"legacyMarketingEnabled", Kind::Flag},
    };
    return fields;
}

class Reader : public JsonPathReader {
public:
    using JsonPathReader::JsonPathReader;

    // Both ends of the range are allowed. The kind is tested before the value is read, and out
    // keeps its old value on failure.
    bool Int(const Json& value, const std::string& where, std::int64_t low, std::int64_t high,
             std::int64_t& out) {
        if (!IsInt64(value) || value.get<std::int64_t>() < low || value.get<std::int64_t>() > high)
            return Fail(where, "must be an integer from " + std::to_string(low) + " to " +
                                   std::to_string(high));
        out = value.get<std::int64_t>();
        return true;
    }

    // Reads into 64 bits first; with the upper limit at the 32-bit maximum and low itself 32 bits
    // wide, the cast cannot change the value.
    bool Int32(const Json& value, const std::string& where, std::int32_t low, std::int32_t& out) {
        std::int64_t wide = 0;
        if (!Int(value, where, low, std::numeric_limits<std::int32_t>::max(), wide))
            return false;
        out = static_cast<std::int32_t>(wide);
        return true;
    }

    // The one place that sets the quality range, 1 to 10, for the default and the per-model
    // settings alike.
    bool Quality(const Json& value, const std::string& where, std::int32_t& out) {
        std::int64_t wide = 0;
        if (!Int(value, where, 1, 10, wide))
            return false;
        out = static_cast<std::int32_t>(wide);
        return true;
    }

    // Fields may be left out, and an empty object passes. The object is copied after its last
    // member has been checked, so a refusal leaves out as it was.
    bool GameSettings(const Json& value, const std::string& where, Json& out) {
        if (!value.is_object())
            return Fail(where, "must be an object");
        for (const auto& [key, member] : value.items()) {
            const auto field = GameSettingFields().find(key);
            if (field == GameSettingFields().end())
                return Fail(where + "." + key, "not a field of the game settings record");
            // A number may have a fraction here, unlike the ids and weights, which must be
            // integers.
            const bool ok = field->second == Kind::Text     ? member.is_string()
                            : field->second == Kind::Number ? member.is_number()
                                                            : member.is_boolean();
            if (!ok) {
                return Fail(where + "." + key, field->second == Kind::Text ? "must be text"
                                               : field->second == Kind::Number
                                                   ? "must be a number"
                                                   : "must be true or false");
            }
        }
        out = value;
        return true;
    }

    // Takes the key from the file or from an environment variable named there. The variable is
    // read while the configuration is parsed, so a later change to it has no effect on a
    // configuration already loaded.
    bool Secret(const Json& game, const std::string& where, std::string& out) {
        const auto inFile = game.find("secretKey");
        const auto fromEnv = game.find("secretKeyEnv");
        // The two sides are equal when both members are missing or both are present, and either
        // case is refused.
        if ((inFile == game.end()) == (fromEnv == game.end()))
            return Fail(where, "needs exactly one of secretKey and secretKeyEnv");
        if (inFile != game.end()) {
            if (!inFile->is_string() || inFile->get<std::string>().empty())
                return Fail(where + ".secretKey", "must be non-empty text");
            out = inFile->get<std::string>();
            return true;
        }
        if (!fromEnv->is_string() || fromEnv->get<std::string>().empty())
            return Fail(where + ".secretKeyEnv", "must name an environment variable");
        const char* value = std::getenv(fromEnv->get<std::string>().c_str());
        // The null test must come first, as getenv gives null for a variable that is not set. One
        // set to nothing is refused too, so the key cannot be empty.
        if (value == nullptr || *value == '\0') {
            return Fail(
                where + ".secretKeyEnv",
                "the environment variable " + fromEnv->get<std::string>() + " is not set or empty");
        }
        out = value;
        return true;
    }

    // Reads one A/B test with its groups. The groups are appended to test, so the caller passes a
    // fresh one.
    bool Test(const Json& value, const std::string& where, TrackerConfig::AbTest& test) {
        if (!value.is_object())
            return Fail(where, "must be an object with id and groups");
        for (const auto& [key, member] : value.items()) {
            if (key != "id" && key != "groups")
                return Fail(where + "." + key, "unknown member");
        }
        // A present but wrong id already has its reason from Int32, so false is returned as it is;
        // a missing id needs a reason of its own.
        if (!value.contains("id") || !Int32(value["id"], where + ".id", 0, test.id))
            return value.contains("id") ? false : Fail(where, "id is missing");
        const auto groups = value.find("groups");
        if (groups == value.end() || !groups->is_array() || groups->empty())
            return Fail(where + ".groups", "must be a non-empty array");
        // Group ids must differ within a test, because the store keeps a player's group by id and
        // Handshake finds the settings by it.
        std::set<std::int32_t> ids;
        std::int64_t total = 0;
        for (std::size_t i = 0; i < groups->size(); ++i) {
            const std::string at = where + ".groups[" + std::to_string(i) + "]";
            const Json& group = (*groups)[i];
            if (!group.is_object())
                return Fail(at, "must be an object with id, weight and settings");
            TrackerConfig::AbGroup parsed;
            for (const auto& [key, member] : group.items()) {
                bool ok = true;
                if (key == "id") {
                    ok = Int32(member, at + ".id", 0, parsed.id);
                } else if (key == "weight") {
                    // A weight of 0 is allowed: PickGroup then gives the group to no new device,
                    // but players stored in it still get its settings.
                    ok = Int(member, at + ".weight", 0, 1'000'000, parsed.weight);
                } else if (key == "settings") {
                    ok = member.is_object() ? true : Fail(at + ".settings", "must be an object");
                    parsed.settings = member;
                } else {
                    ok = Fail(at + "." + key, "unknown member");
                }
                if (!ok)
                    return false;
            }
            // Settings may be left out. This test comes before the one for repeated ids, so a
            // group without an id is reported as such.
            if (!group.contains("id") || !group.contains("weight"))
                return Fail(at, "needs id and weight");
            if (!ids.insert(parsed.id).second)
                return Fail(at + ".id", "repeats the id of another group");
            total += parsed.weight;
            test.groups.push_back(std::move(parsed));
        }
        // PickGroup takes a remainder by this sum, so a total of 0 would make it divide by zero.
        if (total <= 0)
            return Fail(where + ".groups", "the weights must not all be 0");
        return true;
    }

    // Both members are optional. Without a default, a model that is not listed gets no quality
    // setting from the configuration.
    bool QualityRules(const Json& value, const std::string& where, TrackerConfig::Game& game) {
        if (!value.is_object())
            return Fail(where, "must be an object with default and/or byDeviceModel");
        for (const auto& [key, member] : value.items()) {
            if (key == "default") {
                std::int32_t quality = 0;
                if (!Quality(member, where + ".default", quality))
                    return false;
                game.defaultQuality = quality;
            } else if (key == "byDeviceModel") {
                if (!member.is_object())
                    return Fail(where + ".byDeviceModel", "must map device models to settings");
                for (const auto& [model, setting] : member.items()) {
                    std::int32_t quality = 0;
                    if (!Quality(setting, where + ".byDeviceModel." + model, quality))
                        return false;
                    // The name is kept as written, and Handshake looks it up by exact match.
                    game.qualityByDeviceModel[model] = quality;
                }
            } else {
                return Fail(where + "." + key, "unknown member");
            }
        }
        return true;
    }

    bool Game(const Json& value, const std::string& where, TrackerConfig::Game& game) {
        if (!value.is_object())
            return Fail(where, "must be an object");
        static const std::set<std::string, std::less<>> known = {
            "gameId",         "secretKey", "secretKeyEnv", "gameSettings",
            "remoteSettings", "abTests",   "quality",      "sessionTimeoutMinutes"};
        for (const auto& [key, member] : value.items()) {
            if (!known.contains(key))
                return Fail(where + "." + key, "unknown member");
        }
        if (!value.contains("gameId"))
            return Fail(where, "gameId is missing");
        // The client sends its game id as a 32-bit integer; 0 is the unset value it refuses.
        if (!Int(value["gameId"], where + ".gameId", 1, std::numeric_limits<std::int32_t>::max(),
                 game.gameId)) {
            return false;
        }
        if (!Secret(value, where, game.secretKey))
            return false;
        if (value.contains("gameSettings") &&
            !GameSettings(value["gameSettings"], where + ".gameSettings", game.gameSettings)) {
            return false;
        }
        if (value.contains("remoteSettings")) {
            if (!value["remoteSettings"].is_object())
                return Fail(where + ".remoteSettings", "must be an object");
            game.remoteSettings = value["remoteSettings"];
        }
        if (value.contains("abTests")) {
            const Json& tests = value["abTests"];
            if (!tests.is_array())
                return Fail(where + ".abTests", "must be an array");
            std::set<std::int32_t> ids;
            for (std::size_t i = 0; i < tests.size(); ++i) {
                TrackerConfig::AbTest test;
                const std::string at = where + ".abTests[" + std::to_string(i) + "]";
                if (!Test(tests[i], at, test))
                    return false;
                if (!ids.insert(test.id).second)
                    return Fail(at + ".id", "repeats the id of another test");
                game.abTests.push_back(std::move(test));
            }
        }
        if (value.contains("quality") && !QualityRules(value["quality"], where + ".quality", game))
            return false;
        // Play sessions are joined from pieces found up to a day around a page's days.
        if (value.contains("sessionTimeoutMinutes") &&
            !Int(value["sessionTimeoutMinutes"], where + ".sessionTimeoutMinutes", 1, 1440,
                 game.sessionTimeoutMinutes)) {
            return false;
        }
        return true;
    }
};

}  // namespace

// Compares as text, so "7" finds game 7 while "07" or "7 " finds nothing, and no number has to be
// parsed. Ids are unique after Parse, so the first match is the sole one. The pointer leads into
// games and holds while that list is unchanged.
const TrackerConfig::Game* TrackerConfig::FindGame(std::string_view gameIdText) const {
    for (const auto& game : games) {
        if (std::to_string(game.gameId) == gameIdText)
            return &game;
    }
    return nullptr;
}

// Gives a complete configuration or none. Both root members are optional, so "{}" is accepted and
// has no games.
std::optional<TrackerConfig> TrackerConfig::Parse(std::string_view text, std::string* error) {
    Reader reader(error);
    const auto root = reader.ParseObject(text, "config");
    if (!root)
        return std::nullopt;
    TrackerConfig config;
    for (const auto& [key, value] : root->items()) {
        if (key == "dashboardPasswordHash") {
            // An empty text is refused, so leaving the member out is the way to have no hash.
            if (!value.is_string() || value.get<std::string>().empty()) {
                reader.Fail(key, "must be a non-empty text");
                return std::nullopt;
            }
            config.dashboardPasswordHash = value.get<std::string>();
            continue;
        }
        if (key != "games") {
            reader.Fail(key, "unknown member");
            return std::nullopt;
        }
        if (!value.is_array()) {
            reader.Fail(key, "must be an array");
            return std::nullopt;
        }
        // Game ids must differ across the whole list, since FindGame stops at its first match.
        std::set<std::int64_t> ids;
        for (std::size_t i = 0; i < value.size(); ++i) {
            Game game;
            const std::string at = "games[" + std::to_string(i) + "]";
            // The reader has already stored the path and the reason, so nothing is added here.
            if (!reader.Game(value[i], at, game))
                return std::nullopt;
            if (!ids.insert(game.gameId).second) {
                reader.Fail(at + ".gameId", "repeats the id of another game");
                return std::nullopt;
            }
            config.games.push_back(std::move(game));
        }
    }
    return config;
}

std::optional<TrackerConfig> TrackerConfig::Load(const std::string& path, std::string* error) {
    // A read failure already names the path and goes to the caller unchanged.
    const auto text = TextFile::Read(path, "configuration file", error);
    if (!text)
        return std::nullopt;
    // Collects the reason apart from error, so the file's path can be put before it:
    // "configuration file 'x.json': games[0]: gameId is missing".
    std::string reason;
    auto config = Parse(*text, &reason);
    if (!config && error != nullptr)
        *error = "configuration file '" + path + "': " + reason;
    return config;
}

}  // namespace tracker
