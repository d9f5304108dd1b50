#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "engine/core/Event.h"
#include "foundation/log/KesLog.h"
#include "foundation/utils/SingletonBehaviour.h"
#include "services/core/GameSettings.h"
#include "services/host/HostConfiguration.h"
#include "services/remote_settings/RemoteBool.h"

namespace KestrelGM {

// The services client's place in the scene. It carries the game's identity, starts the
// client when the scene starts, survives scene loads and turns the application's life events
// (pause, focus, quit) into the client's own static events, which the reports subscribe to.
// It also scales the screen resolution when the live tuner decides a quality level, checks
// the minimum client version the server demands and installs the process-wide check of
// server certificates.
//
// Start-up: construction (the remote settings store comes into being) -> OnAwake (facade
// constructed) -> Start (configuration made, handshake started) -> one physics step interval
// later the first frame is over -> remote settings available (IsInitialized, post-start
// check) -> handshake done. Pause and focus changes during the first frame are logged but not
// announced.
//
// The game id and the editor-side game settings are scene data; the secret key comes from
// the process configuration (Configure), never from the scene. Main thread only, except the
// certificate check, which reads no shared state.
class KesGmControllerBase : public KestrelUtils::SingletonBehaviour<KesGmControllerBase> {
public:
    using InitializedEvent = engine::Event<>;
    using StateChangedEvent = engine::Event<bool>;
    using ApplicationQuitEvent = engine::Event<>;
    using UpdateRequiredEvent = engine::Event<>;
    using ResolutionChangedEvent = engine::Event<std::int32_t, std::int32_t>;

    KesGmControllerBase();
    KesGmControllerBase(const KesGmControllerBase& other) = default;
    ~KesGmControllerBase() override;

    // Raised whenever IsInitialized changes.
    static InitializedEvent& Initialized();
    // The application was paused (true) or resumed (false).
    static StateChangedEvent& PauseStateChanged();
    // The application gained (true) or lost (false) the focus.
    static StateChangedEvent& FocusStateChanged();
    static ApplicationQuitEvent& ApplicationQuit();
    // The server demands a newer client version.
    static UpdateRequiredEvent& UpdateRequired();
    // The host set a screen resolution different from the initial one (width, height).
    static ResolutionChangedEvent& ResolutionChanged();

    // True once the remote settings store has become available (received or offline).
    static bool IsInitialized();
    // The current value does nothing; a new one is stored and announced.
    static void SetIsInitialized(bool value);
    // Runs the action now when initialized, otherwise once, when it becomes initialized.
    static void DoAfterInitialized(std::function<void()> action);

    // No value (with an error) while the facade is not initialized; otherwise whether the
    // server's minimum client version is above this client's.
    std::optional<bool> IsUpdateRequired();

    // Remote switch "idfaAuthenticationOnInitialize": ask for tracking permission at start.
    const RemoteBool& IdfaAuthenticationOnInitialize() const {
        return _idfaAuthenticationOnInitialize;
    }

    // Scene data.
    std::int32_t GameId() const { return _gameId; }
    void SetGameId(std::int32_t gameId) { _gameId = gameId; }
    const GameSettings& GetGameSettings() const { return _gameSettings; }
    void SetGameSettings(GameSettings gameSettings) { _gameSettings = std::move(gameSettings); }

    // The process configuration the host starts the client with (secret key, game id
    // override, tracker URL). Set before the scene starts; set before the engine exists, it
    // goes to the next engine made.
    static void Configure(HostConfiguration configuration);

protected:
    void OnAwake() override;
    void OnDestroy() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    // The live tuner decided a quality level (1 to 10): scales the screen resolution.
    virtual void OnQualitySettingsApplied(int qualitySetting);

    KestrelLog::KesLog& Log() { return _log; }

private:
    void RunPostStartCheck();
    // Raises UpdateRequired when the server's minimum version is above this client's, at
    // most once per run; returns false when the check has no value yet.
    bool CheckMinClientVersion();
    void StoreLastActiveAt();
    void RecordInitialScreenSize();

    // The events, flags and configuration live with the engine (engine::EngineContext).
    struct State;
    static State& Current();

    std::int32_t _gameId = 0;
    GameSettings _gameSettings;
    bool _firstFrame = false;
    // Declared before the log: its construction is the first access to the remote settings.
    RemoteBool _idfaAuthenticationOnInitialize;
    KestrelLog::KesLog _log;
    // The screen size the resolution is scaled from, taken when the client became
    // initialized (or at the first quality decision, if that comes first).
    std::optional<std::int32_t> _initialWidth;
    std::optional<std::int32_t> _initialHeight;
    // The subscription to the live tuner's quality decisions; 0 while there is none.
    engine::Subscription _qualitySettingsApplied;
};

}  // namespace KestrelGM
