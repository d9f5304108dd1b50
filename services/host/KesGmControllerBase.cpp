#include "services/host/KesGmControllerBase.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "platform/IAppFacts.h"
#include "platform/IDisplay.h"
#include "platform/IHttpClient.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmConfig.h"
#include "services/core/KesGmGameSettings.h"
#include "services/host/KesGmIDFAController.h"
#include "services/live_tune/KesGmLiveTune.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

namespace {

using KestrelUtils::InvariantText;

constexpr KestrelLog::DebugLevels LogLevel = KestrelLog::DebugLevels::Debug;

// Without app facts the answer is LinuxPlayer, which has no case in OnAwake's switch, so the store
// id stays empty.
platform::RuntimePlatform CurrentPlatform() {
    const platform::IAppFacts* facts = platform::Platform::Current().appFacts;
    return facts != nullptr ? facts->Platform() : platform::RuntimePlatform::LinuxPlayer;
}

const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

// The certificate is accepted exactly when the platform's standard validation (chain and
// host name) found nothing wrong. It may run on a TLS thread, so it reads nothing shared.
bool AcceptServerCertificate(const platform::CertificateValidation& validation) {
    return !validation.HasErrors();
}

}  // namespace

KesGmControllerBase::KesGmControllerBase()
    // The first access to the remote settings: the store comes into being here.
    : _idfaAuthenticationOnInitialize("idfaAuthenticationOnInitialize", true),
      _log("KesGmControllerBase", LogLevel) {}

KesGmControllerBase::~KesGmControllerBase() = default;

// The host's events and flags belong to the engine whose scene holds the host: a new engine
// starts with none of the old one's subscribers.
struct KesGmControllerBase::State {
    InitializedEvent initialized;
    StateChangedEvent pauseStateChanged;
    StateChangedEvent focusStateChanged;
    ApplicationQuitEvent applicationQuit;
    UpdateRequiredEvent updateRequired;
    ResolutionChangedEvent resolutionChanged;
    bool isInitialized = false;
    // Kept per engine rather than per host, so a second host in the same engine does not announce
    // the update again.
    bool updateRequiredRaised = false;
    HostConfiguration configuration;
};

KesGmControllerBase::State& KesGmControllerBase::Current() {
    return engine::ContextState<State>();
}

bool KesGmControllerBase::IsInitialized() {
    return Current().isInitialized;
}

KesGmControllerBase::InitializedEvent& KesGmControllerBase::Initialized() {
    return Current().initialized;
}

KesGmControllerBase::StateChangedEvent& KesGmControllerBase::PauseStateChanged() {
    return Current().pauseStateChanged;
}

KesGmControllerBase::StateChangedEvent& KesGmControllerBase::FocusStateChanged() {
    return Current().focusStateChanged;
}

KesGmControllerBase::ApplicationQuitEvent& KesGmControllerBase::ApplicationQuit() {
    return Current().applicationQuit;
}

KesGmControllerBase::UpdateRequiredEvent& KesGmControllerBase::UpdateRequired() {
    return Current().updateRequired;
}

KesGmControllerBase::ResolutionChangedEvent& KesGmControllerBase::ResolutionChanged() {
    return Current().resolutionChanged;
}

void KesGmControllerBase::SetIsInitialized(bool value) {
    if (value == Current().isInitialized)
        return;
    // Stored before the raise, because the handlers queued by DoAfterInitialized read the flag;
    // the other way round they would still find false and stay subscribed.
    Current().isInitialized = value;
    Initialized().Raise();
}

void KesGmControllerBase::DoAfterInitialized(std::function<void()> action) {
    if (!action)
        return;
    // The raise that set the flag has already passed, so a subscription made now would wait for a
    // change that may not come. The action runs inside this call instead.
    if (Current().isInitialized) {
        action();
        return;
    }
    // Initialized is also raised when the flag drops back to false; only a raise that finds
    // it true runs the action.
    Initialized().SubscribeUntil([action = std::move(action)] {
        // Returning false keeps the subscription for the next raise; returning true after the
        // action ends it, which makes the action run once.
        if (!Current().isInitialized)
            return false;
        action();
        return true;
    });
}

void KesGmControllerBase::Configure(HostConfiguration configuration) {
    // Replaces the whole configuration, so a field left unset does not keep an earlier value.
    // Start copies the values into the client, and a later call does not reach a client already
    // started.
    Current().configuration = std::move(configuration);
}

std::optional<bool> KesGmControllerBase::IsUpdateRequired() {
    const KesGmGameSettings* gameSettings = KesGm::GameSettings();
    const KesGmConfig* config = KesGm::Config();
    // An empty result means the answer is unknown, which callers must keep apart from false:
    // CheckMinClientVersion takes it as a reason to wait.
    if (!KesGm::IsInitialized() || gameSettings == nullptr || config == nullptr) {
        _log.Error("Kestrel GM is not initialized yet!");
        return std::nullopt;
    }
    const float clientVersion = config->ClientVersion();
    const float minClientVersion = gameSettings->MinClientVersion();
    _log.Debug("ClientVersion: " + InvariantText::FormatFloat(clientVersion));
    _log.Debug("MinClientVersion: " + InvariantText::FormatFloat(minClientVersion));
    // The comparison is strict, so equal versions need no update: a minimum of 1.5 against client
    // 1.5 gives false, against client 1.4 true.
    return minClientVersion > clientVersion;
}

void KesGmControllerBase::OnAwake() {
    if (engine::Engine* engine = GetGameObject().GetEngine(); engine != nullptr)
        engine->KeepAcrossLoads(GetGameObject());
    _firstFrame = true;
    _log = KestrelLog::KesLog(TypeName(), LogLevel);

    // Real time: the first frame is over after one physics step interval of wall-clock
    // time, even in a game that starts paused.
    std::weak_ptr<engine::LifeToken> life = Life();
    KestrelCoroutine::CoroutineController::DoAfterFixedUpdate(
        [this, life] {
            if (life.expired())
                return;
            _firstFrame = false;
            _log.Debug("First frame finished!");
        },
        std::nullopt, true);

    KestrelUtils::InternetConnectionController::Initialize();

    if (platform::IHttpClient* http = platform::Platform::Current().http; http != nullptr)
        http->SetCertificateCheck(AcceptServerCertificate);

    std::string storeId;
    switch (CurrentPlatform()) {
        case platform::RuntimePlatform::Android:
        case platform::RuntimePlatform::WindowsEditor:
            storeId = platform::Platform::Current().appFacts->ApplicationIdentifier();
            break;
        case platform::RuntimePlatform::IPhonePlayer:
            storeId = _gameSettings.AppStoreId;
            break;
        default:
            break;
    }
    auto gameSettings = std::make_shared<KesGmGameSettings>(
        storeId, _gameSettings.LegacyMarketingEnabled, _gameSettings.SubscriptionEnabled,
        _gameSettings.PersistentProgressEnabled);
    KesGm facade(std::move(gameSettings));

    // The live tuner decides the quality levels; the host turns each into a resolution.
    if (KesGmLiveTune* liveTune = KesGm::LiveTune(); liveTune != nullptr) {
        _qualitySettingsApplied = liveTune->QualitySettingsApplied.SubscribeScoped(
            [this](int qualitySetting) { OnQualitySettingsApplied(qualitySetting); });
    }
}

void KesGmControllerBase::OnDestroy() {
    _qualitySettingsApplied.Reset();
}

void KesGmControllerBase::Start() {
    _log.Debug("Initializing");

    const HostConfiguration& configuration = Current().configuration;
    // The address has to be set before KesGm::Initialize below, which starts the handshake.
    if (!configuration.trackerUrl.empty())
        KesGm::SetKesGmTrackerUrl(configuration.trackerUrl);
    // An override counts by being present, not by its value: with scene id 7 and an override of 0,
    // the result is 0.
    const std::int32_t gameId = configuration.gameId.value_or(_gameId);
    if (configuration.secretKey.empty())
        _log.Error("No secret key is configured; the tracking server will refuse this game.");
    auto config = std::make_shared<KesGmConfig>(gameId, configuration.secretKey);

    if (KesRemoteSettingsProvider* remoteSettings = KesGm::RemoteSettings();
        remoteSettings != nullptr) {
        // The lambda needs no life check, since it captures nothing and SetIsInitialized is
        // static.
        remoteSettings->DoAfterInitialized([] { SetIsInitialized(true); });
    } else {
        _log.Error("There is no remote settings store, so the client never becomes ready.");
    }

    KesGm::Initialize(std::move(config));

    std::weak_ptr<engine::LifeToken> life = Life();
    // Queued after KesGm::Initialize: if the flag is already true the check runs at once, and the
    // facade then has its configuration.
    DoAfterInitialized([this, life] {
        if (!life.expired())
            RunPostStartCheck();
    });
}

void KesGmControllerBase::RunPostStartCheck() {
    // The first true bypasses the threshold and the interval, so an undecided iOS user is asked at
    // the first start the remote switch allows. Nothing here waits for the answer, hence the null
    // callback.
    if (_idfaAuthenticationOnInitialize)
        KesGmIDFAController::TryToInitiateAuthorization(true, true, nullptr);

    // The remote settings are also ready when they came from the saved copy (an offline
    // start, a failed first handshake); the version is then unknown until a handshake
    // succeeds, so the check waits for that one, or a forced update would never be
    // announced on such a launch.
    if (!CheckMinClientVersion()) {
        std::weak_ptr<engine::LifeToken> life = Life();
        // This waits on the facade, not on the host's own DoAfterInitialized: the host's flag is
        // already true here, so that one would repeat the check immediately, still without a
        // version.
        KesGm::DoAfterInitialized([this, life] {
            if (!life.expired())
                CheckMinClientVersion();
        });
    }
}

bool KesGmControllerBase::CheckMinClientVersion() {
    const std::optional<bool> updateRequired = IsUpdateRequired();
    if (!updateRequired)
        return false;
    if (*updateRequired && !Current().updateRequiredRaised) {
        // Set before the raise, so a check made from inside a handler does not raise the event a
        // second time.
        Current().updateRequiredRaised = true;
        _log.Error("Min Client Version requirement does NOT satisfied!");
        UpdateRequired().Raise();
    }
    // True means the versions could be compared, even when no update is needed, so the caller has
    // nothing left to wait for.
    return true;
}

void KesGmControllerBase::StoreLastActiveAt() {
    if (KesGmConfig* config = KesGm::Config(); config != nullptr)
        config->SetLastActiveAt(KestrelUtils::Clock::UtcNow());
}

void KesGmControllerBase::OnApplicationPause(bool paused) {
    _log.Debug(std::string("OnApplicationPause: ") + TrueFalse(paused));
    // The time is stored before subscribers hear of the pause. A resume stores nothing, which
    // leaves the moment of the pause in place.
    if (!_firstFrame && paused)
        StoreLastActiveAt();
    if (_firstFrame) {
        _log.Debug("On first frame. Will not fire Pause event.");
        return;
    }
    PauseStateChanged().Raise(paused);
}

// Losing the focus stores no activity time; only a pause or a quit does.
void KesGmControllerBase::OnApplicationFocus(bool focused) {
    _log.Debug(std::string("OnApplicationFocus: ") + TrueFalse(focused));
    if (_firstFrame) {
        _log.Debug("On first frame. Will not fire Focus event.");
        return;
    }
    FocusStateChanged().Raise(focused);
}

void KesGmControllerBase::OnApplicationQuit() {
    // Unlike a pause, a quit is not held back by the first frame.
    StoreLastActiveAt();
    ApplicationQuit().Raise();
}

void KesGmControllerBase::RecordInitialScreenSize() {
    // The size is taken once. Reading the display again after a change would scale an already
    // scaled size: at level 1, 1920 would become 960, then 480.
    if (_initialWidth.has_value())
        return;
    // The tuner took the screen size when the client became initialized; the display's
    // current size serves only when it has none.
    if (const KesGmLiveTune* liveTune = KesGm::LiveTune();
        liveTune != nullptr && liveTune->InitialWidth() > 0 && liveTune->InitialHeight() > 0) {
        _initialWidth = liveTune->InitialWidth();
        _initialHeight = liveTune->InitialHeight();
        return;
    }
    if (const platform::IDisplay* display = platform::Platform::Current().display;
        display != nullptr) {
        _initialWidth = display->Width();
        _initialHeight = display->Height();
    }
}

void KesGmControllerBase::OnQualitySettingsApplied(int qualitySetting) {
    platform::IDisplay* display = platform::Platform::Current().display;
    // Checked before RecordInitialScreenSize, which falls back on the display: past this point
    // both initial sizes hold a value and can be dereferenced.
    if (display == nullptr) {
        _log.Error("There is no display to set the resolution of.");
        return;
    }
    RecordInitialScreenSize();

    // In float, as the rule says, and without an integer sum that could overflow.
    const float multiplier = (static_cast<float>(qualitySetting) + 8.0f) / 18.0f;
    _log.Debug("QualitySetting: " + InvariantText::FormatInt(qualitySetting) +
                   "Multiplier: " + InvariantText::FormatFloat(multiplier),
               "ApplyQualitySettings");

    // For a 1920x1080 screen, level 1 gives 9/18 = 0.5 and 960x540, level 5 gives 13/18 and
    // 1387x780 after rounding, and level 10 gives 18/18 = 1, the full size.
    const float scaledWidth = std::nearbyint(multiplier * static_cast<float>(*_initialWidth));
    const float scaledHeight = std::nearbyint(multiplier * static_cast<float>(*_initialHeight));
    // A level outside what the tuner hands out could give sizes no integer holds.
    constexpr float intLimit = 2147483648.0f;
    // Converting a float outside the integer's range is undefined behaviour, so the test comes
    // before the casts. The limit is 2^31, which a float holds exactly; 2147483647 would be
    // rounded up to it.
    if (!(std::fabs(scaledWidth) < intLimit && std::fabs(scaledHeight) < intLimit)) {
        _log.Error("The quality level " + InvariantText::FormatInt(qualitySetting) +
                   " gives no usable resolution.");
        return;
    }
    const auto width = static_cast<std::int32_t>(scaledWidth);
    const auto height = static_cast<std::int32_t>(scaledHeight);
    display->SetResolution(width, height, true);
    _log.Debug("Resolution is set. W: " + InvariantText::FormatInt(width) +
               ", H: " + InvariantText::FormatInt(height));

    // Compared with the initial size, not the previous one: going from level 5 back to level 10
    // sets the resolution but raises nothing, while level 5 twice in a row raises twice.
    if (width != *_initialWidth || height != *_initialHeight) {
        _log.Debug("Resolution is changed!");
        ResolutionChanged().Raise(width, height);
    }
}

}  // namespace KestrelGM
