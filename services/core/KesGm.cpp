/*
 * Runs the handshake with the tracking server and keeps what it yields for the rest of the client.
 * Initialize stores the configuration and waits for a connection, then a routine posts the form,
 * checks the whole answer and only then commits the player id, settings and server time. A failed
 * attempt schedules another one through Fail, which comes back in through Initialize. The non-zero
 * player id is the single mark of success: it ends further attempts, turns on the clock correction
 * and makes DoAfterInitialized run its actions at once. All of this state is reached through
 * Shared(), so it belongs to the current engine context.
 */
#include "services/core/KesGm.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/EngineContext.h"
#include "foundation/log/ContextLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/DateTimeExtensions.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "platform/IAppFacts.h"
#include "platform/IHttpClient.h"
#include "platform/IUrlOpener.h"
#include "platform/Platform.h"
#include "services/core/KesGmHelper.h"
#include "services/core/KesGmTracker.h"

namespace KestrelGM {

namespace {

using KestrelUtils::DateTime;
using KestrelUtils::InvariantText;

constexpr KestrelLog::DebugLevels LogLevel = KestrelLog::DebugLevels::Debug;
constexpr const char* PlayerIdKey = "playerId";
constexpr const char* AbTestIdKey = "abTestId";
constexpr const char* AbTestGroupKey = "abTestGroup";
constexpr const char* NotIntegrated = "NotIntegrated";
constexpr float AdvertisingIdWaitSeconds = 5.0f;
constexpr long HttpOk = 200;

// Without installed app facts this is false for every platform, so the advertising id wait is
// skipped and the store page takes the non-Android form.
bool RunsOn(platform::RuntimePlatform runtime) {
    const platform::IAppFacts* facts = platform::Platform::Current().appFacts;
    return facts != nullptr && facts->Platform() == runtime;
}

// Integer text of 64 bits: optional surrounding blanks and sign, decimal digits only.
bool TryParseInt64(std::string_view text, std::int64_t& value) {
    text = InvariantText::TrimBlanks(text);
    // from_chars takes a leading minus but no plus, and either must be followed by a digit.
    if (!text.empty() && text.front() == '+') {
        // The digit check is needed because from_chars would accept the minus left over from "+-5"
        // and read it as -5.
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return false;
    }
    std::int64_t read = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, read);
    // Stopping before the end means trailing characters, so "12abc" fails, as does empty text.
    // `value` is written only after this check, so a failure leaves the caller's number alone.
    if (ec != std::errc() || ptr != end)
        return false;
    value = read;
    return true;
}

// Converts a JSON value to a 64-bit integer the way the answer's numbers are converted: a
// whole number as it is, a fraction rounded half to even, integer text; anything else, and
// overflow, fails.
bool TryConvertToInt64(const nlohmann::ordered_json& json, std::int64_t& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (json.type()) {
        case Type::number_integer:
            value = json.get<std::int64_t>();
            return true;
        case Type::number_unsigned: {
            const auto number = json.get<std::uint64_t>();
            // A larger number would turn negative in the cast below.
            if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return false;
            value = static_cast<std::int64_t>(number);
            return true;
        }
        case Type::number_float: {
            // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The range test that
            // follows is written as a negation so that NaN, for which both comparisons are false,
            // fails too.
            const double rounded = std::nearbyint(json.get<double>());
            // [-2^63, 2^63) is exactly the range of the type.
            if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
                return false;
            // The cast is defined only for values in range, so it has to come after the test.
            value = static_cast<std::int64_t>(rounded);
            return true;
        }
        case Type::string:
            return TryParseInt64(json.get_ref<const std::string&>(), value);
        default:
            return false;
    }
}

// The player id must be a whole JSON number that fits 64 signed bits.
bool TryReadPlayerId(const nlohmann::ordered_json& json, std::int64_t& value) {
    // The unsigned case must come first, because is_number_integer() is true for unsigned values
    // as well and would let 2^63 be read as a negative id. Text such as "12" and fractions such as
    // 12.0 are refused here, unlike in TryConvertToInt64.
    if (json.is_number_unsigned()) {
        const auto number = json.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        value = static_cast<std::int64_t>(number);
        return true;
    }
    if (json.is_number_integer()) {
        value = json.get<std::int64_t>();
        return true;
    }
    return false;
}

// Everything the success steps take from an answer, read and checked before any of it is
// committed, so an answer that cannot be taken whole changes nothing.
struct InitializationAnswer {
    std::int64_t playerId = 0;
    // The test id and its group, held as one pair so that neither can be committed without the
    // other.
    std::optional<std::pair<int, int>> abTest;
    KesGmGameSettings gameSettings;
    std::optional<DateTime> serverTime;
    // Set when the answer carried a server time that cannot be used; it counts as absent.
    bool serverTimeUnusable = false;
};

// Returns the reason when the answer cannot be taken.
std::optional<std::string> ReadAnswer(const nlohmann::ordered_json& parameters,
                                      InitializationAnswer& answer) {
    const auto playerId = parameters.find(PlayerIdKey);
    if (playerId == parameters.end() || !TryReadPlayerId(*playerId, answer.playerId) ||
        answer.playerId == 0) {
        // Zero is refused because IsInitialized() takes a zero player id to mean that no handshake
        // has succeeded.
        return "the answer has no whole, non-zero \"playerId\"";
    }

    // The test is optional, but an id without a usable group fails the answer. A group without an
    // id is ignored.
    if (const auto abTestId = parameters.find(AbTestIdKey); abTestId != parameters.end()) {
        int id = 0;
        int group = 0;
        const auto abTestGroup = parameters.find(AbTestGroupKey);
        if (!InvariantText::TryConvertToInt(*abTestId, id) || abTestGroup == parameters.end() ||
            !InvariantText::TryConvertToInt(*abTestGroup, group)) {
            return "the answer's \"abTestId\" and \"abTestGroup\" are not both 32-bit integers";
        }
        answer.abTest.emplace(id, group);
    }

    const auto gameSettings = parameters.find("gameSettings");
    if (gameSettings == parameters.end() || !gameSettings->is_string()) {
        return "the answer has no \"gameSettings\" text";
    }
    // The settings arrive as JSON text inside the JSON answer, so they are parsed a second time
    // here, and a parse error is passed on in the reason.
    std::string error;
    std::optional<KesGmGameSettings> settings =
        KesGmGameSettings::FromJson(gameSettings->get_ref<const std::string&>(), &error);
    if (!settings)
        return "the answer's \"gameSettings\" is not a JSON object: " + error;
    answer.gameSettings = std::move(*settings);

    if (const auto serverTime = parameters.find("serverTime"); serverTime != parameters.end()) {
        // The latest time DateTime can hold, counted in milliseconds from the epoch rather than in
        // ticks.
        constexpr std::int64_t maxMilliseconds =
            (DateTime::MaxTicks - DateTime::UnixEpochTicks) / DateTime::TicksPerMillisecond;
        std::int64_t milliseconds = 0;
        // A time at or before 1970 or past the year 9999 would set the clock to no time. The
        // entry is optional, so such a time is left out rather than failing every handshake.
        if (TryConvertToInt64(*serverTime, milliseconds) && milliseconds > 0 &&
            milliseconds <= maxMilliseconds) {
            answer.serverTime = KestrelUtils::DateTimeExtensions::FromUnixTimestamp(milliseconds);
        } else {
            answer.serverTimeUnusable = true;
        }
    }
    return std::nullopt;
}

}  // namespace

// --- WaitUntilWithTimeout -----------------------------------------------------------------

KesGm::WaitUntilWithTimeout::WaitUntilWithTimeout(std::function<bool()> predicate,
                                                  float timeoutSeconds)
    : _state(std::make_shared<State>(State{std::move(predicate), timeoutSeconds})) {}

// The time is taken off before the predicate is asked, so a timeout ends the wait without calling
// it. With 5 seconds and frames of 0.5 seconds, the tenth check ends the wait at the latest. An
// empty predicate ends it at the first check.
bool KesGm::WaitUntilWithTimeout::Check(float scaledFrameSeconds) {
    _state->remaining -= scaledFrameSeconds;
    if (_state->remaining <= 0.0f)
        return true;
    return !_state->predicate || _state->predicate();
}

KesGm::WaitUntilWithTimeout::operator engine::Wait() const {
    // The captured copy shares its state with the original object, so RemainingSeconds() on the
    // original follows the running wait. With no current engine the frame counts as 0 seconds, and
    // then only the predicate can end the wait.
    return engine::WaitUntil([wait = *this]() mutable {
        const engine::Engine* engine = engine::Engine::Current();
        return wait.Check(engine != nullptr ? engine->GetTime().DeltaTime() : 0.0f);
    });
}

// --- Facade -------------------------------------------------------------------------------

KesGm::KesGm(std::shared_ptr<KesGmGameSettings> gameSettings) {
    // A null argument becomes a default record, so the record exists from here on. It has to be
    // stored before the player progress factory runs, which takes its switch from it.
    Shared()._gameSettings =
        gameSettings != nullptr ? std::move(gameSettings) : std::make_shared<KesGmGameSettings>();
    SubObjectFactories& factories = Factories();
    if (factories.reporting)
        Shared()._reporting = factories.reporting();
    if (factories.liveTune)
        Shared()._liveTune = factories.liveTune();
    if (factories.playerProgress)
        Shared()._playerProgress =
            factories.playerProgress(Shared()._gameSettings->PersistentProgressEnabled);
}

KestrelLog::KesLog& KesGm::Log() {
    return KestrelLog::ContextLog<"KesGm", LogLevel>();
}

KesGm::State& KesGm::Shared() {
    return engine::ContextState<State>();
}

KesGm::InitializedEvent& KesGm::Initialized() {
    return Shared().initialized;
}

KesGm::StatusChangedEvent& KesGm::StatusChanged() {
    return Shared().statusChanged;
}

// A null result is not remembered, so a factory installed after an early call is still used by the
// next one.
KesRemoteSettingsProvider* KesGm::RemoteSettings() {
    if (Shared()._remoteSettings == nullptr && Factories().remoteSettings)
        Shared()._remoteSettings = Factories().remoteSettings();
    return Shared()._remoteSettings.get();
}

void KesGm::SetKesGmTrackerUrl(std::string url) {
    Shared()._trackerUrl = std::move(url);
}

// The value is stored before the event is raised, so a handler that reads Status() sees the new
// one. Skipping equal values keeps handlers from being told twice about the same state.
void KesGm::SetStatus(InitializationStatus status) {
    if (status == Shared()._status)
        return;
    Shared()._status = status;
    StatusChanged().Raise(status);
}

DateTime KesGm::ServerTimeNow() {
    const DateTime now = KestrelUtils::Clock::UtcNow();
    if (!IsInitialized())
        return now;
    // The stored difference is device minus server, hence the minus sign: a device at 12:00:10
    // with a server at 12:00:00 has a difference of 10 seconds and yields 12:00:00. If the shift
    // gives no valid time, the device's time is returned.
    return now.AddTicks(-Shared()._serverClientTimeDiffTicks).value_or(now);
}

// Call it only after the player id is set, because ServerTimeNow(), used for the log line below,
// applies the correction only once initialized.
void KesGm::SetServerTime(DateTime serverTime) {
    Shared()._serverTime = serverTime;
    Shared()._serverClientTimeDiffTicks =
        KestrelUtils::Clock::UtcNow().Ticks() - serverTime.Ticks();
    const double seconds = static_cast<double>(Shared()._serverClientTimeDiffTicks) /
                           static_cast<double>(DateTime::TicksPerSecond);
    Log().Info("Server Time is set to " + ServerTimeNow().ToGeneralInvariant() +
               " Time Difference is " + InvariantText::FormatDouble(seconds));
}

// All three fields are added even without a configuration, in which case the key is empty and the
// game id is 0.
platform::HttpForm KesGm::CreateRequest() {
    platform::HttpForm form;
    form.Add("clientApiVersion", InvariantText::FormatDouble(_clientApiVersion));
    form.Add("secretKey",
             Shared()._config != nullptr ? Shared()._config->SecretKey() : std::string());
    form.Add("gameId", InvariantText::FormatInt(
                           Shared()._config != nullptr ? Shared()._config->GameId() : 0));
    return form;
}

void KesGm::DoAfterInitialized(InitializedAction action) {
    if (!action)
        return;
    // The player id is set before Initialized is raised, so an action registered from inside a
    // handler of that event runs here at once instead of waiting for a raise that has already
    // begun.
    if (IsInitialized()) {
        // The facade may never have been constructed, and the action needs a record to refer to.
        if (Shared()._gameSettings == nullptr)
            Shared()._gameSettings = std::make_shared<KesGmGameSettings>();
        action(Shared()._parameters, *Shared()._gameSettings);
        return;
    }
    Initialized().SubscribeOnce([action = std::move(action)](const Parameters& parameters,
                                                             KesGmGameSettings& gameSettings) {
        action(parameters, gameSettings);
    });
}

void KesGm::DoAfterInitialized(std::function<void()> action) {
    // The empty action must be caught here: once wrapped in the lambda below it would look
    // non-empty to the other overload and throw when called.
    if (!action)
        return;
    DoAfterInitialized(
        [action = std::move(action)](const Parameters&, KesGmGameSettings&) { action(); });
}

void KesGm::OpenStorePage() {
    platform::IUrlOpener* opener = platform::Platform::Current().urlOpener;
    if (opener == nullptr) {
        Log().Error("No URL opener is installed, so the store page cannot be opened.");
        return;
    }
    const std::string appStoreId = Shared()._gameSettings != nullptr
                                       ? Shared()._gameSettings->AppStoreId().value_or("")
                                       : std::string();
    // The id comes from the server; escaped, it can only ever name an app, never another
    // address.
    const std::string escaped = platform::HttpForm::Escape(appStoreId);
    // Every platform other than Android takes the second form, in which the id follows "id"
    // directly: 123 gives "id123".
    const std::string url = RunsOn(platform::RuntimePlatform::Android)
                                ? "https://play.google.com/store/apps/details?id=" + escaped
                                : "https://apps.apple.com/app/id" + escaped;
    if (!opener->OpenUrl(url))
        Log().Error("The store page could not be opened: " + url);
}

void KesGm::Initialize(std::shared_ptr<KesGmConfig> config) {
    if (IsInitialized()) {
        Log().Error("Already initialized!", "Initialize");
        return;
    }
    // The configuration is stored before it is checked, so Config() also returns one that is
    // refused below. Such a refusal changes no status and schedules no retry.
    Shared()._config = std::move(config);
    if (Shared()._config == nullptr || Shared()._config->GameId() == 0) {
        Log().Error("Please change default gameId to a valid value!");
        return;
    }
    // This only announces the wait. The start itself goes through the controller below in either
    // case, and a retry from Fail passes the same connection check again.
    if (!KestrelUtils::InternetConnectionController::HasConnection())
        SetStatus(InitializationStatus::WaitingToConnectInternet);
    KestrelUtils::InternetConnectionController::DoAfterConnectionAvailable(StartInitialization);
}

void KesGm::StartInitialization() {
    Log().Debug("Initialization is started");
    // Set before the routine starts, so listeners hear of Initializing ahead of any status the
    // routine sets itself.
    SetStatus(InitializationStatus::Initializing);
    // Under the routine's own key and without override: a start while an earlier attempt is
    // still registered is refused by the controller.
    KestrelCoroutine::CoroutineController::StartCoroutine(InitializeRoutine(),
                                                          std::optional<std::string>(), false);
}

engine::RoutineOf<"KesGm", "InitializeRoutine"> KesGm::InitializeRoutine() {
    // Checked again because time may have passed between Initialize and the connection becoming
    // available, and another attempt may have succeeded meanwhile.
    if (IsInitialized()) {
        Log().Error("Already initialized!", "InitializeRoutine");
        co_return;
    }
    // The attempt keeps the configuration it started with, whatever happens to the facade's.
    const std::shared_ptr<KesGmConfig> config = Shared()._config;
    if (config == nullptr)
        co_return;

    // The advertising identifier should go with the request, and on iOS it arrives late.
    if (RunsOn(platform::RuntimePlatform::IPhonePlayer)) {
        // Named, not a temporary of the co_await: GCC 12 destroys a converted temporary that
        // lives across the suspension twice.
        engine::Wait advertisingIdWait = WaitUntilWithTimeout(
            [config] { return config->IsAdvertisingIdReceived; }, AdvertisingIdWaitSeconds);
        co_await std::move(advertisingIdWait);
    }

    // Read after the wait, so an identifier that arrived in time is included. The same copy serves
    // the log, the form and the sent flag below, and these cannot disagree.
    const std::optional<std::string> advertisingId = config->AdvertisingId();
    // The secret key is left out on purpose: it never goes into a log.
    Log().Debug("Initialize:\nGameId: " + InvariantText::FormatInt(config->GameId()) +
                "\nPlatformId: " + InvariantText::FormatInt(config->PlatformId()) + "\nDeviceId: " +
                config->DeviceId() + "\nAdvertisingId: " + advertisingId.value_or("") +
                "\nUserAge: " + InvariantText::FormatInt(config->UserAge()) +
                "\nLanguage: " + config->Language() + "\nDeviceModel: " + config->DeviceModel() +
                "\nDeviceOs: " + config->DeviceOs());

    platform::HttpForm form = CreateRequest();
    form.Add("platform", InvariantText::FormatInt(config->PlatformId()));
    form.Add("environment", InvariantText::FormatInt(config->Environment()));
    form.Add("deviceId", config->DeviceId());
    form.Add("userAge", InvariantText::FormatInt(config->UserAge()));
    form.Add("lang", config->Language());
    form.Add("deviceModel", config->DeviceModel());
    form.Add("deviceOs", config->DeviceOs());
    form.Add("clientVersion", InvariantText::FormatFloat(config->ClientVersion()));
    // Remembered across the request, so that after success the configuration is marked as updated
    // only if this very request carried the identifier. An empty identifier counts as none.
    const bool advertiserIdSent = advertisingId.has_value() && !advertisingId->empty();
    if (advertiserIdSent)
        form.Add("advertiserId", *advertisingId);
    form.Add("refSource", NotIntegrated);
    form.Add("adjustId", NotIntegrated);

    const std::string baseUrl = KesGmTrackerUrl();
    Log().Debug("Sending INITIALIZATION request to server: " + baseUrl);

    KesGmTracker::Endpoint endpoint = KesGmTracker::Endpoint::Initialize;
    // Once Fail has set the flag, later attempts go to the retry endpoint and show the retrying
    // status in place of Initializing.
    if (Shared()._failedOnce) {
        SetStatus(InitializationStatus::RetryingToSolveConnectionProblems);
        endpoint = KesGmTracker::Endpoint::InitializeRetry;
    }

    // A status of 0 stands for no response, so a missing client or request ends in the same
    // failure branch as an HTTP error.
    long status = 0;
    std::string error;
    std::string body;
    if (platform::Platform::Current().http != nullptr) {
        std::shared_ptr<platform::IHttpRequest> request = KesGmTracker::Post(endpoint, form);
        // The last suspension of the routine: everything after it, from reading the answer to the
        // final status, runs without giving other routines a turn.
        co_await engine::WaitFor(request);
        if (request != nullptr) {
            status = request->Status();
            error = request->Error();
            body = request->Body();
        } else {
            error = "no request";
        }
    } else {
        error = "no HTTP client";
    }

    Log().Debug("Received initialization response.");

    std::optional<Parameters> result;
    bool succeeded = false;
    if (status == HttpOk) {
        // The success flag and the parsed result are separate. A result is stored whenever there
        // is one, and it must be stored before ReadAnswer, which reads the stored parameters.
        succeeded = KesGmHelper::GetServerResult(body, result);
        if (result)
            Shared()._parameters = *result;
    }
    std::optional<std::string> reason;
    InitializationAnswer answer;
    if (succeeded) {
        reason = ReadAnswer(Shared()._parameters, answer);
        // The transport error is replaced here, so the log below names what was wrong with the
        // content.
        if (reason)
            error = *reason;
    }
    // One branch takes every failure: no response, a status other than 200, a result without
    // success, and an answer ReadAnswer refuses. None of them reaches the commits below.
    if (!succeeded || reason) {
        Log().Error("Initialization FAILED!\nresponseCode: " + std::to_string(status) +
                    "\nerror: " + error + "\ntext: " + body);
        Fail();
        co_return;
    }

    // From this line on IsInitialized() is true. It must precede SetServerTime and the Initialized
    // event, which both rely on that.
    Shared()._playerId = answer.playerId;
    if (answer.abTest) {
        config->AbTestId = answer.abTest->first;
        config->AbTestGroup = answer.abTest->second;
    }
    if (advertiserIdSent)
        config->SetIsAdvertisingIdUpdated(true);
    if (Shared()._gameSettings == nullptr)
        Shared()._gameSettings = std::make_shared<KesGmGameSettings>();
    // Copied into the existing record rather than replacing it, so pointers handed out by
    // GameSettings() stay valid and see the new values.
    Shared()._gameSettings->CopyFrom(answer.gameSettings);
    // With no usable time the difference keeps its value, which starts at 0, so ServerTimeNow()
    // then gives the device's time.
    if (answer.serverTime) {
        SetServerTime(*answer.serverTime);
    } else if (answer.serverTimeUnusable) {
        // The entry exists whenever the unusable flag is set, so at() finds it. The replacing
        // error handler keeps dump() from throwing on text that is not valid UTF-8.
        Log().Error("The answer's \"serverTime\" is not a time in milliseconds after 1970 (" +
                    Shared()
                        ._parameters.at("serverTime")
                        .dump(-1, ' ', false, Parameters::error_handler_t::replace) +
                    "); the device's UTC time stays the server time.");
    }
    // Handlers may replace the facade's record; the raise keeps the one it began with.
    const std::shared_ptr<KesGmGameSettings> gameSettings = Shared()._gameSettings;
    // Handlers run before the status changes: inside them IsInitialized() is already true while
    // Status() still shows the attempt in progress. Code that waits for the Initialized status
    // therefore runs after these handlers.
    Initialized().Raise(Shared()._parameters, *gameSettings);
    SetStatus(InitializationStatus::Initialized);
    Log().Debug(
        "Initialization to GM server completed! PlayerId: " + std::to_string(Shared()._playerId),
        "InitializeRoutine");
}

void KesGm::Fail() {
    // Set before the retry is scheduled, so the next attempt already picks the retry endpoint.
    Shared()._failedOnce = true;
    // Real time, so a paused game (time scale 0) still retries; without a key, so nothing
    // can cancel the retry.
    std::shared_ptr<KesGmConfig> config = Shared()._config;
    // The retry holds the configuration that was current at the failure, keeps it alive for the 10
    // seconds and hands it back to Initialize, which makes it the facade's again. If another
    // attempt has succeeded by then, Initialize logs that and does nothing more.
    KestrelCoroutine::CoroutineController::DoAfterGivenTime(
        static_cast<float>(RetryIntervalInSeconds),
        [config = std::move(config)] { Initialize(config); }, std::nullopt, false, true);
    // Announced last, so a handler of Failed runs when the retry is already scheduled.
    SetStatus(InitializationStatus::Failed);
}

}  // namespace KestrelGM
