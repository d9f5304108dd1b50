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
#include "app/FarmLoad.h"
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

int Fail(const std::string& message) {
    std::cerr << "slimefarm: " << message << "\n";
    return 1;
}

// What a run reads, all of it checked before the save is opened, so a bad argument leaves
// no trace in the save. The loader refers to the registry, so neither moves.
struct Inputs {
    std::vector<InputEvent> events;
    ServicesConfig servicesConfig;
    engine::ComponentRegistry registry;
    std::optional<engine::SceneLoader> loader;
    engine::SceneData scene;
    std::string scenePath;
};

// Step 1: the outputs can be written, the input script, the services' settings and the
// scene can be read.
bool CheckInputs(const Options& options, Inputs& in, std::string& error) {
    if (options.headless && !options.screenshot.empty()) {
        error = "--screenshot needs the window: a headless run draws nothing";
        return false;
    }
    // The outputs are checked before anything runs: a long run must not end in a write
    // that was bound to fail, and nothing of the run may replace a link or a folder.
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--state-out", options.stateOut},
          {"--screenshot", options.screenshot}}) {
        if (path.empty())
            continue;
        if (const std::string problem = platform::OutputFile::Problem(path); !problem.empty()) {
            error = std::string(option) + " " + path + ": " + problem;
            return false;
        }
    }
    if (!options.inputFile.empty() && !InputScript::Load(options.inputFile, in.events, error))
        return false;
    if (!ServicesConfig::Load(options, in.servicesConfig, error))
        return false;
    RegisterEngineComponents(in.registry);
    RegisterGameComponents(in.registry);
    ServicesWiring::RegisterComponents(in.registry);
    in.loader.emplace(in.registry);
    in.scenePath = options.scene.empty() ? Application::DefaultScenePath() : options.scene;
    return in.loader->LoadFile(in.scenePath, in.scene, error);
}

// Step 2: the outside world of a Linux run, opened in the order that lets a run without a
// display stop before the save is touched: the HTTP client, the window, then the save.
class Outside {
public:
    explicit Outside(bool offline) : reachability(offline) {}

    bool Open(const Options& options, std::string& error) {
        if (!options.caFile.empty() && !http.SetCaFile(options.caFile)) {
            error = "cannot use the trust anchor " + options.caFile;
            return false;
        }
        if (!options.headless) {
            windowed = WindowedRun::Open(error);
            if (!windowed) {
                error += "; without a display, run the game with --headless";
                return false;
            }
        }
        const std::string prefsPath = options.prefsPath.empty()
                                          ? engine::SqlitePreferences::DefaultPath()
                                          : options.prefsPath;
        if (prefsPath.empty()) {
            error = "no place for the save: set HOME or XDG_DATA_HOME, or pass --prefs PATH";
            return false;
        }
        prefs = engine::SqlitePreferences::Open(prefsPath, error);
        return prefs != nullptr;
    }

    platform::Services Services() {
        platform::Services services;
        services.preferences = prefs.get();
        services.appFacts = &facts;
        services.display =
            windowed ? &windowed->Display() : static_cast<platform::IDisplay*>(&headlessDisplay);
        services.reachability = &reachability;
        services.urlOpener = &urlOpener;
        services.advertisingId = &advertisingId;
        services.socialSdk = &socialSdk;
        services.http = &http;
        return services;
    }

    // What the network stage pumps every frame.
    void Pump() {
        advertisingId.Pump();
        socialSdk.Pump();
        http.Pump();
    }

    engine::CurlHttpClient http;
    std::unique_ptr<WindowedRun> windowed;
    std::unique_ptr<engine::SqlitePreferences> prefs;
    engine::LinuxAppFacts facts;
    engine::HeadlessDisplay headlessDisplay;
    engine::LinuxReachability reachability;
    engine::LinuxUrlOpener urlOpener;
    engine::LinuxAdvertisingId advertisingId;
    engine::LocalSocialSdk socialSdk;
};

// What the frames drive, for step 4.
struct Farm {
    engine::Engine& engine;
    ScriptedInput& input;
    std::optional<AutoPlayer>& autoPlayer;
    DesktopGame& desktop;
    GameState& gameState;
};

// Step 4: the frames, in the window (following the display, or the fixed step of an
// explicit --fps, with the player's input from the window as well as the script) or
// headless (a fixed step, paced to the wall clock with --realtime). Returns the frames run.
std::int64_t RunFrames(const Options& options, Farm& farm, WindowedRun* windowed) {
    const bool showProgress = options.autoplay && options.realtime;
    const std::int64_t framesPerMinute =
        std::max<std::int64_t>(1, std::llround(60.0 * options.fps));
    std::int64_t frames = 0;
    auto step = [&](double time, float deltaTime) {
        farm.input.QueueUpTo(time);
        if (farm.autoPlayer)
            farm.autoPlayer->Step();
        farm.engine.Frame(deltaTime);
        farm.desktop.AfterFrame();
        ++frames;
        // A person watching a real-time autoplay gets a progress line every game minute.
        if (showProgress && frames % framesPerMinute == 0)
            std::cout << farm.gameState.ProgressLine() << std::endl;
    };
    if (windowed) {
        windowed->Attach(farm.engine);
        windowed->SetResizeHandler([&farm](int width, int height, bool fullScreen) {
            farm.desktop.WindowResized(width, height, fullScreen);
        });
        WindowedRun::Pace pace;
        pace.frames = options.frames;
        pace.seconds = options.seconds;
        pace.fixedStep = options.fpsGiven;
        pace.fps = options.fps;
        pace.realtime = options.realtime;
        windowed->Loop(pace, stopRequested, step);
        return frames;
    }
    const double frameTime = 1.0 / options.fps;
    std::int64_t frameLimit = -1;
    if (options.frames)
        frameLimit = *options.frames;
    if (options.seconds)
        frameLimit = static_cast<std::int64_t>(std::llround(*options.seconds * options.fps));
    const auto started = std::chrono::steady_clock::now();
    while ((frameLimit < 0 || frames < frameLimit) && !stopRequested) {
        step(static_cast<double>(frames) * frameTime, static_cast<float>(frameTime));
        if (options.realtime)
            std::this_thread::sleep_until(started +
                                          std::chrono::duration<double>(frames * frameTime));
    }
    return frames;
}

// Step 5: the run ends as a closed application ends: focus lost, paused, quitting, a final
// save, a short grace for requests in flight; then the state file. Returns the exit code.
int ShutDown(const Options& options, Farm& farm, Outside& outside,
             const engine::MixerSoundPlayer* sound, std::int64_t frames) {
    engine::Engine& engine = farm.engine;
    engine.PostApplicationEvent(engine::ApplicationEvent::Blur);
    engine.PostApplicationEvent(engine::ApplicationEvent::Pause);
    engine.PostApplicationEvent(engine::ApplicationEvent::Quit);
    engine.DeliverApplicationEvents();
    outside.prefs->Save();
    FinishRequests(engine, outside.http);

    int exitCode = 0;
    if (!options.stateOut.empty()) {
        StateOut state;
        ServicesWiring::AddState(state);
        state.AddContributor([&farm](nlohmann::json& j) { farm.gameState.Contribute(j); });
        state.AddContributor([&farm](nlohmann::json& j) { farm.desktop.Contribute(j); });
        if (sound)
            state.AddContributor([sound](nlohmann::json& j) { AddSoundState(*sound, j); });
        if (outside.windowed)
            outside.windowed->AddState(state);
        std::string error;
        if (!state.Write(options.stateOut, engine, frames, error))
            exitCode = Fail(error);
    }
    if (outside.windowed)
        outside.windowed->Detach();
    return exitCode;
}

// Steps 3 to 5 in an engine of their own, which goes before the platform services do.
int Play(const Options& options, Inputs& in, Outside& outside) {
    engine::Engine engine;
    engine.GetRandom().Seed(options.seed);
    engine.SetSaveHook([&outside] { outside.prefs->Flush(); });
    engine.AddStageHandler(engine::FrameStage::Network, [&outside] { outside.Pump(); });
    ScriptedInput input(std::move(in.events), engine);
    ServicesWiring::Configure(in.servicesConfig);

    // Step 3: the farm.
    if (options.threads)
        engine::NavigationWorld::Of(engine).SetThreadCount(*options.threads);
    std::string error;
    if (!FarmLoad::Into(engine, std::move(in.scene), error))
        return Fail(error);
    // Trigger detection measures a big crowd on the crowd's threads.
    engine::PhysicsWorld::Of(engine).SetWorkerPool(
        engine::NavigationWorld::Of(engine).SharedPool());
    // The game's summary counts harvests as they happen, and --autoplay plays.
    GameState gameState(engine);
    std::optional<AutoPlayer> autoPlayer;
    if (options.autoplay)
        autoPlayer.emplace(engine);

    // Starting the farm over loads its scene afresh; the services client's host and routine
    // worker are kept across the load, as on any scene change.
    auto reloadScene = [&]() {
        engine::SceneData fresh;
        std::string reloadError;
        if (!in.loader->LoadFile(in.scenePath, fresh, reloadError) ||
            !FarmLoad::Into(engine, std::move(fresh), reloadError)) {
            platform::Log::Error(reloadError);
            return false;
        }
        if (autoPlayer)
            autoPlayer.emplace(engine);
        return true;
    };
    // Sound only for the window: the headless run plays nothing.
    std::unique_ptr<engine::MixerSoundPlayer> sound;
    if (outside.windowed)
        sound = engine::MixerSoundPlayer::Open(AssetPaths::SoundDirectory());
    DesktopGame desktop(engine, *outside.prefs, outside.windowed.get(), sound.get(), stopRequested,
                        reloadScene);
    desktop.SceneLoaded();

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    Farm farm{engine, input, autoPlayer, desktop, gameState};
    const std::int64_t frames = RunFrames(options, farm, outside.windowed.get());
    int exitCode = 0;
    // The picture of the last frame, before the closing sequence changes anything.
    if (outside.windowed && !options.screenshot.empty() &&
        !outside.windowed->Screenshot(options.screenshot, error)) {
        exitCode = Fail(error);
    }
    const int shutDown = ShutDown(options, farm, outside, sound.get(), frames);
    return exitCode != 0 ? exitCode : shutDown;
}

}  // namespace

std::string Application::DefaultScenePath() {
    return AssetPaths::Directory() + "/scenes/farm.json";
}

int Application::Run() {
    engine::Diagnostics::SetHandler([](std::string_view text) { platform::Log::Error(text); });
    KestrelLog::KesLog::IsDebugModeOn = _options.debugLog;

    std::string error;
    Inputs inputs;
    if (!CheckInputs(_options, inputs, error))
        return Fail(error);
    Outside outside(_options.offline);
    if (!outside.Open(_options, error))
        return Fail(error);
    // Installed until the run's objects go, however the run ends.
    const platform::ScopedServices installed(outside.Services());
    return Play(_options, inputs, outside);
}

}  // namespace app
