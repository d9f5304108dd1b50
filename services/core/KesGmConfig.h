#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Event.h"
#include "foundation/log/KesLog.h"
#include "foundation/utils/DateTime.h"

namespace KestrelGM {

// Who this install is, for the services client: the publisher-issued game id and secret key,
// the device's identity and description, the advertising identifier, the first-launch date
// and the flags the reports keep so they send nothing twice.
//
// The identity is read once at construction; the rest lives in the preferences store under
// keys starting with "gm" and is read and written on every access. The secret key is only
// kept in memory: it is sent with every request, and never logged or stored.
class KesGmConfig {
public:
    using AdvertisingIdReceivedEvent = engine::Event<>;

    // Reads or creates the install's identity, marks the first launch and asks the platform
    // for the advertising identifier, without waiting for the answer.
    KesGmConfig(std::int32_t gameId, std::string secretKey);
    ~KesGmConfig();
    KesGmConfig(const KesGmConfig&) = delete;
    KesGmConfig& operator=(const KesGmConfig&) = delete;

    std::int32_t GameId() const { return _gameId; }
    const std::string& SecretKey() const { return _secretKey; }
    const std::string& DeviceId() const { return _deviceId; }
    const std::string& DeviceModel() const { return _deviceModel; }
    const std::string& DeviceOs() const { return _deviceOs; }
    // The system language as the platform names it ("English").
    const std::string& Language() const { return _language; }
    bool IsFirstSession() const { return _isFirstSession; }

    // False until the platform has answered the advertising-identifier request, whatever
    // the answer.
    bool IsAdvertisingIdReceived = false;
    // Set from the initialization answer.
    std::int32_t AbTestId = 0;
    std::int32_t AbTestGroup = 0;

    // 1 on iOS, 2 on Android, KesGm::SimulatePlatform anywhere else.
    std::int32_t PlatformId() const;
    std::uint8_t Environment() const { return 3; }
    // The application's version text read as an invariant decimal; 0 when it is none.
    float ClientVersion() const;
    // Whole days from the stored first-launch date to now (UTC).
    std::int32_t UserAge() const;

    // Persisted properties; setters write through to the store at once.
    std::string SavedDeviceId() const;
    void SetSavedDeviceId(std::string_view deviceId);
    KestrelUtils::DateTime LastActiveAt() const;
    void SetLastActiveAt(KestrelUtils::DateTime value);
    // Absent until a usable identifier was received.
    std::optional<std::string> AdvertisingId() const;
    void SetAdvertisingId(const std::optional<std::string>& advertisingId);
    bool IsAdvertisingIdUpdated() const;
    void SetIsAdvertisingIdUpdated(bool value);
    std::optional<std::string> PushToken() const;
    void SetPushToken(const std::optional<std::string>& pushToken);
    bool IsPushTokenSent() const;
    void SetIsPushTokenSent(bool value);
    bool IsAttributionUpdated() const;
    void SetIsAttributionUpdated(bool value);

    // The referral source the reports send: the attribution service is not integrated.
    static std::string GetNonEmptyRefSource() { return "NotIntegrated"; }

    // Raised when a usable advertising identifier has been received and stored.
    static AdvertisingIdReceivedEvent& AdvertisingIdReceived();

    // Handles the platform's advertising-identifier answer (also the path tests drive).
    void OnAdvertisingIdReceived(const std::string& advertisingId, bool trackingEnabled,
                                 const std::string& error);

    static constexpr const char* ZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";

private:
    KestrelUtils::DateTime InitialLaunchTime() const;
    void SetInitialLaunchTime(KestrelUtils::DateTime value);

    KestrelLog::KesLog _log;
    std::int32_t _gameId = 0;
    std::string _secretKey;
    std::string _deviceId;
    std::string _deviceModel;
    std::string _deviceOs;
    std::string _language;
    bool _isFirstSession = false;
    // Lets an answer that arrives after this object is gone be dropped.
    std::shared_ptr<KesGmConfig*> _self;
};

}  // namespace KestrelGM
