/*
 * Serves the identity and persisted state of an install from the preferences store, with platform
 * facts and device utilities supplying the rest. The constructor settles the device id and the
 * first-session mark, then requests the advertising identifier; the answer comes back through
 * OnAdvertisingIdReceived, which stores it and raises an event. The persisted accessors keep no
 * copy of their own: they go through the typed helpers below to the store, so two config objects
 * over one store see the same values. Device id, model, system and language are fixed in memory at
 * construction.
 */
#include "services/core/KesGmConfig.h"

#include <utility>

#include "engine/core/EngineContext.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/DeviceUtility.h"
#include "foundation/utils/InvariantText.h"
#include "platform/IAdvertisingId.h"
#include "platform/IAppFacts.h"
#include "platform/IPreferences.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"

namespace KestrelGM {

namespace {

// These texts name data already saved on devices. Changing one orphans the stored value: a new
// DeviceIdKey would make the constructor fetch the device id again, and a new IsFirstTimeKey would
// make an old install count as a first session.
constexpr const char* DeviceIdKey = "gmDeviceId";
constexpr const char* IsFirstTimeKey = "gmIsFirstTime";
constexpr const char* InitialLaunchTimeKey = "gmInitialLaunchTime";
constexpr const char* LastActiveAtKey = "gmLastActiveAt";
constexpr const char* AdvertisingIdKey = "gmAdvertisingId";
constexpr const char* AdvertisingIdUpdatedKey = "gmAdvertisingIdUpdated";
constexpr const char* PushTokenKey = "gmPushToken";
constexpr const char* IsPushTokenSentKey = "gmIsPushTokenSent";
constexpr const char* IsAttributionUpdatedKey = "gmIsAttributionUpdated";

// The store may be missing in a process that has not installed one; reads then give the
// defaults and writes are dropped rather than crashing the game.
platform::IPreferences* Preferences() {
    // Looked up on each call rather than cached, so a store installed later is picked up by the
    // next read or write.
    return platform::Platform::Current().preferences;
}

const platform::IAppFacts* AppFacts() {
    return platform::Platform::Current().appFacts;
}

bool GetBool(const char* key) {
    const platform::IPreferences* prefs = Preferences();
    // Only a stored 1 is true; 0, an absent key and any other number read as false, which matches
    // the 1 and 0 that SetBool writes.
    return prefs != nullptr && prefs->GetInt(key, 0) == 1;
}

void SetBool(const char* key, bool value) {
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetInt(key, value ? 1 : 0);
}

// A text that may be absent: an absent key reads as no text at all.
std::optional<std::string> GetOptionalString(const char* key) {
    const platform::IPreferences* prefs = Preferences();
    if (prefs == nullptr || !prefs->HasKey(key))
        return std::nullopt;
    return prefs->GetString(key);
}

void SetOptionalString(const char* key, const std::optional<std::string>& value) {
    platform::IPreferences* prefs = Preferences();
    if (prefs == nullptr)
        return;
    // An empty text is still a value and is stored, so it reads back as present. Only std::nullopt
    // removes the key, which is what GetOptionalString tests for.
    if (value.has_value()) {
        prefs->SetString(key, *value);
    } else {
        prefs->DeleteKey(key);
    }
}

// Dates are stored as the day only ("05 December 2026"); a missing or unreadable text reads
// as now.
KestrelUtils::DateTime GetDate(const char* key) {
    KestrelUtils::DateTime date;
    const platform::IPreferences* prefs = Preferences();
    if (prefs != nullptr && prefs->HasKey(key) &&
        KestrelUtils::DateTime::TryParseInvariant(prefs->GetString(key), date)) {
        return date;
    }
    // A missing store, a missing key and an unparsable text all end here, so a caller cannot tell
    // "never stored" from "today".
    return KestrelUtils::Clock::UtcNow();
}

// The time of day is lost: 00:01 and 23:59 of one day store the same text. The format has to stay
// one that TryParseInvariant accepts, or GetDate would answer with the current time.
void SetDate(const char* key, KestrelUtils::DateTime value) {
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetString(key, value.ToLongDateEnGb());
}

}  // namespace

namespace {
// Belongs to the engine that runs the client, like every event of the client.
struct ConfigEvents {
    KesGmConfig::AdvertisingIdReceivedEvent advertisingIdReceived;
};
}  // namespace

// The event belongs to the engine context, not to a config object, so listeners can attach before
// a config is constructed.
KesGmConfig::AdvertisingIdReceivedEvent& KesGmConfig::AdvertisingIdReceived() {
    return engine::ContextState<ConfigEvents>().advertisingIdReceived;
}

KesGmConfig::KesGmConfig(std::int32_t gameId, std::string secretKey)
    : _log("KesGmConfig", KestrelLog::DebugLevels::Debug),
      _gameId(gameId),
      _secretKey(std::move(secretKey)),
      _self(std::make_shared<KesGmConfig*>(this)) {
    // The device id of an install never changes once stored, even if the platform's does.
    _deviceId = SavedDeviceId();
    // Empty stands for both "no store" and "nothing saved". Without a store the write below is
    // dropped, so each run asks the device for its id again.
    if (_deviceId.empty()) {
        _deviceId = KestrelUtils::DeviceUtility::GetDeviceUniqueId();
        SetSavedDeviceId(_deviceId);
    }

    const platform::IAppFacts* facts = AppFacts();
    _language = facts != nullptr ? facts->SystemLanguage() : std::string("Unknown");
    _deviceModel = KestrelUtils::DeviceUtility::GetDeviceModel();
    _deviceOs = KestrelUtils::DeviceUtility::GetDeviceOs();

    platform::IPreferences* prefs = Preferences();
    // The presence of the key is the mark; its value is not looked at. Without a store every
    // construction therefore counts as a first session.
    if (prefs != nullptr && prefs->HasKey(IsFirstTimeKey)) {
        _isFirstSession = false;
    } else {
        _isFirstSession = true;
        if (prefs != nullptr)
            prefs->SetInt(IsFirstTimeKey, 0);
        // Written only in the first session, so later launches keep the original date that UserAge
        // counts from.
        SetInitialLaunchTime(KestrelUtils::Clock::UtcNow());
    }

    if (platform::IAdvertisingId* advertising = platform::Platform::Current().advertisingId;
        advertising != nullptr) {
        // The callback holds a weak reference to a holder of the pointer, not a raw "this".
        // Destroying the config releases _self, after which lock() fails and a late answer does
        // nothing.
        std::weak_ptr<KesGmConfig*> self = _self;
        // Requested last, so that an answer delivered during this very call already finds the
        // other fields filled in.
        advertising->RequestAdvertisingId(
            [self](std::string id, bool trackingEnabled, std::string error) {
                if (auto alive = self.lock())
                    (*alive)->OnAdvertisingIdReceived(id, trackingEnabled, error);
            });
    }
}

KesGmConfig::~KesGmConfig() = default;

void KesGmConfig::OnAdvertisingIdReceived(const std::string& advertisingId, bool trackingEnabled,
                                          const std::string& /*error*/) {
    _log.Debug("Advertising Id Received. Id: " + advertisingId +
               ", TrackingEnabled: " + (trackingEnabled ? "True" : "False"));
    // Set before the identifier is examined, so an answer that is not kept still counts as
    // received, and listeners of the event already see it as true.
    IsAdvertisingIdReceived = true;
    // The all-zero identifier is what a device answers when the user does not allow
    // tracking; it identifies nobody, so it is not kept.
    if (advertisingId == ZeroAdvertisingId) {
        // Also deletes an identifier kept from an earlier run. Returning here skips the event, so
        // listeners hear nothing about an answer that was not kept.
        SetAdvertisingId(std::nullopt);
        return;
    }
    // Stored before the event is raised, so a listener can read the new value through
    // AdvertisingId().
    SetAdvertisingId(advertisingId);
    AdvertisingIdReceived().Raise();
}

std::int32_t KesGmConfig::PlatformId() const {
    const platform::IAppFacts* facts = AppFacts();
    // Without platform facts the runtime is taken as LinuxPlayer, which has no case below and so
    // gets the simulated platform.
    const platform::RuntimePlatform runtime =
        facts != nullptr ? facts->Platform() : platform::RuntimePlatform::LinuxPlayer;
    switch (runtime) {
        case platform::RuntimePlatform::IPhonePlayer:
            return 1;
        case platform::RuntimePlatform::Android:
            return 2;
        default:
            return KesGm::SimulatePlatform.Value();
    }
}

float KesGmConfig::ClientVersion() const {
    const platform::IAppFacts* facts = AppFacts();
    // The parse result is not checked; this 0 is also the answer when there are no platform facts.
    float version = 0.0f;
    if (facts != nullptr)
        KestrelUtils::InvariantText::TryParseFloat(facts->Version(), version);
    return version;
}

std::int32_t KesGmConfig::UserAge() const {
    const std::int64_t elapsed =
        KestrelUtils::Clock::UtcNow().Ticks() - InitialLaunchTime().Ticks();
    // Integer division drops the unfinished day: 2.9 days of ticks give 2. When no date can be
    // read, both times are practically now and the result is 0.
    return static_cast<std::int32_t>(elapsed / KestrelUtils::DateTime::TicksPerDay);
}

std::string KesGmConfig::SavedDeviceId() const {
    const platform::IPreferences* prefs = Preferences();
    return prefs != nullptr ? prefs->GetString(DeviceIdKey, "") : std::string();
}

// Writes the store only. DeviceId() of an existing object keeps its value; the next object
// constructed reads the new one.
void KesGmConfig::SetSavedDeviceId(std::string_view deviceId) {
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetString(DeviceIdKey, deviceId);
}

KestrelUtils::DateTime KesGmConfig::InitialLaunchTime() const {
    return GetDate(InitialLaunchTimeKey);
}

void KesGmConfig::SetInitialLaunchTime(KestrelUtils::DateTime value) {
    // Every caller passes a UTC time; only the day is stored.
    SetDate(InitialLaunchTimeKey, value);
}

// Reads as now until a date has been stored, so a new install looks active today.
KestrelUtils::DateTime KesGmConfig::LastActiveAt() const {
    return GetDate(LastActiveAtKey);
}

void KesGmConfig::SetLastActiveAt(KestrelUtils::DateTime value) {
    SetDate(LastActiveAtKey, value);
}

std::optional<std::string> KesGmConfig::AdvertisingId() const {
    return GetOptionalString(AdvertisingIdKey);
}

// Touches only the identifier's key. The flag behind IsAdvertisingIdUpdated is stored separately
// and keeps its value when the identifier changes.
void KesGmConfig::SetAdvertisingId(const std::optional<std::string>& advertisingId) {
    SetOptionalString(AdvertisingIdKey, advertisingId);
}

bool KesGmConfig::IsAdvertisingIdUpdated() const {
    return GetBool(AdvertisingIdUpdatedKey);
}

void KesGmConfig::SetIsAdvertisingIdUpdated(bool value) {
    SetBool(AdvertisingIdUpdatedKey, value);
}

std::optional<std::string> KesGmConfig::PushToken() const {
    return GetOptionalString(PushTokenKey);
}

// Storing a different token does not clear IsPushTokenSent, which has its own key; the two have to
// be kept in step by the caller.
void KesGmConfig::SetPushToken(const std::optional<std::string>& pushToken) {
    SetOptionalString(PushTokenKey, pushToken);
}

bool KesGmConfig::IsPushTokenSent() const {
    return GetBool(IsPushTokenSentKey);
}

void KesGmConfig::SetIsPushTokenSent(bool value) {
    SetBool(IsPushTokenSentKey, value);
}

bool KesGmConfig::IsAttributionUpdated() const {
    return GetBool(IsAttributionUpdatedKey);
}

void KesGmConfig::SetIsAttributionUpdated(bool value) {
    SetBool(IsAttributionUpdatedKey, value);
}

}  // namespace KestrelGM
