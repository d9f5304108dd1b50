#include "services/remote_settings/KesGmRemoteSettings.h"

#include <memory>
#include <optional>
#include <utility>

#include "engine/core/EngineContext.h"
#include "foundation/utils/InvariantText.h"
#include "foundation/utils/Json.h"
#include "platform/IPreferences.h"
#include "platform/Platform.h"

namespace KestrelGM {

namespace {

using KestrelUtils::InvariantText;

constexpr const char* NotReceivedText = "KesRemoteSettings did NOT received!";

// Reads a settings text; nothing unless it is a JSON object. `reason` tells why not.
std::optional<KesRemoteSettingsProvider::Value> ReadSettings(std::string_view text,
                                                             std::string& reason) {
    std::optional<KesRemoteSettingsProvider::Value> parsed =
        KestrelUtils::Json::Parse(text, &reason);
    if (!parsed)
        return std::nullopt;
    if (!parsed->is_object()) {
        reason = "the text is JSON, but not an object";
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

KesGmRemoteSettings::KesGmRemoteSettings() {
    // The subscriptions end with the store, and quietly when the facade's events went first.
    _initialized = KesGm::Initialized().SubscribeScoped(
        [this](const KesGm::Parameters& parameters, KesGmGameSettings& gameSettings) {
            KesGmOnInitialized(parameters, gameSettings);
        });
    _statusChanged = KesGm::StatusChanged().SubscribeScoped(
        [this](KesGm::InitializationStatus status) { KesGmOnStatusChanged(status); });
}

KesGmRemoteSettings::~KesGmRemoteSettings() = default;

void KesGmRemoteSettings::InstallFactory() {
    KesGm::SubObjectFactories& factories = KesGm::Factories();
    if (!factories.remoteSettings)
        factories.remoteSettings = [] { return std::make_shared<KesGmRemoteSettings>(); };
}

struct KesGmRemoteSettings::State {
    Value settings = Value::object();
};

KesGmRemoteSettings::Value& KesGmRemoteSettings::Settings() {
    return engine::ContextState<State>().settings;
}

void KesGmRemoteSettings::UnsubscribeFromFacade() {
    _initialized.Reset();
    _statusChanged.Reset();
}

void KesGmRemoteSettings::KesGmOnInitialized(const KesGm::Parameters& parameters,
                                             KesGmGameSettings& /*gameSettings*/) {
    UnsubscribeFromFacade();

    const auto entry = parameters.find(_remoteSettingsKey);
    if (entry == parameters.end()) {
        Log().Debug("Server did NOT return any RemoteSettings");
        // The handshake is over and nothing else will feed the store, yet everything that
        // waits for its readiness must be released: start from the saved copy.
        StartOffline();
        return;
    }

    // A set that cannot be read must not replace the last good one, neither in memory nor
    // on the device.
    std::string reason = "the entry is not a text";
    std::optional<Value> settings;
    if (entry->is_string())
        settings = ReadSettings(entry->get_ref<const std::string&>(), reason);
    if (!settings) {
        Log().Error("Server returned RemoteSettings that are not a JSON object (" + reason +
                    "); the saved RemoteSettings are used instead.");
        StartOffline();
        return;
    }

    Settings() = std::move(*settings);
    if (platform::IPreferences* prefs = platform::Platform::Current().preferences;
        prefs != nullptr) {
        prefs->SetString(_remoteSettingsKey, entry->get_ref<const std::string&>());
    }
    SetRemoteSettingsReceived(true);
}

void KesGmRemoteSettings::KesGmOnStatusChanged(KesGm::InitializationStatus status) {
    if (status != KesGm::InitializationStatus::WaitingToConnectInternet &&
        status != KesGm::InitializationStatus::Failed) {
        return;
    }
    // Only this handler goes: a later successful handshake still brings the server's set.
    _statusChanged.Reset();
    StartOffline();
}

void KesGmRemoteSettings::StartOffline() {
    const platform::IPreferences* prefs = platform::Platform::Current().preferences;
    if (prefs != nullptr && prefs->HasKey(_remoteSettingsKey)) {
        std::string reason;
        if (std::optional<Value> saved = ReadSettings(prefs->GetString(_remoteSettingsKey), reason);
            saved) {
            Settings() = std::move(*saved);
            SetRemoteSettingsReceived(true);
            return;
        }
        // The saved text stays where it is until a later successful handshake replaces it;
        // a copy is kept aside, as for every stored record that cannot be read.
        const std::string backupKey = std::string(_remoteSettingsKey) + "Unreadable";
        if (platform::IPreferences* writable = platform::Platform::Current().preferences;
            writable != nullptr) {
            writable->SetString(backupKey, prefs->GetString(_remoteSettingsKey));
        }
        Log().Error("The saved RemoteSettings are not a JSON object (" + reason +
                    ") and are not used; they are kept under \"" + backupKey + "\".");
    }
    SetRemoteSettingsReceived(false);
}

const KesRemoteSettingsProvider::Value* KesGmRemoteSettings::Find(std::string_view key) const {
    if (!IsRemoteSettingsReceived()) {
        Log().Error(NotReceivedText);
        return nullptr;
    }
    const Value& settings = Settings();
    const auto it = settings.find(key);
    return it == settings.end() ? nullptr : &*it;
}

bool KesGmRemoteSettings::HasKey(std::string_view key) const {
    return Find(key) != nullptr;
}

std::int32_t KesGmRemoteSettings::GetInt(std::string_view key, std::int32_t defaultValue) const {
    const Value* value = Find(key);
    int result = defaultValue;
    if (value != nullptr)
        InvariantText::TryParseInt(InvariantText::JsonValueText(*value), result);
    return result;
}

float KesGmRemoteSettings::GetFloat(std::string_view key, float defaultValue) const {
    const Value* value = Find(key);
    float result = defaultValue;
    if (value != nullptr)
        InvariantText::TryParseFloat(InvariantText::JsonValueText(*value), result);
    return result;
}

bool KesGmRemoteSettings::GetBool(std::string_view key, bool defaultValue) const {
    const Value* value = Find(key);
    bool result = defaultValue;
    if (value != nullptr)
        InvariantText::TryParseBool(InvariantText::JsonValueText(*value), result);
    return result;
}

std::string KesGmRemoteSettings::GetString(std::string_view key,
                                           std::string_view defaultValue) const {
    const Value* value = Find(key);
    if (value == nullptr || value->is_null())
        return std::string(defaultValue);
    return InvariantText::JsonValueText(*value);
}

KesRemoteSettingsProvider::Value KesGmRemoteSettings::GetObject(std::string_view key,
                                                                const Value& defaultValue) const {
    const Value* value = Find(key);
    if (value != nullptr && value->is_object())
        return *value;
    return defaultValue;
}

const KesRemoteSettingsProvider::Value* KesGmRemoteSettings::FindList(std::string_view key) const {
    const Value* value = Find(key);
    if (value == nullptr)
        return nullptr;
    if (!value->is_array()) {
        Log().Error("Incoming object is NOT list!!!!");
        return nullptr;
    }
    return value;
}

}  // namespace KestrelGM
