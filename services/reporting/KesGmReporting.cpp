#include "services/reporting/KesGmReporting.h"

#include <limits>
#include <utility>

#include "engine/core/Wait.h"
#include "foundation/routines/CoroutineController.h"
#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmConfig.h"
#include "services/core/KesGmHelper.h"
#include "services/core/KesGmTracker.h"
#include "services/host/KesGmControllerBase.h"
#include "services/host/KesGmIDFAController.h"
#include "services/reporting/KesGmSessionReporting.h"

namespace KestrelGM {

namespace {

using KestrelCoroutine::CoroutineController;

constexpr long HttpOk = 200;

// Wording for the log; the form fields use OneZero instead.
const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

const char* OneZero(bool value) {
    return value ? "1" : "0";
}

// The receipt proves a purchase and must not appear in logs; its length and last characters
// are enough to tell two receipts apart.
std::string DescribeReceipt(const std::string& receipt) {
    constexpr std::size_t Shown = 4;
    const std::string tail =
        receipt.size() > Shown ? receipt.substr(receipt.size() - Shown) : receipt;
    return "(" + std::to_string(receipt.size()) + " characters, ending \"" + tail + "\")";
}

}  // namespace

// --- Price -------------------------------------------------------------------------------

std::optional<KesGmReporting::Price> KesGmReporting::Price::Parse(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || (point != std::string_view::npos && fraction.empty()) ||
        fraction.size() > static_cast<std::size_t>(MaxScale)) {
        return std::nullopt;
    }
    Price price;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    for (std::string_view part : {whole, fraction}) {
        for (char c : part) {
            if (c < '0' || c > '9' || price.unscaled > limit)
                return std::nullopt;
            price.unscaled = price.unscaled * 10 + (c - '0');
        }
    }
    price.scale = static_cast<std::int32_t>(fraction.size());
    if (negative)
        price.unscaled = -price.unscaled;
    return price;
}

std::string KesGmReporting::Price::ToString() const {
    const bool negative = unscaled < 0;
    // Negated as unsigned, so the most negative count has its digits too.
    const auto magnitude =
        negative ? 0 - static_cast<std::uint64_t>(unscaled) : static_cast<std::uint64_t>(unscaled);
    std::string digits = std::to_string(magnitude);
    const auto places = static_cast<std::size_t>(scale > 0 ? scale : 0);
    if (digits.size() <= places)
        digits.insert(0, places + 1 - digits.size(), '0');
    if (places > 0)
        digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

// --- Construction ------------------------------------------------------------------------

KesGmReporting::KesGmReporting() : Log("KesGm", KestrelLog::DebugLevels::Debug) {
    _advertisingId =
        KesGmConfig::AdvertisingIdReceived().SubscribeScoped([this] { OnAdvertisingIdReceived(); });
    if (KesGmIDFAController::IDFAAuthorizationStatus() ==
        Models::IDFAAuthorizationStatus::NotDetermined) {
        _authorization = KesGmIDFAController::AuthorizationStatusChanged().SubscribeScoped(
            [this](Models::IDFAAuthorizationStatus status) {
                OnAuthorizationStatusChanged(status);
            });
    }
    _kesGmSessionReporting = std::make_unique<KesGmSessionReporting>();
}

KesGmReporting::~KesGmReporting() = default;

void KesGmReporting::InstallFactory() {
    KesGm::SubObjectFactories& factories = KesGm::Factories();
    if (!factories.reporting)
        factories.reporting = [] { return std::make_shared<KesGmReporting>(); };
}

void KesGmReporting::SaveAdWatched(AdFormat adFormat) {
    _kesGmSessionReporting->SaveAdWatched(adFormat);
}

void KesGmReporting::SaveAdWatched(const ImpressionData& impressionData) {
    _kesGmSessionReporting->SaveAdWatched(impressionData);
}

// --- Payment -----------------------------------------------------------------------------

void KesGmReporting::Payment(bool isSubscription, const std::string& receipt, bool userInitiated,
                             std::optional<Price> price, std::optional<std::string> currency,
                             PaymentCallback callback) {
    std::weak_ptr<bool> alive = _alive;
    KesGm::DoAfterInitialized([this, alive, isSubscription, receipt, userInitiated, price,
                               currency = std::move(currency), callback = std::move(callback)] {
        if (alive.expired())
            return;
        if (receipt.empty()) {
            Log.Error("Receipt is EMPTY!");
            if (callback)
                callback(false, std::nullopt);
            return;
        }
        // The tracker refuses such a price, and a payment report is never retried.
        if (price && (price->scale < 0 || price->scale > Price::MaxScale)) {
            Log.Error("Price must have 0 to " + std::to_string(Price::MaxScale) +
                      " decimal places!");
            if (callback)
                callback(false, std::nullopt);
            return;
        }
        Log.Debug("Payment is started");
        _paymentRoutine =
            PaymentRoutine(isSubscription, receipt, userInitiated, price, currency, callback);
        CoroutineController::StartCoroutine(_paymentRoutine);
    });
}

// Asks about the payment started last. A payment still waiting for initialization has no routine
// yet and does not count.
bool KesGmReporting::IsPaymentInProgress() const {
    return !_paymentRoutine.IsNull() && CoroutineController::IsCoroutineRunning(_paymentRoutine);
}

// The callback tells three outcomes apart: true with the result when the server approves, false
// with the result when it answers with status 200 but does not approve, and false without a result
// for another status or no request. A failed payment is not repeated here. The parameters are
// taken by value so that they live in the coroutine across the wait.
KesGmReporting::PaymentRoutineType KesGmReporting::PaymentRoutine(
    bool isSubscription, std::string receipt, bool userInitiated, std::optional<Price> price,
    std::optional<std::string> currency, PaymentCallback callback) {
    std::weak_ptr<bool> alive = _alive;
    const std::string priceText = price ? price->ToString() : std::string();
    Log.Debug(std::string("Payment:\nIsSubscription: ") + TrueFalse(isSubscription) +
              "\nPrice: " + priceText + "\nCurrency: " + currency.value_or("") +
              "\nIsNewPayment: " + TrueFalse(userInitiated) +
              "\nReceipt: " + DescribeReceipt(receipt));

    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", std::to_string(KesGm::PlayerId()));
    form.Add("isSubscription", OneZero(isSubscription));
    form.Add("receipt", receipt);
    // An unknown price or currency is left out of the form instead of being sent as an empty
    // field.
    if (price)
        form.Add("price", priceText);
    if (currency)
        form.Add("currency", *currency);
    form.Add("userInitiated", OneZero(userInitiated));
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::Payment, form);
    Log.Debug("Sending PAYMENT request");
    co_await engine::WaitFor(request);
    if (alive.expired())
        co_return;

    // A missing request counts as status 0 with an empty body and so ends in the rejected branch.
    const long status = request != nullptr ? request->Status() : 0;
    const std::string body = request != nullptr ? request->Body() : std::string();
    if (status == HttpOk) {
        std::optional<nlohmann::ordered_json> result;
        // Status 200 shows that the server answered; whether it approved is decided by
        // GetServerResult from the body.
        if (KesGmHelper::GetServerResult(body, result)) {
            if (callback)
                callback(true, result);
            Log.Info("Payment APPROVED!");
        } else if (callback) {
            callback(false, result);
        }
        co_return;
    }
    Log.Error("Payment REJECTED! responseCode: " + std::to_string(status) + " errorCode: " + body);
    if (callback)
        callback(false, std::nullopt);
}

// --- Push token --------------------------------------------------------------------------

void KesGmReporting::UpdatePushToken(const std::string& pushToken, const std::string& oneSignalId) {
    Log.Debug("Token: " + pushToken + ", OneSignalId: " + oneSignalId, "UpdatePushToken");
    std::weak_ptr<bool> alive = _alive;
    KesGm::DoAfterInitialized([this, alive, pushToken, oneSignalId] {
        if (!alive.expired())
            CoroutineController::StartCoroutine(UpdatePushTokenRoutine(pushToken, oneSignalId));
    });
}

// Sends a token until the configuration marks it as sent; after that, further calls end before a
// request is made. Success needs both status 200 and a positive GetServerResult.
KesGmReporting::PushTokenRoutine KesGmReporting::UpdatePushTokenRoutine(std::string pushToken,
                                                                        std::string oneSignalId) {
    std::weak_ptr<bool> alive = _alive;
    if (pushToken.empty()) {
        Log.Error("Push token can NOT be empty");
        co_return;
    }
    KesGmConfig* config = KesGm::Config();
    // A missing configuration counts as not sent, so the request still goes out.
    if (config != nullptr && config->IsPushTokenSent()) {
        Log.Error("PushToken is ALREADY updated!", "UpdatePushTokenRoutine");
        co_return;
    }
    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", std::to_string(KesGm::PlayerId()));
    form.Add("pushToken", pushToken);
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::UpdatePlayerPushAttributes, form);
    Log.Debug("Token: " + pushToken, "UpdatePushTokenRoutine");
    co_await engine::WaitFor(request);
    if (alive.expired())
        co_return;

    const long status = request != nullptr ? request->Status() : 0;
    const std::string body = request != nullptr ? request->Body() : std::string();
    std::optional<nlohmann::ordered_json> result;
    if (status == HttpOk && KesGmHelper::GetServerResult(body, result)) {
        Log.Debug("Push Token is updated successfully");
        // The configuration is fetched again instead of reusing the pointer from before the wait.
        if (KesGmConfig* current = KesGm::Config(); current != nullptr)
            current->SetIsPushTokenSent(true);
        co_return;
    }
    Log.Error("Push Attributes Update FAILED!\nresponseCode: " + std::to_string(status) +
              "\nerror: " + (request != nullptr ? request->Error() : "no HTTP client") +
              "\ntext: " + body);
    // The retry goes through UpdatePushToken, so the checks run again and a token that has been
    // sent in the meantime stops the repetition.
    CoroutineController::DoAfterGivenTime(static_cast<float>(RetryInterval),
                                          [this, alive, pushToken, oneSignalId] {
                                              if (!alive.expired())
                                                  UpdatePushToken(pushToken, oneSignalId);
                                          });
}

// --- A/B test ----------------------------------------------------------------------------

void KesGmReporting::UpdateAbTestAttributes(std::int32_t abTestId, std::int32_t abTestGroup,
                                            AbTestCallback callback) {
    CoroutineController::StartCoroutine(
        UpdateAbTestAttributesCoroutine(abTestId, abTestGroup, std::move(callback)));
}

// Makes a single attempt with no retry, so repeating a failed update is up to the caller.
KesGmReporting::AbTestRoutine KesGmReporting::UpdateAbTestAttributesCoroutine(
    std::int32_t abTestId, std::int32_t abTestGroup, AbTestCallback callback) {
    std::weak_ptr<bool> alive = _alive;
    if (!KesGm::IsInitialized()) {
        Log.Error("Kestrel GM is NOT initialized yet!", "UpdateAbTestAttributesCoroutine");
        co_return;
    }
    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", std::to_string(KesGm::PlayerId()));
    form.Add("abTestId", std::to_string(abTestId));
    form.Add("abTestGroup", std::to_string(abTestGroup));
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::UpdatePlayerAbTestAttributes, form);
    Log.Debug("Sending updatePlayerAbTestAttributes request");
    co_await engine::WaitFor(request);
    if (alive.expired())
        co_return;
    // The status alone decides here; the body is not read.
    const bool accepted = request != nullptr && request->Status() == HttpOk;
    if (accepted) {
        Log.Debug("AB Test Attributes is updated successfully");
    } else {
        Log.Error("AB Test update FAILED!");
    }
    if (callback)
        callback(accepted);
}

// --- Advertising identifier --------------------------------------------------------------

void KesGmReporting::OnAdvertisingIdReceived() {
    std::weak_ptr<bool> alive = _alive;
    KesGmControllerBase::DoAfterInitialized([this, alive] {
        if (alive.expired())
            return;
        const KesGmConfig* config = KesGm::Config();
        if (config != nullptr && config->IsFirstSession()) {
            UpdatePlayerAdvertisingId(false);
        } else {
            Log.Debug("Not First Session, Skip Advertiser Id Update");
        }
    });
}

void KesGmReporting::OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus status) {
    // Only the first answer counts: it is the one the user gave to the prompt.
    _authorization.Reset();
    if (status == Models::IDFAAuthorizationStatus::Authorized)
        UpdatePlayerAdvertisingId(true);
}

void KesGmReporting::UpdatePlayerAdvertisingId(bool skipAdvertisingIdUpdated) {
    CoroutineController::StartCoroutine(UpdateAdvertisingIdCoroutine(skipAdvertisingIdUpdated));
}

// The checks run from the cheapest reason to stop to the request itself: no usable identifier, no
// initialization, already sent. Both the deferred call and the retry enter again from the top with
// the same flag, so these checks are repeated against the state at that time.
KesGmReporting::AdvertisingIdRoutine KesGmReporting::UpdateAdvertisingIdCoroutine(
    bool skipAdvertisingIdUpdated) {
    std::weak_ptr<bool> alive = _alive;
    KesGmConfig* config = KesGm::Config();
    const std::optional<std::string> advertisingId =
        config != nullptr ? config->AdvertisingId() : std::nullopt;
    // A missing or empty identifier, or one equal to ZeroAdvertisingId, ends the routine quietly
    // and without a retry.
    if (!advertisingId || advertisingId->empty() ||
        *advertisingId == KesGmConfig::ZeroAdvertisingId) {
        co_return;
    }
    if (!KesGm::IsInitialized()) {
        Log.Error("Kestrel GM is NOT initialized yet!", "ReportAdvertisingIdCoroutine");
        // The attempt is put off, not dropped: the same call is made again once KesGm is
        // initialized.
        KesGm::DoAfterInitialized([this, alive, skipAdvertisingIdUpdated] {
            if (!alive.expired())
                UpdatePlayerAdvertisingId(skipAdvertisingIdUpdated);
        });
        co_return;
    }
    // The configuration needs no null test here: without one there is no identifier, and the
    // routine has ended above.
    if (!skipAdvertisingIdUpdated && config->IsAdvertisingIdUpdated()) {
        Log.Info("Advertising Id is ALREADY Sent!");
        co_return;
    }
    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", std::to_string(KesGm::PlayerId()));
    form.Add("advertiserId", *advertisingId);
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::UpdatePlayerAdvertiserId, form);
    Log.Debug("Sending updatePlayerAdvertiserId request");
    co_await engine::WaitFor(request);
    if (alive.expired())
        co_return;
    if (request != nullptr && request->Status() == HttpOk) {
        Log.Debug("Player Advertising Id is updated successfully");
        // Marking the identifier as updated is what stops later calls that pass false.
        if (KesGmConfig* current = KesGm::Config(); current != nullptr)
            current->SetIsAdvertisingIdUpdated(true);
        co_return;
    }
    Log.Error("Player Advertising Id could NOT be updated! Retrying...");
    // With the flag false, the repetition also ends when another attempt has succeeded in between;
    // with true it goes on until its own request is accepted or the identifier is no longer
    // usable.
    CoroutineController::DoAfterGivenTime(
        static_cast<float>(RetryInterval), [this, alive, skipAdvertisingIdUpdated] {
            if (!alive.expired())
                UpdatePlayerAdvertisingId(skipAdvertisingIdUpdated);
        });
}

}  // namespace KestrelGM
