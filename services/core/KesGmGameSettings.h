#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KestrelGM {

// The client's game settings: the switches and values the publisher sets per game on the
// server. The host builds the first record from its editor-side settings; the handshake
// overwrites it in place from the server's "gameSettings" object (CopyFrom).
//
// A string that the server did not send is absent (std::nullopt), which is how CopyFrom
// tells "not sent" from "sent empty".
class KesGmGameSettings {
public:
    // Every string absent, the minimum version 0, every switch off.
    KesGmGameSettings() = default;
    KesGmGameSettings(std::string appStoreId, bool legacyMarketingEnabled, bool subscriptionEnabled,
                      bool persistentProgressEnabled);

    // Reads a "gameSettings" object text by field name; a key the text lacks (or one whose
    // value does not fit the field) leaves that field at the default of the constructor
    // above. Nothing for text that is not a JSON object; `error` then tells why.
    [[nodiscard]] static std::optional<KesGmGameSettings> FromJson(std::string_view text,
                                                                   std::string* error = nullptr);

    // Overwrites this record from a received one: strings only when they were sent, the
    // minimum version only when it is not zero, the feature switches always, and
    // PersistentProgressEnabled never.
    void CopyFrom(const KesGmGameSettings& received);

    const std::optional<std::string>& AdjustFirstOpenEventToken() const {
        return _adjustFirstOpenEvent;
    }
    const std::optional<std::string>& AdjustFirstLevelCompletedEvent() const {
        return _adjustFirstLevelCompletedEvent;
    }
    const std::optional<std::string>& AdjustInterstitialAttemptEvent() const {
        return _adjustInterstitialAttemptEvent;
    }
    const std::optional<std::string>& AdjustInterstitialShowEvent() const {
        return _adjustInterstitialShowEvent;
    }
    const std::optional<std::string>& AdjustRewardedShowEvent() const {
        return _adjustRewardedShowEvent;
    }
    const std::optional<std::string>& AdjustPaymentInitEventToken() const {
        return _adjustPaymentInitEvent;
    }
    const std::optional<std::string>& AdjustGiftEventToken() const { return _adjustGiftEvent; }
    float MinClientVersion() const { return _minClientVersion; }
    const std::optional<std::string>& AppStoreId() const { return _appStoreId; }
    bool TrackProgress() const { return _trackProgress; }
    bool PushEnabled() const { return _pushEnabled; }
    bool LiveTuneEnabled() const { return _liveTuneEnabled; }
    bool SubscriptionEnabled() const { return _subscriptionEnabled; }
    bool LeaderboardEnabled() const { return _leaderboardEnabled; }
    bool LegacyMarketingEnabled() const { return _legacyMarketingEnabled; }

    // Set only from the editor-side record; the server never sends it.
    bool PersistentProgressEnabled = false;

private:
    std::optional<std::string> _adjustFirstOpenEvent;
    std::optional<std::string> _adjustFirstLevelCompletedEvent;
    std::optional<std::string> _adjustInterstitialAttemptEvent;
    std::optional<std::string> _adjustInterstitialShowEvent;
    std::optional<std::string> _adjustRewardedShowEvent;
    std::optional<std::string> _adjustPaymentInitEvent;
    std::optional<std::string> _adjustGiftEvent;
    float _minClientVersion = 0.0f;
    std::optional<std::string> _appStoreId;
    bool _trackProgress = false;
    bool _pushEnabled = false;
    bool _liveTuneEnabled = false;
    bool _subscriptionEnabled = false;
    bool _leaderboardEnabled = false;
    bool _legacyMarketingEnabled = false;
};

}  // namespace KestrelGM
