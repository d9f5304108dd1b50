#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "foundation/log/KesLog.h"
#include "services/host/IDFAAuthorizationStatus.h"
#include "services/reporting/AdFormat.h"
#include "services/reporting/ImpressionData.h"

namespace KestrelGM {

class KesGmSessionReporting;

// The game's reports about the player that are neither session time nor progress: app-store
// payments, the push token, the A/B-test group and the advertising identifier, each a form
// post to the tracking server. The push token goes once per install; the advertising
// identifier in the first session and again when the user grants tracking; both are retried
// every 10 s of real time until the server takes them. It also owns the session reporter
// and forwards the ad-watch operations to it.
//
// The facade creates the one instance (see InstallFactory). Main thread only.
class KesGmReporting {
public:
    // An exact decimal number with its own number of decimal places (5.00 stays 5.00).
    struct Price {
        // The most decimal places a price may have: what the tracker takes.
        static constexpr std::int32_t MaxScale = 18;

        std::int64_t unscaled = 0;
        // From 0 to MaxScale; a payment with a price of another scale is not sent.
        std::int32_t scale = 0;

        // Reads invariant decimal text ("4.99", "-1", "5.00") of at most MaxScale places;
        // nullopt for anything else.
        static std::optional<Price> Parse(std::string_view text);
        // The invariant text with the value's own decimal places.
        std::string ToString() const;
    };

    using Answer = nlohmann::ordered_json;
    using PaymentCallback = std::function<void(bool success, const std::optional<Answer>& answer)>;
    using AbTestCallback = std::function<void(bool success)>;

    KesGmReporting();
    ~KesGmReporting();
    KesGmReporting(const KesGmReporting&) = delete;
    KesGmReporting& operator=(const KesGmReporting&) = delete;

    // Puts this class's factory into KesGm::Factories() unless one is there already.
    static void InstallFactory();

    // Reports a payment once the client is initialized; the callback (optional) gets the
    // outcome. A currency given, even an empty one, is sent; an absent one is not.
    void Payment(bool isSubscription, const std::string& receipt, bool userInitiated,
                 std::optional<Price> price, std::optional<std::string> currency,
                 PaymentCallback callback);
    bool IsPaymentInProgress() const;
    // Reports the device's push token once per install. The second value is only logged.
    void UpdatePushToken(const std::string& pushToken, const std::string& oneSignalId);
    // The callback gets true exactly when the server answered with status 200.
    void UpdateAbTestAttributes(std::int32_t abTestId, std::int32_t abTestGroup,
                                AbTestCallback callback);
    void SaveAdWatched(AdFormat adFormat);
    void SaveAdWatched(const ImpressionData& impressionData);
    // The attribution service is not integrated.
    void UpdatePlayerAttribution() {}

    KesGmSessionReporting& SessionReporting() { return *_kesGmSessionReporting; }

    static constexpr int RetryInterval = 10;

private:
    using PaymentRoutineType = engine::RoutineOf<"KesGmReporting", "PaymentRoutine">;
    using PushTokenRoutine = engine::RoutineOf<"KesGmReporting", "UpdatePushTokenRoutine">;
    using AbTestRoutine = engine::RoutineOf<"KesGmReporting", "UpdateAbTestAttributesCoroutine">;
    using AdvertisingIdRoutine =
        engine::RoutineOf<"KesGmReporting", "UpdateAdvertisingIdCoroutine">;

    PaymentRoutineType PaymentRoutine(bool isSubscription, std::string receipt, bool userInitiated,
                                      std::optional<Price> price,
                                      std::optional<std::string> currency,
                                      PaymentCallback callback);
    PushTokenRoutine UpdatePushTokenRoutine(std::string pushToken, std::string oneSignalId);
    AbTestRoutine UpdateAbTestAttributesCoroutine(std::int32_t abTestId, std::int32_t abTestGroup,
                                                  AbTestCallback callback);
    void OnAdvertisingIdReceived();
    void OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus status);
    void UpdatePlayerAdvertisingId(bool skipAdvertisingIdUpdated);
    AdvertisingIdRoutine UpdateAdvertisingIdCoroutine(bool skipAdvertisingIdUpdated);

    engine::Routine _paymentRoutine;
    std::unique_ptr<KesGmSessionReporting> _kesGmSessionReporting;
    KestrelLog::KesLog Log;
    engine::Subscription _advertisingId;
    // Until the first answer to the tracking prompt.
    engine::Subscription _authorization;
    // Expires with this object, so deferred actions and suspended routines can tell.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace KestrelGM
