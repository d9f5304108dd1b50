/*
 * Turns the server's settings text into a record and merges such a record into the one in use.
 * FromJson reads into a wire struct whose strings start at a marker, then Sent turns each
 * untouched marker into an absent value. CopyFrom relies on that absence to keep a previous string
 * where the server sent none. Numbers and switches have no marker, so for them an omitted key and
 * an explicit default look the same.
 */
#include "services/core/KesGmGameSettings.h"

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/utils/JsonUtility.h"

namespace KestrelGM {

namespace {

// The wire form of the record, field for field in the order of the server's object. The
// record utility has no absent string, so every string starts as a text that no JSON
// reading can produce (a lone 0xFF byte is never valid UTF-8, which the reader requires):
// a field still holding it after reading was not sent.
const std::string NotSent = "\xFF";

// The initial values matter as much as the fields: whatever the reader does not overwrite reaches
// the record as its default. A new string field has to start as NotSent, or an omitted key would
// pass for a sent empty text and erase the previous value in CopyFrom.
struct WireGameSettings {
    std::string adjustFirstOpenEvent = NotSent;
    std::string adjustFirstLevelCompletedEvent = NotSent;
    std::string adjustInterstitialAttemptEvent = NotSent;
    std::string adjustInterstitialShowEvent = NotSent;
    std::string adjustRewardedShowEvent = NotSent;
    std::string adjustPaymentInitEvent = NotSent;
    std::string adjustGiftEvent = NotSent;
    float minClientVersion = 0.0f;
    std::string appStoreId = NotSent;
    bool trackProgress = false;
    bool pushEnabled = false;
    bool liveTuneEnabled = false;
    bool subscriptionEnabled = false;
    bool leaderboardEnabled = false;
    bool legacyMarketingEnabled = false;

    // Hands the visitor each key with a reference to its member, which is how the reader fills the
    // struct. The quoted names are the protocol's keys, so renaming a member is harmless but
    // changing a text stops that field from being read. A field left out here stays at its
    // default.
    template <class V>
    void Fields(V& v) {
        v("adjustFirstOpenEvent", adjustFirstOpenEvent);
        v("adjustFirstLevelCompletedEvent", adjustFirstLevelCompletedEvent);
        v("adjustInterstitialAttemptEvent", adjustInterstitialAttemptEvent);
        v("adjustInterstitialShowEvent", adjustInterstitialShowEvent);
        v("adjustRewardedShowEvent", adjustRewardedShowEvent);
        v("adjustPaymentInitEvent", adjustPaymentInitEvent);
        v("adjustGiftEvent", adjustGiftEvent);
        v("minClientVersion", minClientVersion);
        v("appStoreId", appStoreId);
        v("trackProgress", trackProgress);
        v("pushEnabled", pushEnabled);
        v("liveTuneEnabled", liveTuneEnabled);
        v("subscriptionEnabled", subscriptionEnabled);
        v("leaderboardEnabled", leaderboardEnabled);
        v("legacyMarketingEnabled", legacyMarketingEnabled);
    }
};

// Only the exact marker becomes absent: "\xFF" gives std::nullopt, while "" stays a present, empty
// string. The text is moved out, so the wire field is spent afterwards.
std::optional<std::string> Sent(std::string&& value) {
    if (value == NotSent)
        return std::nullopt;
    return std::move(value);
}

// With "abc" in the target, an absent value leaves "abc", and a received "" replaces it with "".
void CopyIfSent(std::optional<std::string>& target, const std::optional<std::string>& received) {
    if (received.has_value())
        target = received;
}

}  // namespace

// The store id is present even when an empty text is passed. The three switches are neighbouring
// bools, so swapped arguments compile silently; their order here differs from that of the members.
KesGmGameSettings::KesGmGameSettings(std::string appStoreId, bool legacyMarketingEnabled,
                                     bool subscriptionEnabled, bool persistentProgressEnabled)
    : PersistentProgressEnabled(persistentProgressEnabled),
      _appStoreId(std::move(appStoreId)),
      _subscriptionEnabled(subscriptionEnabled),
      _legacyMarketingEnabled(legacyMarketingEnabled) {}

std::optional<KesGmGameSettings> KesGmGameSettings::FromJson(std::string_view text,
                                                             std::string* error) {
    WireGameSettings wire;
    // A failed read returns before a record is built, so the caller never gets a half-filled one.
    if (!KestrelUtils::JsonUtility::FromJsonOverwrite(text, wire, error))
        return std::nullopt;
    // PersistentProgressEnabled is not part of the wire struct and stays false in the returned
    // record.
    KesGmGameSettings settings;
    settings._adjustFirstOpenEvent = Sent(std::move(wire.adjustFirstOpenEvent));
    settings._adjustFirstLevelCompletedEvent = Sent(std::move(wire.adjustFirstLevelCompletedEvent));
    settings._adjustInterstitialAttemptEvent = Sent(std::move(wire.adjustInterstitialAttemptEvent));
    settings._adjustInterstitialShowEvent = Sent(std::move(wire.adjustInterstitialShowEvent));
    settings._adjustRewardedShowEvent = Sent(std::move(wire.adjustRewardedShowEvent));
    settings._adjustPaymentInitEvent = Sent(std::move(wire.adjustPaymentInitEvent));
    settings._adjustGiftEvent = Sent(std::move(wire.adjustGiftEvent));
    // An omitted minimum arrives as 0, the same as a sent 0; CopyFrom treats both as no minimum.
    settings._minClientVersion = wire.minClientVersion;
    settings._appStoreId = Sent(std::move(wire.appStoreId));
    settings._trackProgress = wire.trackProgress;
    settings._pushEnabled = wire.pushEnabled;
    settings._liveTuneEnabled = wire.liveTuneEnabled;
    settings._subscriptionEnabled = wire.subscriptionEnabled;
    settings._leaderboardEnabled = wire.leaderboardEnabled;
    settings._legacyMarketingEnabled = wire.legacyMarketingEnabled;
    return settings;
}

// Example: a record with store id "A", minimum 1.5 and push on receives an empty object's record.
// It keeps "A" and 1.5, but push goes off. The minimum is compared by absolute value, so a
// negative one would be taken over, while NaN fails the comparison and is ignored.
void KesGmGameSettings::CopyFrom(const KesGmGameSettings& received) {
    CopyIfSent(_adjustFirstOpenEvent, received._adjustFirstOpenEvent);
    CopyIfSent(_adjustFirstLevelCompletedEvent, received._adjustFirstLevelCompletedEvent);
    CopyIfSent(_adjustInterstitialAttemptEvent, received._adjustInterstitialAttemptEvent);
    CopyIfSent(_adjustInterstitialShowEvent, received._adjustInterstitialShowEvent);
    CopyIfSent(_adjustRewardedShowEvent, received._adjustRewardedShowEvent);
    CopyIfSent(_adjustPaymentInitEvent, received._adjustPaymentInitEvent);
    CopyIfSent(_adjustGiftEvent, received._adjustGiftEvent);
    CopyIfSent(_appStoreId, received._appStoreId);
    // A minimum of 0 means the server has none, so the previous minimum stays.
    if (std::fabs(received._minClientVersion) > std::numeric_limits<float>::denorm_min())
        _minClientVersion = received._minClientVersion;
    // The switches are always taken over: a switch the server omits is off.
    _trackProgress = received._trackProgress;
    _pushEnabled = received._pushEnabled;
    _liveTuneEnabled = received._liveTuneEnabled;
    _subscriptionEnabled = received._subscriptionEnabled;
    _leaderboardEnabled = received._leaderboardEnabled;
    // PersistentProgressEnabled has no line here because a record from FromJson has it false, and
    // copying it would switch off the host's setting at the first merge.
    _legacyMarketingEnabled = received._legacyMarketingEnabled;
}

}  // namespace KestrelGM
