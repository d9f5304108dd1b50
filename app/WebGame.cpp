#include "app/WebGame.h"

#include <emscripten.h>

#include <algorithm>
#include <iostream>

#include "app/AssetPaths.h"
#include "app/AutoPlayer.h"
#include "app/EngineComponents.h"
#include "app/FarmLoad.h"
#include "app/GameComponents.h"
#include "app/GameState.h"
#include "app/PageWindow.h"
#include "app/ServicesConfig.h"
#include "app/ServicesWiring.h"
#include "app/StateOut.h"
#include "app/desktop/DesktopGame.h"
#include "engine/audio/MixerSoundPlayer.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/Random.h"
#include "engine/linux/LinuxAdvertisingId.h"
#include "engine/linux/LocalSocialSdk.h"
#include "engine/linux/SqlitePreferences.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "engine/web/FetchHttpClient.h"
#include "engine/web/IdbfsPreferences.h"
#include "engine/web/WebAppFacts.h"
#include "engine/web/WebReachability.h"
#include "engine/web/WebUrlOpener.h"
#include "foundation/log/KesLog.h"
#include "game/PlayerController.h"
#include "platform/Log.h"
#include "platform/Platform.h"

namespace app {

namespace {

// Requests in flight at the end of a timed run get at most this much wall time, as on the
// desktop; the page keeps drawing meanwhile.
constexpr auto Grace = std::chrono::milliseconds(200);

// clang-format off
EM_JS(int, slimefarm_page_width, (), { return window.innerWidth | 0; });
EM_JS(int, slimefarm_page_height, (), { return window.innerHeight | 0; });
// The page's script shows these to the tests (window.slimefarmTest).
EM_JS(void, slimefarm_mark, (const char* what), {
    if (Module.slimefarmMark) Module.slimefarmMark(UTF8ToString(what));
});
// clang-format on

bool Fail(const std::string& message) {
    std::cerr << "slimefarm: " << message << "\n";
    return false;
}

}  // namespace

WebGame::WebGame(Options options, int extraSlimes)
    : _options(std::move(options)), _extraSlimes(extraSlimes) {}

WebGame::~WebGame() {
    if (_windowed)
        _windowed->Detach();
    _desktop.reset();
    _sound.reset();
    _autoPlayer.reset();
    _gameState.reset();
    _engine.reset();
    platform::Platform::Reset();
}

bool WebGame::Start() {
    engine::Diagnostics::SetHandler([](std::string_view text) { platform::Log::Error(text); });
    KestrelLog::KesLog::IsDebugModeOn = _options.debugLog;

    std::string error;
    ServicesConfig servicesConfig;
    if (!ServicesConfig::Load(_options, servicesConfig, error))
        return Fail(error);
    _registry = std::make_unique<engine::ComponentRegistry>();
    RegisterEngineComponents(*_registry);
    RegisterGameComponents(*_registry);
    ServicesWiring::RegisterComponents(*_registry);
    _loader = std::make_unique<engine::SceneLoader>(*_registry);
    engine::SceneData scene;
    _scenePath = AssetPaths::Directory() + "/scenes/farm.json";
    if (!_loader->LoadFile(_scenePath, scene, error))
        return Fail(error);

    _http = std::make_unique<engine::FetchHttpClient>();
    _windowed = WindowedRun::Open(error);
    if (!_windowed)
        return Fail(error);
    _pageWindow = std::make_unique<PageWindow>(*_windowed);
    std::unique_ptr<engine::SqlitePreferences> store =
        engine::SqlitePreferences::Open(engine::IdbfsPreferences::StorePath(), error);
    if (!store)
        return Fail(error);
    _prefs = std::make_unique<engine::IdbfsPreferences>(std::move(store));

    _facts = std::make_unique<engine::WebAppFacts>();
    _reachability = std::make_unique<engine::WebReachability>(_options.offline);
    _urlOpener = std::make_unique<engine::WebUrlOpener>();
    _advertisingId = std::make_unique<engine::LinuxAdvertisingId>();
    _socialSdk = std::make_unique<engine::LocalSocialSdk>();
    platform::Services& services = platform::Platform::Current();
    services.preferences = _prefs.get();
    services.appFacts = _facts.get();
    services.display = &_windowed->Display();
    services.reachability = _reachability.get();
    services.urlOpener = _urlOpener.get();
    services.advertisingId = _advertisingId.get();
    services.socialSdk = _socialSdk.get();
    services.http = _http.get();

    _engine = std::make_unique<engine::Engine>();
    engine::Engine& engine = *_engine;
    engine.GetRandom().Seed(_options.seed);
    engine.SetSaveHook([this] { _prefs->Save(); });
    engine.AddStageHandler(engine::FrameStage::Network, [this] {
        _advertisingId->Pump();
        _socialSdk->Pump();
        _http->Pump();
    });
    ServicesWiring::Configure(servicesConfig);
    // One thread: the crowd's step gives the same results with any number of them.
    engine::NavigationWorld::Of(engine).SetThreadCount(_options.threads.value_or(1));
    std::vector<const engine::GameObject*> slimeTemplates;
    for (const auto& object : scene.templates)
        if (object->Name().find("Slime") != std::string::npos)
            slimeTemplates.push_back(object.get());
    if (!FarmLoad::Into(*_engine, std::move(scene), error))
        return Fail(error);
    AddSlimes(slimeTemplates);
    engine::PhysicsWorld::Of(engine).SetWorkerPool(
        engine::NavigationWorld::Of(engine).SharedPool());
    _gameState = std::make_unique<GameState>(engine);
    if (_options.autoplay)
        _autoPlayer = std::make_unique<AutoPlayer>(engine);

    auto reloadScene = [this]() {
        engine::SceneData fresh;
        std::string reloadError;
        if (!_loader->LoadFile(_scenePath, fresh, reloadError) ||
            !FarmLoad::Into(*_engine, std::move(fresh), reloadError)) {
            platform::Log::Error(reloadError);
            return false;
        }
        if (_autoPlayer)
            _autoPlayer = std::make_unique<AutoPlayer>(*_engine);
        return true;
    };
    // The browser lets sound play only after the first tap; until then the mixer runs
    // silent and the page's script resumes it then.
    _sound = engine::MixerSoundPlayer::Open(AssetPaths::SoundDirectory());
    _desktop = std::make_unique<DesktopGame>(engine, *_prefs, _pageWindow.get(), _sound.get(),
                                             _stop, reloadScene);
    _desktop->SceneLoaded();

    _windowed->Attach(engine);
    WindowedRun::Pace pace;
    pace.frames = _options.frames;
    pace.seconds = _options.seconds;
    pace.fixedStep = _options.fpsGiven;
    pace.fps = _options.fps;
    _windowed->BeginLoop(pace);
    return true;
}

void WebGame::AddSlimes(const std::vector<const engine::GameObject*>& templates) {
    if (_extraSlimes <= 0 || templates.empty())
        return;
    // As the farm frame's benchmark places them: around the farmer, a pick too far from the
    // walkable ground drawn again, from a random sequence of their own.
    constexpr float Spread = 40.0f;
    constexpr int MaxPlacementAttempts = 64;
    engine::NavigationWorld& world = engine::NavigationWorld::Of(*_engine);
    glm::vec3 centre(0.0f);
    if (PlayerController* farmer = PlayerController::instance.Get())
        centre = farmer->GetGameObject().GetTransform().Position();
    engine::Random placement(7);
    for (int i = 0; i < _extraSlimes; ++i) {
        std::optional<glm::vec3> at;
        for (int attempt = 0; attempt < MaxPlacementAttempts && !at; ++attempt) {
            const glm::vec3 pick = centre + glm::vec3(placement.Range(-Spread, Spread), 0.0f,
                                                      placement.Range(-Spread, Spread));
            at = world.SamplePosition(pick, 10.0f);
        }
        _engine->Instantiate(*templates[static_cast<std::size_t>(i) % templates.size()],
                             at.value_or(centre));
    }
}

void WebGame::Frame() {
    if (_phase == Phase::Finished || _gone)
        return;
    if (_phase == Phase::Closing) {
        // The requests of the closing sequence finish within the grace time or are aborted.
        _http->Pump();
        _engine->Routines().Tick();
        if (_http->InFlight() == 0 || std::chrono::steady_clock::now() >= _closingSince + Grace)
            Finish();
        return;
    }
    // The page decides the canvas's size: it fills the screen, turned either way.
    const int width = slimefarm_page_width();
    const int height = slimefarm_page_height();
    if (width > 0 && height > 0 && (width != _pageWidth || height != _pageHeight)) {
        _windowed->SetWindowSize(width, height);
        _pageWidth = width;
        _pageHeight = height;
    }
    const bool more = _windowed->StepLoop(_stop, [this](double, float deltaTime) {
        if (_autoPlayer)
            _autoPlayer->Step();
        const auto began = std::chrono::steady_clock::now();
        _engine->Frame(deltaTime);
        // The farm's work alone: the drawing in the render stage is left out, as the
        // headless benchmark has none.
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count() -
            _windowed->LastRenderMilliseconds();
        constexpr std::size_t KeptFrameTimes = 120;
        if (_frameMilliseconds.size() < KeptFrameTimes)
            _frameMilliseconds.push_back(took);
        else
            _frameMilliseconds[_nextFrameTime] = took;
        _nextFrameTime = (_nextFrameTime + 1) % KeptFrameTimes;
        _desktop->AfterFrame();
        ++_frames;
    });
    if (!_ready && _frames > 0) {
        _ready = true;
        slimefarm_mark("ready");
    }
    if (!more)
        Close();
}

void WebGame::Close() {
    // The run ends as a closed application ends: focus lost, paused, quitting, and a final
    // save.
    if (!_hidden) {
        _engine->PostApplicationEvent(engine::ApplicationEvent::Blur);
        _engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
    }
    _engine->PostApplicationEvent(engine::ApplicationEvent::Quit);
    _engine->DeliverApplicationEvents();
    _prefs->Save();
    _phase = Phase::Closing;
    _closingSince = std::chrono::steady_clock::now();
}

void WebGame::Finish() {
    _http->AbortAll();
    _finalState = State();
    _phase = Phase::Finished;
    slimefarm_mark("finished");
}

void WebGame::PageHidden(bool hidden) {
    if (_phase != Phase::Playing || hidden == _hidden || _gone)
        return;
    _hidden = hidden;
    // A hidden page gets no frames, so the events are delivered now, not before the next
    // frame.
    if (hidden) {
        _engine->PostApplicationEvent(engine::ApplicationEvent::Blur);
        _engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
    } else {
        _engine->PostApplicationEvent(engine::ApplicationEvent::Focus);
        _engine->PostApplicationEvent(engine::ApplicationEvent::Resume);
    }
    _engine->DeliverApplicationEvents();
    if (hidden)
        _prefs->Save();
}

void WebGame::PageGone() {
    if (_gone || !_engine)
        return;
    // The reports the quit starts may outlive the page; nothing is aborted, the browser
    // finishes them.
    _http->SetOutlivesPage(true);
    if (_phase == Phase::Playing) {
        if (!_hidden) {
            _engine->PostApplicationEvent(engine::ApplicationEvent::Blur);
            _engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
        }
        _engine->PostApplicationEvent(engine::ApplicationEvent::Quit);
        _engine->DeliverApplicationEvents();
        _prefs->Save();
        _http->Pump();
        _engine->Routines().Tick();
    }
    _gone = true;
}

void WebGame::BackgroundTick() {
    if (!_engine || _gone)
        return;
    _http->Pump();
    _engine->Routines().Tick();
}

std::string WebGame::State() const {
    if (_phase == Phase::Finished)
        return _finalState;
    if (!_engine)
        return "{}";
    StateOut state;
    ServicesWiring::AddState(state);
    state.AddContributor([this](nlohmann::json& j) { _gameState->Contribute(j); });
    state.AddContributor([this](nlohmann::json& j) { _desktop->Contribute(j); });
    if (_sound) {
        const engine::MixerSoundPlayer& sound = *_sound;
        state.AddContributor([&sound](nlohmann::json& j) {
            nlohmann::json played = nlohmann::json::array();
            for (const auto& p : sound.PlayedSounds())
                played.push_back({{"sound", p.sound}, {"frame", p.frame}, {"volume", p.volume}});
            j["sound"] = {{"silent", sound.IsSilent()},
                          {"mixedFrames", sound.MixedFrames()},
                          {"played", played}};
        });
    }
    _windowed->AddState(state);
    return state.Build(*_engine, _frames).dump(2) + "\n";
}

std::string WebGame::FarmerPosition() const {
    const PlayerController* farmer = PlayerController::instance.Get();
    if (farmer == nullptr)
        return "null";
    const glm::vec3 p = farmer->GetGameObject().GetTransform().Position();
    return nlohmann::json::array({p.x, p.y, p.z}).dump();
}

double WebGame::EngineFrameMilliseconds() const {
    if (_frameMilliseconds.empty())
        return 0.0;
    std::vector<double> sorted = _frameMilliseconds;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

std::int64_t WebGame::Frames() const {
    return _frames;
}

}  // namespace app
