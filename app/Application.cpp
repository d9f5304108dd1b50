#include "app/Application.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

#include "app/AssetPaths.h"
#include "app/AutoPlayer.h"
#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/GameState.h"
#include "app/InputScript.h"
#include "app/ServicesConfig.h"
#include "app/ServicesWiring.h"
#include "app/WindowedRun.h"
#include "app/desktop/DesktopGame.h"
#include "engine/audio/MixerSoundPlayer.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/linux/CurlHttpClient.h"
#include "engine/linux/HeadlessDisplay.h"
#include "engine/linux/LinuxAdvertisingId.h"
#include "engine/linux/LinuxAppFacts.h"
#include "engine/linux/LinuxReachability.h"
#include "engine/linux/LinuxUrlOpener.h"
#include "engine/linux/LocalSocialSdk.h"
#include "engine/linux/SqlitePreferences.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/InputSystem.h"
#include "foundation/log/KesLog.h"
#include "game/PlayerController.h"
#include "platform/Log.h"
#include "platform/OutputFile.h"
#include "platform/Platform.h"
#include "platform/ScopedServices.h"

namespace app {

namespace {

std::atomic<bool> stopRequested{false};

void OnStopSignal(int) {
    stopRequested = true;
}

// Hands scripted events to the engine before the frame that starts at or after their time.
class ScriptedInput {
public:
    ScriptedInput(std::vector<InputEvent> events, engine::Engine& engine)
        : _events(std::move(events)), _engine(engine), _input(engine::InputSystem::Of(engine)) {}

    void QueueUpTo(double time) {
        // A tiny tolerance, so an event at 0.5 s is not late by a rounding error of the
        // accumulated frame times.
        while (_next < _events.size() && _events[_next].time <= time + 1e-9) {
            const InputEvent& e = _events[_next++];
            switch (e.kind) {
                case InputEvent::Kind::Down:
                    _input.QueuePointerDown();
                    break;
                case InputEvent::Kind::Up:
                    _input.QueuePointerUp();
                    break;
                case InputEvent::Kind::Stick:
                    _input.QueueStick(e.horizontal, e.vertical);
                    break;
                case InputEvent::Kind::Press:
                    _input.QueueButtonPress(e.button);
                    break;
                case InputEvent::Kind::Pause:
                    _engine.PostApplicationEvent(engine::ApplicationEvent::Pause);
                    break;
                case InputEvent::Kind::Resume:
                    _engine.PostApplicationEvent(engine::ApplicationEvent::Resume);
                    break;
                case InputEvent::Kind::Focus:
                    _engine.PostApplicationEvent(engine::ApplicationEvent::Focus);
                    break;
                case InputEvent::Kind::Blur:
                    _engine.PostApplicationEvent(engine::ApplicationEvent::Blur);
                    break;
                case InputEvent::Kind::Key:
                    _input.QueueKey(e.button);
                    break;
            }
        }
    }

private:
    std::vector<InputEvent> _events;
    std::size_t _next = 0;
    engine::Engine& _engine;
    engine::InputSystem& _input;
};

// Requests still in flight at the end get a short grace time of wall time to finish
// (their routines may still store what they learn), then the rest are aborted. Reports
// that must not be lost are stored before they are sent, so aborting loses none of them.
void FinishRequests(engine::Engine& engine, platform::IHttpClient& http) {
    // Requests in flight get at most 200 ms: the rest of a quit (the last frame's sleep, the
    // final saves, aborting, closing the store, process exit: about 25 ms together) must
    // fit in the 250 ms a quit may take.
    constexpr auto Grace = std::chrono::milliseconds(200);
    const auto deadline = std::chrono::steady_clock::now() + Grace;
    while (http.InFlight() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        http.Pump();
        engine.Routines().Tick();
    }
    http.AbortAll();
}

// sound {silent, mixedFrames, played: [{sound, frame, volume}]}: what the mixer started,
// and where in its output, so a test can listen at those places.
void AddSoundState(const engine::MixerSoundPlayer& sound, nlohmann::json& state) {
    nlohmann::json played = nlohmann::json::array();
    for (const auto& p : sound.PlayedSounds())
        played.push_back({{"sound", p.sound}, {"frame", p.frame}, {"volume", p.volume}});
    state["sound"] = {
        {"silent", sound.IsSilent()}, {"mixedFrames", sound.MixedFrames()}, {"played", played}};
}

// Puts the farm's objects into the engine and bakes its navigation, which keeps its full
// detail around the farmer. Between frames only, as every scene load is.
bool LoadFarm(engine::Engine& engine, engine::SceneData scene, std::string& error) {
    engine.AdoptTemplates(std::move(scene.templates));
    if (!engine.LoadScene(std::move(scene.objects))) {
        error = "the farm's scene could not be loaded";
        return false;
    }
    engine::NavigationWorld& navigation = engine::NavigationWorld::Of(engine);
    // A scene without walkable ground still plays, without a mesh; Build has logged why.
    static_cast<void>(navigation.Build());
    if (PlayerController* farmer = PlayerController::instance.Get())
        navigation.SetFocus(&farmer->GetGameObject());
    return true;
}

int Fail(const std::string& message) {
    std::cerr << "slimefarm: " << message << "\n";
    return 1;
}

}  // namespace

std::string Application::DefaultScenePath() {
    return AssetPaths::Directory() + "/scenes/farm.json";
}

int Application::Run() {
    if (_options.headless && !_options.screenshot.empty())
        return Fail("--screenshot needs the window: a headless run draws nothing");

    // The outputs are checked before anything runs: a long run must not end in a write
    // that was bound to fail, and nothing of the run may replace a link or a folder.
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--state-out", _options.stateOut},
          {"--screenshot", _options.screenshot}}) {
        if (path.empty())
            continue;
        if (const std::string problem = platform::OutputFile::Problem(path); !problem.empty())
            return Fail(std::string(option) + " " + path + ": " + problem);
    }

    engine::Diagnostics::SetHandler([](std::string_view text) { platform::Log::Error(text); });
    KestrelLog::KesLog::IsDebugModeOn = _options.debugLog;

    std::string error;
    std::vector<InputEvent> events;
    if (!_options.inputFile.empty() && !InputScript::Load(_options.inputFile, events, error))
        return Fail(error);

    // Everything the run reads is checked before the save is opened, so bad input leaves
    // no trace in it.
    ServicesConfig servicesConfig;
    if (!ServicesConfig::Load(_options, servicesConfig, error))
        return Fail(error);
    engine::ComponentRegistry registry;
    RegisterEngineComponents(registry);
    RegisterGameComponents(registry);
    ServicesWiring::RegisterComponents(registry);
    engine::SceneLoader loader(registry);
    engine::SceneData scene;
    const std::string scenePath = _options.scene.empty() ? DefaultScenePath() : _options.scene;
    if (!loader.LoadFile(scenePath, scene, error))
        return Fail(error);

    engine::CurlHttpClient http;
    if (!_options.caFile.empty() && !http.SetCaFile(_options.caFile))
        return Fail("cannot use the trust anchor " + _options.caFile);

    // The window too opens before the save does: without a display the run stops here.
    std::unique_ptr<WindowedRun> windowed;
    if (!_options.headless) {
        windowed = WindowedRun::Open(error);
        if (!windowed)
            return Fail(error + "; without a display, run the game with --headless");
    }

    std::string prefsPath =
        _options.prefsPath.empty() ? engine::SqlitePreferences::DefaultPath() : _options.prefsPath;
    if (prefsPath.empty())
        return Fail("no place for the save: set HOME or XDG_DATA_HOME, or pass --prefs PATH");
    std::unique_ptr<engine::SqlitePreferences> prefs =
        engine::SqlitePreferences::Open(prefsPath, error);
    if (!prefs)
        return Fail(error);

    engine::LinuxAppFacts facts;
    engine::HeadlessDisplay headlessDisplay;
    platform::IDisplay& display = windowed ? windowed->Display() : headlessDisplay;
    engine::LinuxReachability reachability(_options.offline);
    engine::LinuxUrlOpener urlOpener;
    engine::LinuxAdvertisingId advertisingId;
    engine::LocalSocialSdk socialSdk;
    platform::Services services;
    services.preferences = prefs.get();
    services.appFacts = &facts;
    services.display = &display;
    services.reachability = &reachability;
    services.urlOpener = &urlOpener;
    services.advertisingId = &advertisingId;
    services.socialSdk = &socialSdk;
    services.http = &http;
    // Installed until the run's objects go, however the run ends.
    const platform::ScopedServices installed(services);

    int exitCode = 0;
    {
        engine::Engine engine;
        engine.GetRandom().Seed(_options.seed);
        engine.SetSaveHook([&prefs] { prefs->Flush(); });
        engine.AddStageHandler(engine::FrameStage::Network, [&] {
            advertisingId.Pump();
            socialSdk.Pump();
            http.Pump();
        });
        ScriptedInput input(std::move(events), engine);
        ServicesWiring::Configure(servicesConfig);
        if (_options.threads)
            engine::NavigationWorld::Of(engine).SetThreadCount(*_options.threads);
        if (!LoadFarm(engine, std::move(scene), error))
            return Fail(error);
        // Trigger detection measures a big crowd on the crowd's threads.
        engine::PhysicsWorld::Of(engine).SetWorkerPool(
            engine::NavigationWorld::Of(engine).SharedPool());

        // The game's summary counts harvests as they happen, and --autoplay plays; a person
        // watching a real-time autoplay gets a progress line every game minute.
        GameState gameState(engine);
        std::optional<AutoPlayer> autoPlayer;
        if (_options.autoplay)
            autoPlayer.emplace(engine);

        // Starting the farm over loads its scene afresh; the services client's host and
        // routine worker are kept across the load, as on any scene change.
        auto reloadScene = [&]() {
            engine::SceneData fresh;
            std::string reloadError;
            if (!loader.LoadFile(scenePath, fresh, reloadError)) {
                platform::Log::Error(reloadError);
                return false;
            }
            if (!LoadFarm(engine, std::move(fresh), reloadError)) {
                platform::Log::Error(reloadError);
                return false;
            }
            if (autoPlayer)
                autoPlayer.emplace(engine);
            return true;
        };
        // Sound only for the window: the headless run plays nothing.
        std::unique_ptr<engine::MixerSoundPlayer> sound;
        if (windowed)
            sound = engine::MixerSoundPlayer::Open(AssetPaths::SoundDirectory());
        DesktopGame desktop(engine, *prefs, windowed.get(), sound.get(), stopRequested,
                            reloadScene);
        desktop.SceneLoaded();
        const bool showProgress = _options.autoplay && _options.realtime;
        const std::int64_t framesPerMinute =
            std::max<std::int64_t>(1, std::llround(60.0 * _options.fps));

        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);

        std::int64_t frames = 0;
        auto countFrame = [&] {
            desktop.AfterFrame();
            ++frames;
            if (showProgress && frames % framesPerMinute == 0)
                std::cout << gameState.ProgressLine() << std::endl;
        };
        if (windowed) {
            // The window: frames follow the display (or the fixed step of an explicit
            // --fps), and the player's input comes from the window as well as the script.
            windowed->Attach(engine);
            windowed->SetResizeHandler([&desktop](int width, int height, bool fullScreen) {
                desktop.WindowResized(width, height, fullScreen);
            });
            WindowedRun::Pace pace;
            pace.frames = _options.frames;
            pace.seconds = _options.seconds;
            pace.fixedStep = _options.fpsGiven;
            pace.fps = _options.fps;
            pace.realtime = _options.realtime;
            windowed->Loop(pace, stopRequested, [&](double time, float deltaTime) {
                input.QueueUpTo(time);
                if (autoPlayer)
                    autoPlayer->Step();
                engine.Frame(deltaTime);
                countFrame();
            });
            // The picture of the last frame, before the closing sequence changes anything.
            if (!_options.screenshot.empty() && !windowed->Screenshot(_options.screenshot, error))
                exitCode = Fail(error);
        } else {
            const double frameTime = 1.0 / _options.fps;
            std::int64_t frameLimit = -1;
            if (_options.frames)
                frameLimit = *_options.frames;
            if (_options.seconds)
                frameLimit =
                    static_cast<std::int64_t>(std::llround(*_options.seconds * _options.fps));

            const auto started = std::chrono::steady_clock::now();
            while ((frameLimit < 0 || frames < frameLimit) && !stopRequested) {
                input.QueueUpTo(static_cast<double>(frames) * frameTime);
                if (autoPlayer)
                    autoPlayer->Step();
                engine.Frame(static_cast<float>(frameTime));
                countFrame();
                if (_options.realtime) {
                    std::this_thread::sleep_until(
                        started + std::chrono::duration<double>(frames * frameTime));
                }
            }
        }

        // The run ends as a closed application ends: focus lost, paused, quitting, and a
        // final save.
        engine.PostApplicationEvent(engine::ApplicationEvent::Blur);
        engine.PostApplicationEvent(engine::ApplicationEvent::Pause);
        engine.PostApplicationEvent(engine::ApplicationEvent::Quit);
        engine.DeliverApplicationEvents();
        prefs->Save();
        FinishRequests(engine, http);

        if (!_options.stateOut.empty()) {
            StateOut state;
            ServicesWiring::AddState(state);
            state.AddContributor([&gameState](nlohmann::json& j) { gameState.Contribute(j); });
            state.AddContributor([&desktop](nlohmann::json& j) { desktop.Contribute(j); });
            if (sound)
                state.AddContributor([&sound](nlohmann::json& j) { AddSoundState(*sound, j); });
            if (windowed)
                windowed->AddState(state);
            if (!state.Write(_options.stateOut, engine, frames, error))
                exitCode = Fail(error);
        }
        if (windowed)
            windowed->Detach();
    }
    return exitCode;
}

}  // namespace app
