#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include "app/StateOut.h"

#include "app/desktop/IDesktopWindow.h"
#include "engine/core/Event.h"
#include "platform/IDisplay.h"

namespace engine {
class Engine;
class FrameStats;
class GameWindow;
class HudRenderer;
class RenderList;
class WindowDisplay;
class WindowInput;
class WorldRenderer;
}  // namespace engine

namespace app {

// The windowed game's side of a run: the window and its display, the world and HUD
// renderers, the window's input and its life events. The run's rules (scene, services,
// input script, autoplay, the closing sequence) are the same as a headless run's; only the
// display, the frame loop and the input differ.
//
// Window events become application events: focus gained and lost are Focus and Blur,
// minimising and restoring are Pause and Resume, and closing the window ends the run, which
// then ends as every run does (Blur, Pause, Quit, the final save).
class WindowedRun final : public IDesktopWindow {
public:
    struct Pace {
        std::optional<std::int64_t> frames;
        std::optional<double> seconds;
        // With a frame rate given on the command line every frame advances the game by
        // exactly 1 / fps, and frames follow each other as fast as they can be drawn
        // (unless `realtime`), so a long autoplay takes less than its game time. Otherwise
        // the game advances by the measured frame time, paced by the display.
        bool fixedStep = false;
        double fps = 60.0;
        bool realtime = false;
    };
    // One frame of the game: queue the scripted input due at `time` (unscaled seconds since
    // the start), let the built-in player look, run Engine::Frame(deltaTime).
    using FrameFunction = std::function<void(double time, float deltaTime)>;

    // Opens the window; nullptr with the reason when there is no display to open it on.
    [[nodiscard]] static std::unique_ptr<WindowedRun> Open(std::string& error);
    ~WindowedRun() override;
    WindowedRun(const WindowedRun&) = delete;
    WindowedRun& operator=(const WindowedRun&) = delete;

    platform::IDisplay& Display();

    // Where the window's size changes go. Its desktop keys (Escape, F11) go to the input
    // system's queue of keys.
    using ResizeHandler = std::function<void(int width, int height, bool fullScreen)>;
    void SetResizeHandler(ResizeHandler resized);

    void SetFullScreen(bool fullScreen) override;
    void SetWindowSize(int width, int height) override;
    void SetFixedQuality(int level) override;
    int QualityInUse() const override;
    void SetColourMarksShown(bool shown) override;

    // Starts drawing the engine's scene in its render stage and feeding it the window's
    // input. Once, after the scene has loaded; the engine must outlive this object's use
    // of it (Detach, or the end of this object).
    void Attach(engine::Engine& engine);
    void Detach();

    // Runs frames until the limit, until the window is closed, or until `stop` is set.
    // Returns the number of frames run.
    std::int64_t Loop(const Pace& pace, const std::atomic<bool>& stop, const FrameFunction& frame);

    // The loop one frame at a time, for a host that calls back once a frame (the browser's
    // animation frames): BeginLoop once, then StepLoop once a frame until it returns false.
    // StepLoop never sleeps; a frame without a fixed step advances the game by the time
    // since the previous one.
    void BeginLoop(const Pace& pace);
    bool StepLoop(const std::atomic<bool>& stop, const FrameFunction& frame);
    std::int64_t LoopFrames() const { return _loopFrames; }

    // Draws the current state once more (the picture of the last frame) and writes it as a
    // PNG file; false with a reason when it cannot.
    [[nodiscard]] bool Screenshot(const std::string& path, std::string& error);

    // render {drawCalls, drawCallsMax, frameMilliseconds, width, height}: the last frame's
    // draw calls and the most of any frame, the median time to make a frame at the final
    // render resolution, and that resolution.
    void AddState(StateOut& state) const;
    // How long the last frame's drawing took (the render stage), in milliseconds.
    double LastRenderMilliseconds() const { return _renderMilliseconds; }

private:
    WindowedRun();
    // Window events into application events and the window's input; false once the
    // window has been closed.
    bool PumpEvents();
    void Render();

    std::unique_ptr<engine::GameWindow> _window;
    std::unique_ptr<engine::WindowDisplay> _display;
    std::unique_ptr<engine::WorldRenderer> _world;
    std::unique_ptr<engine::HudRenderer> _hud;
    std::unique_ptr<engine::WindowInput> _input;
    std::unique_ptr<engine::RenderList> _list;
    std::unique_ptr<engine::FrameStats> _stats;
    engine::Engine* _engine = nullptr;
    ResizeHandler _resizeHandler;
    engine::EventToken _renderToken = 0;
    bool _focused = true;
    bool _minimized = false;
    int _fixedQuality = 0;
    int _frameDrawCalls = 0;
    int _maxDrawCalls = 0;
    double _renderMilliseconds = 0.0;
    // The loop's progress between StepLoop calls.
    Pace _pace;
    std::int64_t _frameLimit = -1;
    std::int64_t _loopFrames = 0;
    double _loopTime = 0.0;
    double _deltaTime = 0.0;
    std::chrono::steady_clock::time_point _loopStarted;
    std::chrono::steady_clock::time_point _lastBegin;
    glm::ivec2 _statsSize{-1};
};

}  // namespace app
