#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/WindowedRun.h"
#include "engine/scene/SceneLoader.h"

namespace engine {
class Engine;
class FetchHttpClient;
class IdbfsPreferences;
class MixerSoundPlayer;
class WebAppFacts;
class WebReachability;
class WebUrlOpener;
class HeadlessDisplay;
class LinuxAdvertisingId;
class LocalSocialSdk;
class ComponentRegistry;
}  // namespace engine

namespace app {

class AutoPlayer;
class DesktopGame;
class GameState;
class PageWindow;

// The game in the browser, for the life of the page: the same scene, rules, services client
// and desktop features as the windowed desktop run, on the browser's platform (Fetch,
// IndexedDB, WebGL 2), driven one frame per animation frame instead of by a loop of its own.
//
// The page's life is the phone's: the page hidden is focus lost and pause, shown again is
// focus and resume, and the page going away is quit. Those events are delivered at once,
// since a hidden page gets no animation frames; while it is hidden a timer still moves the
// services client's requests and routines on, so the reports of a pause go out. A run with
// a time limit (seconds=) ends as a closed application ends, as on the desktop.
class WebGame {
public:
    // `extraSlimes` wandering slimes join the farm at the start, spread over the walkable
    // ground around the farmer as the farm frame's benchmark spreads them, so the browser's
    // frame can be measured against the native one (slimes=N in the page's address).
    WebGame(Options options, int extraSlimes);
    ~WebGame();
    WebGame(const WebGame&) = delete;
    WebGame& operator=(const WebGame&) = delete;

    // Opens the canvas and the save and loads the farm; false with the reason on stderr.
    [[nodiscard]] bool Start();
    // One animation frame.
    void Frame();
    // The page's lifecycle.
    void PageHidden(bool hidden);
    void PageGone();
    // While hidden: requests and routines move on without frames.
    void BackgroundTick();

    // The state summary (as --state-out writes it) at this moment, or at the run's end once
    // it has finished.
    std::string State() const;
    std::int64_t Frames() const;
    // Where the farmer stands, as JSON [x, y, z] (null without one), for the touch tests.
    std::string FarmerPosition() const;
    // The median time of the engine's last frames (Engine::Frame without its drawing), in
    // milliseconds; 0 before the first.
    double EngineFrameMilliseconds() const;
    bool Finished() const { return _phase == Phase::Finished; }

private:
    enum class Phase { Playing, Closing, Finished };

    void AddSlimes(const std::vector<const engine::GameObject*>& templates);
    void Close();
    void Finish();

    Options _options;
    std::atomic<bool> _stop{false};
    Phase _phase = Phase::Playing;
    bool _hidden = false;
    bool _gone = false;
    bool _ready = false;
    std::chrono::steady_clock::time_point _closingSince;
    std::string _finalState;
    std::string _scenePath;

    std::unique_ptr<engine::ComponentRegistry> _registry;
    std::unique_ptr<engine::SceneLoader> _loader;
    std::unique_ptr<engine::FetchHttpClient> _http;
    std::unique_ptr<WindowedRun> _windowed;
    std::unique_ptr<PageWindow> _pageWindow;
    std::unique_ptr<engine::IdbfsPreferences> _prefs;
    std::unique_ptr<engine::WebAppFacts> _facts;
    std::unique_ptr<engine::WebReachability> _reachability;
    std::unique_ptr<engine::WebUrlOpener> _urlOpener;
    std::unique_ptr<engine::LinuxAdvertisingId> _advertisingId;
    std::unique_ptr<engine::LocalSocialSdk> _socialSdk;
    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<GameState> _gameState;
    std::unique_ptr<AutoPlayer> _autoPlayer;
    std::unique_ptr<engine::MixerSoundPlayer> _sound;
    std::unique_ptr<DesktopGame> _desktop;
    std::int64_t _frames = 0;
    int _extraSlimes = 0;
    // The engine's recent frame times, a ring.
    std::vector<double> _frameMilliseconds;
    std::size_t _nextFrameTime = 0;
    int _pageWidth = 0;
    int _pageHeight = 0;
};

}  // namespace app
