#include "app/WindowedRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/ServicesWiring.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/render/CameraView.h"
#include "engine/render/FrameStats.h"
#include "engine/render/GameWindow.h"
#include "engine/render/HudRenderer.h"
#include "engine/render/PngWriter.h"
#include "engine/render/RenderList.h"
#include "engine/render/StatusOverlay.h"
#include "engine/render/WindowDisplay.h"
#include "engine/render/WindowInput.h"
#include "engine/render/WorldRenderer.h"
#include "engine/ui/InputSystem.h"
#include "game/CameraController.h"
#include "services/core/KesGm.h"
#include "services/live_tune/KesGmLiveTune.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The longest game step a slow or stalled frame (a dragged window, a breakpoint) may take,
// so the simulation never jumps through walls after a hiccup.
constexpr double MaxFrameTime = 0.1;
// A minimised window draws nothing; it still runs the game, at this pace.
constexpr double MinimizedFramePeriod = 0.1;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

WindowedRun::WindowedRun() = default;

WindowedRun::~WindowedRun() {
    // First, while everything still exists: the render handler captures this object, and the
    // engine would otherwise call Render on a destroyed one. The engine must therefore still be
    // alive here, unless Detach was called earlier.
    Detach();
    // The GL objects go before the context that holds them.
    _hud.reset();
    _world.reset();
    // Built from the window, so it goes before the window.
    _display.reset();
    _window.reset();
}

std::unique_ptr<WindowedRun> WindowedRun::Open(std::string& error) {
    // The constructor is private, so std::make_unique cannot reach it. An early return below
    // destroys the half-built run, which works because Detach does nothing without an engine and
    // resetting an empty pointer has no effect.
    std::unique_ptr<WindowedRun> run(new WindowedRun());
    run->_window = engine::GameWindow::Open("Slime Farm", engine::GameWindow::DefaultWidth,
                                            engine::GameWindow::DefaultHeight, error);
    if (!run->_window)
        return nullptr;
    run->_world = std::make_unique<engine::WorldRenderer>();
    if (!run->_world->Initialize(error))
        return nullptr;
    // Needs the renderer's largest render size, so it follows Initialize.
    run->_display =
        std::make_unique<engine::WindowDisplay>(*run->_window, run->_world->MaxRenderSize());
    run->_hud =
        std::make_unique<engine::HudRenderer>(run->_window->Window(), run->_window->Context());
    run->_list = std::make_unique<engine::RenderList>();
    // Gives AddState and the overlay something to read before the first frame; Loop replaces it
    // when its first frame ends.
    run->_stats = std::make_unique<engine::FrameStats>();
    return run;
}

platform::IDisplay& WindowedRun::Display() {
    return *_display;
}

void WindowedRun::Attach(engine::Engine& engine) {
    Detach();
    _engine = &engine;
    _input = std::make_unique<engine::WindowInput>(engine);
    engine::InputSystem::Of(engine).SetScreenSize(glm::vec2(_window->WindowSize()));
    _renderToken = engine.AddStageHandler(engine::FrameStage::Render, [this] {
        const Clock::time_point begin = Clock::now();
        Render();
        _renderMilliseconds = Milliseconds(Clock::now() - begin);
    });
}

// May be called repeatedly: the token is used only while an engine is set. Clearing the engine
// also makes Render return early and PumpEvents stop posting application events.
void WindowedRun::Detach() {
    if (_engine != nullptr)
        _engine->RemoveStageHandler(engine::FrameStage::Render, _renderToken);
    _engine = nullptr;
    _input.reset();
}

void WindowedRun::SetResizeHandler(ResizeHandler resized) {
    _resizeHandler = std::move(resized);
}

void WindowedRun::SetFullScreen(bool fullScreen) {
    _window->SetFullScreen(fullScreen);
}

// Reads the size back instead of passing on the requested one, since the window system may grant
// another. Without an engine the input system is told later, by Attach.
void WindowedRun::SetWindowSize(int width, int height) {
    _window->SetSize(width, height);
    if (_engine != nullptr)
        engine::InputSystem::Of(*_engine).SetScreenSize(glm::vec2(_window->WindowSize()));
}

// The level is also kept here because the status overlay in Render reports it.
void WindowedRun::SetFixedQuality(int level) {
    _display->SetFixedQuality(level);
    _fixedQuality = level;
}

int WindowedRun::QualityInUse() const {
    if (_fixedQuality >= 1 && _fixedQuality <= 10)
        return _fixedQuality;
    // Before the tuning has chosen, the world is drawn at the window's full size.
    const KestrelGM::KesGmLiveTune* tuner = KestrelGM::KesGm::LiveTune();
    const int tuned = tuner != nullptr ? tuner->CurrentQualitySetting() : 0;
    return tuned >= 1 && tuned <= 10 ? tuned : 10;
}

void WindowedRun::SetColourMarksShown(bool shown) {
    _hud->SetColourMarksShown(shown);
}

// Empties the whole queue even after a close request, so the input and the application events
// behind it are still handled; the close takes effect when Loop sees the false result.
bool WindowedRun::PumpEvents() {
    bool open = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        _hud->ProcessEvent(event);
        if (_input)
            _input->Handle(event, _window->WindowSize());
        if (event.type == SDL_QUIT) {
            open = false;
            continue;
        }
        // Only the first press counts. Without the repeat test, a held F11 would switch full
        // screen back and forth.
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0 && _engine != nullptr) {
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
                engine::InputSystem::Of(*_engine).QueueKey("escape");
            else if (event.key.keysym.scancode == SDL_SCANCODE_F11)
                engine::InputSystem::Of(*_engine).QueueKey("f11");
        }
        if (event.type != SDL_WINDOWEVENT || _engine == nullptr)
            continue;
        // Each change is told once: the window system repeats itself (a focus gained at
        // start, a restore without a minimise), the game should not hear that.
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                open = false;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                if (!_focused)
                    _engine->PostApplicationEvent(engine::ApplicationEvent::Focus);
                _focused = true;
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (_focused)
                    _engine->PostApplicationEvent(engine::ApplicationEvent::Blur);
                _focused = false;
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                if (!_minimized)
                    _engine->PostApplicationEvent(engine::ApplicationEvent::Pause);
                _minimized = true;
                break;
            // A minimised window can come back straight to maximised, so both events clear the
            // flag. If one were missed, Render would go on drawing nothing.
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
                if (_minimized)
                    _engine->PostApplicationEvent(engine::ApplicationEvent::Resume);
                _minimized = false;
                break;
            // SDL sends this for sizes set by the program as well as by the user, so the resize
            // handler also hears of SetWindowSize.
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                engine::InputSystem::Of(*_engine).SetScreenSize(glm::vec2(_window->WindowSize()));
                if (_resizeHandler) {
                    const glm::ivec2 size = _window->WindowSize();
                    _resizeHandler(size.x, size.y, _window->IsFullScreen());
                }
                break;
            default:
                break;
        }
    }
    return open;
}

// Draws the world and then the HUD over it, without swapping. Loop swaps afterwards, while
// Screenshot reads the back buffer instead.
void WindowedRun::Render() {
    // Cleared before the early returns, so a skipped frame records 0 draw calls and not those of
    // the frame before.
    _frameDrawCalls = 0;
    if (_engine == nullptr || _minimized)
        return;
    const glm::ivec2 drawable = _window->DrawableSize();
    // An empty drawable has no picture, and a height of 0 would divide by zero in the aspect
    // ratio.
    if (drawable.x <= 0 || drawable.y <= 0)
        return;
    const glm::ivec2 renderSize = _display->RenderSize();
    _list->Gather(*_engine);
    const engine::GameObject* camera = nullptr;
    if (CameraController* controller = CameraController::instance.Get())
        camera = &controller->GetGameObject();
    // Taken from the drawable and not from the render size, so a change of quality does not alter
    // the shape of the view. The casts matter: 1280 by 720 gives about 1.78, where integer
    // division would give 1.
    const float aspect = static_cast<float>(drawable.x) / static_cast<float>(drawable.y);
    const engine::CameraView view = engine::CameraView::From(camera, aspect);
    _world->Draw(*_list, view.viewProjection, renderSize, drawable);

    engine::StatusOverlay overlay;
    const bool showOverlay = _input && _input->OverlayShown();
    if (showOverlay) {
        overlay.status = ServicesWiring::StatusName(KestrelGM::KesGm::Status());
        if (const std::int64_t id = KestrelGM::KesGm::PlayerId(); id != 0)
            overlay.playerId = std::to_string(id);
        if (const KestrelGM::KesGmLiveTune* tuner = KestrelGM::KesGm::LiveTune())
            overlay.qualitySetting = tuner->CurrentQualitySetting();
        overlay.fixedQuality = _fixedQuality;
        overlay.framesPerSecond = _stats->RecentFramesPerSecond();
    }
    // The HUD gets the same view projection as the world, so what it places over world objects
    // lines up with them. A null overlay means that none is shown.
    _hud->Draw(*_engine, view.viewProjection, drawable, showOverlay ? &overlay : nullptr);
    _frameDrawCalls = _world->LastDrawCalls() + _hud->LastDrawCalls();
}

std::int64_t WindowedRun::Loop(const Pace& pace, const std::atomic<bool>& stop,
                               const FrameFunction& frame) {
    BeginLoop(pace);
    while (StepLoop(stop, frame)) {
        if (pace.fixedStep) {
            if (pace.realtime)
                std::this_thread::sleep_until(
                    _loopStarted + std::chrono::duration<double>(_loopFrames * _deltaTime));
            continue;
        }
        const double period = _minimized ? MinimizedFramePeriod : _display->FramePeriod();
        std::this_thread::sleep_until(_lastBegin + std::chrono::duration<double>(period));
    }
    return _loopFrames;
}

void WindowedRun::BeginLoop(const Pace& pace) {
    _pace = pace;
    _frameLimit = -1;
    if (pace.frames)
        _frameLimit = *pace.frames;
    if (pace.seconds && pace.fixedStep)
        _frameLimit = static_cast<std::int64_t>(std::llround(*pace.seconds * pace.fps));
    _loopFrames = 0;
    _loopTime = 0.0;
    _loopStarted = Clock::now();
    _lastBegin = _loopStarted;
    _deltaTime = pace.fixedStep ? 1.0 / pace.fps : _display->FramePeriod();
    _statsSize = glm::ivec2(-1);
}

bool WindowedRun::StepLoop(const std::atomic<bool>& stop, const FrameFunction& frame) {
    if ((_frameLimit >= 0 && _loopFrames >= _frameLimit) || stop)
        return false;
    if (!_pace.fixedStep && _pace.seconds && _loopTime >= *_pace.seconds - 1e-9)
        return false;
    const Clock::time_point begin = Clock::now();
    // Without a fixed step the game advances by the time the previous frame took, its wait
    // for the display included.
    if (!_pace.fixedStep && _loopFrames > 0)
        _deltaTime = std::clamp(std::chrono::duration<double>(begin - _lastBegin).count(), 0.0,
                                MaxFrameTime);
    if (!PumpEvents())
        return false;
    if (_input)
        _input->BeforeFrame();
    frame(_loopTime, static_cast<float>(_deltaTime));
    if (!_minimized)
        _window->Swap();
    const Clock::time_point end = Clock::now();
    ++_loopFrames;
    _loopTime += _deltaTime;

    // Frame times count at one render resolution only: after the quality changes the
    // resolution, the frames before the change say nothing about the frames after.
    const glm::ivec2 renderSize = _display->RenderSize();
    if (renderSize != _statsSize) {
        _stats = std::make_unique<engine::FrameStats>();
        _statsSize = renderSize;
    }
    _maxDrawCalls = std::max(_maxDrawCalls, _frameDrawCalls);
    _stats->Record(_frameDrawCalls, Milliseconds(end - begin), Milliseconds(begin - _lastBegin));
    _lastBegin = begin;
    return true;
}

// Has to draw again because the back buffer's content is undefined after a swap. The minimised
// flag is lifted for this one drawing, since Render would otherwise return early. The engine must
// still be attached; the recorded statistics do not change.
bool WindowedRun::Screenshot(const std::string& path, std::string& error) {
    const bool wasMinimized = _minimized;
    _minimized = false;
    Render();
    _minimized = wasMinimized;
    const glm::ivec2 size = _window->DrawableSize();
    const std::vector<std::uint8_t> pixels = _window->ReadBackBuffer(size);
    return engine::PngWriter::WriteRgb(path, size.x, size.y, pixels, error);
}

// Copies the figures into locals, so the contributor holds values and not this object, and may run
// after it is gone. It reports the state at this call, not at the time the summary is built.
void WindowedRun::AddState(StateOut& state) const {
    const int drawCalls = _stats->LastDrawCalls();
    const double milliseconds = _stats->MedianFrameMilliseconds();
    const int maxDrawCalls = _maxDrawCalls;
    const glm::ivec2 size = _display->RenderSize();
    const int width = size.x;
    const int height = size.y;
    state.AddContributor([=](nlohmann::json& out) {
        nlohmann::json render = nlohmann::json::object();
        render["drawCalls"] = drawCalls;
        render["drawCallsMax"] = maxDrawCalls;
        render["frameMilliseconds"] = milliseconds;
        render["width"] = width;
        render["height"] = height;
        out["render"] = render;
    });
}

}  // namespace app
