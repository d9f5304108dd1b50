#include "tracker/protocol/Handshake.h"

#include <openssl/sha.h>

#include <array>
#include <limits>

#include "platform/HexText.h"
#include "platform/RepeatLimiter.h"
#include "tracker/protocol/FieldReader.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;

std::array<unsigned char, SHA256_DIGEST_LENGTH> Digest(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

// Short enough to read in a table, long enough that two settings texts never share one.
std::string Version(std::string_view text) {
    // Takes the first 8 of the 32 digest bytes, so an equal text gives an equal version.
    const auto digest = Digest(text);
    return platform::HexText(digest.data(), 8);
}

// A raw member of the answers file written over the answer is what the device got, so its
// row follows it: a 32-bit integer, or the text of one (which the client reads too), is
// recorded; anything else (null, other text, a fraction, a huge number) is recorded as no
// value.
void RecordRaw(const std::string& key, const Json& value, DeviceRecord& device) {
    std::optional<std::int64_t> whole;
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        whole = value.get<std::int64_t>();
    } else if (value.is_string()) {
        whole = FieldReader::ParseInt(value.get<std::string>());
    }
    std::optional<std::int32_t> number;
    if (whole && *whole >= std::numeric_limits<std::int32_t>::min() &&
        *whole <= std::numeric_limits<std::int32_t>::max())
        number = static_cast<std::int32_t>(*whole);
    if (key == "abTestId") {
        device.abTestId = number;
    } else if (key == "abTestGroup") {
        device.abTestGroup = number;
    } else if (key == "qualitySetting") {
        device.qualitySetting = number;
    } else if (key == "settings") {
        device.settingsVersion = value.is_string() ? Version(value.get<std::string>()) : "";
    }
}

}  // namespace

// Hashes game, test and device into a number and walks the groups until their weights cover it.
// The weights must add up to more than 0, or the remainder would divide by zero; the configuration
// reader refuses such a test.
std::int32_t Handshake::PickGroup(const TrackerConfig::AbTest& test, std::int64_t gameId,
                                  std::string_view deviceId) {
    std::int64_t total = 0;
    for (const auto& group : test.groups)
        total += group.weight;
    const auto digest = Digest(std::to_string(gameId) + ":" + std::to_string(test.id) + ":" +
                               std::string(deviceId));
    // Puts the first digest byte highest, so the number does not depend on the machine's byte
    // order.
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i)
        number = (number << 8) | digest[i];
    // The remainder's bias is below 2^-40 for any total the configuration allows.
    std::int64_t point = static_cast<std::int64_t>(number % static_cast<std::uint64_t>(total));
    // With weights 50, 30 and 20 and point 65, the first group fails (65 < 50), the point drops to
    // 15, and the second takes it (15 < 30). A group of weight 0 is passed over.
    for (const auto& group : test.groups) {
        if (point < group.weight)
            return group.id;
        point -= group.weight;
    }
    // Not reached while the weights are valid, since point starts below their sum.
    return test.groups.back().id;
}

Outcome Handshake::Answer(const TrackerConfig::Game& game, const Answers& answers,
                          const FormFields& fields, TrackerStore& store, std::int64_t nowMs) {
    FieldReader reader(fields);
    DeviceRecord device;
    const auto deviceId = reader.Text("deviceId");
    const auto text = [&](std::string_view name) { return reader.Text(name, false).value_or(""); };
    // Numbers the client sends as decimal text; a form with other text there is not the
    // client's.
    const auto number = [&](std::string_view name) -> std::string {
        const std::string* value = reader.Find(name);
        if (value == nullptr)
            return {};
        if (!FieldReader::ParseInt(*value))
            reader.Fail(name, "must be an integer");
        return *value;
    };
    device.platform = number("platform");
    number("environment");
    device.userAge = number("userAge");
    device.lang = text("lang");
    device.deviceModel = text("deviceModel");
    device.deviceOs = text("deviceOs");
    device.clientVersion = text("clientVersion");
    device.advertiserId = text("advertiserId");
    if (!deviceId || reader.Failed()) {
        platform::RepeatLimiter::Shared().Warning("initialize",
                                                  "initialize refused: " + reader.Error());
        return Outcome::Code(ReturnCode::Malformed);
    }

    std::string error;
    const auto playerId = store.PlayerIdFor(game.gameId, *deviceId, nowMs, &error);
    if (!playerId) {
        platform::RepeatLimiter::Shared().Error("player id", error);
        return Outcome::Code(ReturnCode::ServerError);
    }
    device.playerId = *playerId;

    const TrackerConfig::AbGroup* group = nullptr;
    if (!game.abTests.empty()) {
        const auto& test = game.abTests.front();
        const auto stored = store.AbGroupFor(
            *playerId, test.id, PickGroup(test, game.gameId, *deviceId), nowMs, &error);
        if (!stored) {
            platform::RepeatLimiter::Shared().Error("a/b group", error);
            return Outcome::Code(ReturnCode::ServerError);
        }
        device.abTestId = test.id;
        device.abTestGroup = *stored;
        for (const auto& candidate : test.groups) {
            if (candidate.id == *stored)
                group = &candidate;
        }
    }

    std::optional<Json> settings = game.remoteSettings;
    // A group may have been removed from the configuration since the player joined it; the
    // player then gets the game's own settings.
    if (group != nullptr && !group->settings.empty()) {
        if (!settings)
            settings = Json::object();
        for (const auto& [key, value] : group->settings.items())
            (*settings)[key] = value;
    }
    if (answers.settings)
        settings = answers.settings;

    const auto model = game.qualityByDeviceModel.find(device.deviceModel);
    if (model != game.qualityByDeviceModel.end()) {
        device.qualitySetting = model->second;
    } else {
        device.qualitySetting = game.defaultQuality;
    }
    // What the answers file puts in place of the real values is what the device was
    // answered, so that is what its row records.
    if (answers.abTestId)
        device.abTestId = static_cast<std::int32_t>(*answers.abTestId);
    if (answers.abTestGroup)
        device.abTestGroup = static_cast<std::int32_t>(*answers.abTestGroup);
    if (answers.qualitySetting)
        device.qualitySetting = static_cast<std::int32_t>(*answers.qualitySetting);

    Json answer = Json::object();
    answer["ServerReturnCode"] = ReturnCode::Success;
    answer["playerId"] = *playerId;
    if (device.abTestId)
        answer["abTestId"] = *device.abTestId;
    if (device.abTestGroup)
        answer["abTestGroup"] = *device.abTestGroup;
    // The client reads both settings objects from JSON text inside a string.
    answer["gameSettings"] = Outcome::ToText(answers.gameSettings.value_or(game.gameSettings));
    answer["serverTime"] = nowMs;
    if (settings) {
        const std::string settingsText = Outcome::ToText(*settings);
        answer["settings"] = settingsText;
        device.settingsVersion = Version(settingsText);
    }
    if (device.qualitySetting)
        answer["qualitySetting"] = *device.qualitySetting;
    for (const auto& [key, value] : answers.initializeAnswer.items()) {
        answer[key] = value;
        RecordRaw(key, value, device);
    }

    Outcome outcome;
    outcome.code = ReturnCode::Success;
    outcome.body = Outcome::ToText(answer);
    outcome.report = std::move(device);
    return outcome;
}

}  // namespace tracker
