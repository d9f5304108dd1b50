#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/ContextStatic.h"
#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "engine/core/Wait.h"
#include "foundation/log/KesLog.h"
#include "foundation/utils/DateTime.h"
#include "platform/HttpForm.h"
#include "services/core/KesGmConfig.h"
#include "services/core/KesGmGameSettings.h"

namespace KestrelGM {

// The client's sub-objects live in the folders built on top of this one; the facade only
// holds them, so it needs nothing but their names.
class KesGmReporting;
class KesGmLiveTune;
class KesGmPlayerProgress;
class KesRemoteSettingsProvider;

// The single entry point of the services client. It holds the client's shared state: the
// configuration, the player id the tracking server assigned, the initialization status, the
// server time and the game settings. The engine that runs the client keeps that state
// (engine::EngineContext), so a later engine starts with a facade that was never set up. It
// runs the initialization handshake with the tracking server and lets every other report wait
// for it (DoAfterInitialized).
//
// Main thread only. Constructed once by the lifecycle host; the construction only fills the
// static members.
class KesGm {
public:
    // Values are part of the wire and the state file; there is no value 4.
    enum class InitializationStatus : std::int32_t {
        Failed = -1,
        NotStarted = 0,
        Initializing = 1,
        RetryingToSolveConnectionProblems = 2,
        WaitingToConnectInternet = 3,
        Initialized = 5,
    };

    // The parsed initialization answer: a JSON object in document order.
    using Parameters = nlohmann::ordered_json;
    using InitializedEvent = engine::Event<const Parameters&, KesGmGameSettings&>;
    using StatusChangedEvent = engine::Event<InitializationStatus>;
    using InitializedAction = std::function<void(const Parameters&, KesGmGameSettings&)>;

    // How the facade creates the sub-objects that later parts of the client supply. Each
    // factory may be left empty; the member then stays null and the facade carries on
    // without it, so every user of a sub-object checks for null.
    struct SubObjectFactories {
        std::function<std::shared_ptr<KesGmReporting>()> reporting;
        std::function<std::shared_ptr<KesGmLiveTune>()> liveTune;
        std::function<std::shared_ptr<KesGmPlayerProgress>(bool persistentProgressEnabled)>
            playerProgress;
        std::function<std::shared_ptr<KesRemoteSettingsProvider>()> remoteSettings;
    };

    // A routine wait that ends when the predicate holds or when the given seconds of scaled
    // game time have passed, whichever comes first. It is checked once per frame, from the
    // frame after the routine began to wait; each check first takes the last frame's scaled
    // duration off the remaining time.
    //
    //     engine::Wait wait = KesGm::WaitUntilWithTimeout([] { return ready; }, 5.0f);
    //     co_await std::move(wait);
    //
    // Keep it in a named variable as above: GCC 12 destroys a converted temporary that lives
    // across the suspension twice.
    class WaitUntilWithTimeout {
    public:
        WaitUntilWithTimeout(std::function<bool()> predicate, float timeoutSeconds);

        // Takes one frame's scaled duration off and tells whether the wait is over.
        bool Check(float scaledFrameSeconds);
        float RemainingSeconds() const { return _state->remaining; }

        // The engine wait that runs Check() with the running engine's frame duration.
        operator engine::Wait() const;  // NOLINT(google-explicit-constructor)

    private:
        struct State {
            std::function<bool()> predicate;
            float remaining = 0.0f;
        };
        std::shared_ptr<State> _state;
    };

    // Stores the game settings record and creates the sub-objects (reporting, live tuning,
    // player progress), in that order.
    explicit KesGm(std::shared_ptr<KesGmGameSettings> gameSettings);

    // Starts the handshake (waiting for a network first when there is none). Refused after
    // success and for a configuration with game id 0.
    static void Initialize(std::shared_ptr<KesGmConfig> config);

    // True exactly when the handshake has given a player id.
    static bool IsInitialized() { return Shared()._playerId != 0; }
    static std::int64_t PlayerId() { return Shared()._playerId; }

    static InitializationStatus Status() { return Shared()._status; }
    // A value equal to the current one does nothing; a new value is stored, then announced.
    static void SetStatus(InitializationStatus status);

    // The device's UTC time, corrected by the difference to the server's clock once the
    // handshake has delivered the server time.
    static KestrelUtils::DateTime ServerTimeNow();

    // The configuration handed to Initialize; null before that.
    static KesGmConfig* Config() { return Shared()._config.get(); }
    static const std::shared_ptr<KesGmConfig>& SharedConfig() { return Shared()._config; }

    // The game settings record; the handshake updates it in place. Null before the facade
    // has been constructed.
    static KesGmGameSettings* GameSettings() { return Shared()._gameSettings.get(); }

    // The remote settings store, created on first access and kept from then on. Null while
    // no factory for it has been installed.
    static KesRemoteSettingsProvider* RemoteSettings();

    static KesGmReporting* Reporting() { return Shared()._reporting.get(); }
    static KesGmLiveTune* LiveTune() { return Shared()._liveTune.get(); }
    static KesGmPlayerProgress* PlayerProgress() { return Shared()._playerProgress.get(); }

    // Installed before the facade is constructed (and before RemoteSettings() is first read).
    static SubObjectFactories& Factories() { return Shared()._factories; }

    // Raised once, when the handshake succeeds; PlayerId is already set then.
    static InitializedEvent& Initialized();
    // Raised with every new value of Status.
    static StatusChangedEvent& StatusChanged();

    // The base URL every endpoint is appended to, "/tracker" included.
    static const std::string& KesGmTrackerUrl() { return Shared()._trackerUrl; }
    static void SetKesGmTrackerUrl(std::string url);
    static constexpr const char* DefaultTrackerUrl = "https://127.0.0.1:8443/tracker";

    // The platform id reported when running neither on iOS nor on Android.
    static inline engine::ContextStatic<std::int32_t, "KesGm.SimulatePlatform"> SimulatePlatform;

    // A new form that starts with the head every tracker request carries: the client API
    // version, the secret key and the game id of the current configuration.
    static platform::HttpForm CreateRequest();

    // Runs the action at once when initialized, otherwise once, when Initialized is raised.
    static void DoAfterInitialized(InitializedAction action);
    static void DoAfterInitialized(std::function<void()> action);

    // Hands the game's store page to the platform's URL opener.
    static void OpenStorePage();

protected:
    static KestrelLog::KesLog& Log();

private:
    static engine::RoutineOf<"KesGm", "InitializeRoutine"> InitializeRoutine();
    static void StartInitialization();
    static void Fail();
    static void SetServerTime(KestrelUtils::DateTime serverTime);

    // The facade's state, sub-objects and configuration belong to the engine that runs the
    // client (engine::EngineContext): made with the first use in a game (or before the engine,
    // then taken over by it), gone with its engine. The host installs the factories and the
    // tracker URL anew in each engine's scene.
    struct State {
        SubObjectFactories _factories;
        std::string _trackerUrl = DefaultTrackerUrl;
        std::shared_ptr<KesGmReporting> _reporting;
        std::shared_ptr<KesGmLiveTune> _liveTune;
        std::shared_ptr<KesRemoteSettingsProvider> _remoteSettings;
        std::shared_ptr<KesGmPlayerProgress> _playerProgress;
        std::int64_t _playerId = 0;
        InitializationStatus _status = InitializationStatus::NotStarted;
        bool _failedOnce = false;
        Parameters _parameters = Parameters::object();
        std::shared_ptr<KesGmGameSettings> _gameSettings;
        std::int64_t _serverClientTimeDiffTicks = 0;
        std::optional<KestrelUtils::DateTime> _serverTime;
        std::shared_ptr<KesGmConfig> _config;
        InitializedEvent initialized;
        StatusChangedEvent statusChanged;
    };
    static State& Shared();
    static constexpr double _clientApiVersion = 1.2;
    static constexpr int RetryIntervalInSeconds = 10;
    static constexpr const char* GameSettingsKey = "gameSettings";
    static constexpr const char* ServerTimeKey = "serverTime";
};

}  // namespace KestrelGM
