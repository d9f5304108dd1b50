#pragma once

#include <glm/glm.hpp>

#include "platform/DisplayPacing.h"
#include "platform/IDisplay.h"

namespace engine {

class GameWindow;

// The display of the windowed game. Its resolution is the render resolution: the size of
// the picture the world is drawn at, which the window then shows scaled to its own size
// (the HUD is drawn at the window's size regardless). It starts as the window's drawable
// size; the services client lowers it for a lower quality setting. When the player
// resizes the window, the render resolution keeps the same share of the new size.
//
// The full-screen flag is remembered but the desktop window is not switched to full
// screen: on a phone, full screen is simply the screen, and here that is the window.
//
// The target frame rate and the vertical-sync count pace the frames: with vertical sync
// on (count n) a frame waits for n refreshes of the display, with it off the target frame
// rate holds, and DefaultFrameRate leaves the pace at the display's refresh rate.
class WindowDisplay final : public platform::IDisplay {
public:
    // Sets vertical sync on, the platform's default.
    WindowDisplay(GameWindow& window, int maxRenderSize);

    int Width() const override { return RenderSize().x; }
    int Height() const override { return RenderSize().y; }
    bool IsFullScreen() const override { return _fullScreen; }
    void SetResolution(int width, int height, bool fullScreen) override;

    int TargetFrameRate() const override { return _pacing.TargetFrameRate(); }
    void SetTargetFrameRate(int framesPerSecond) override {
        _pacing.SetTargetFrameRate(framesPerSecond);
    }

    int VSyncCount() const override { return _pacing.VSyncCount(); }
    void SetVSyncCount(int count) override;

    // 0 leaves the render resolution to SetResolution (the services client's tuning);
    // 1-10 holds the share of that quality level, (level + 8) / 18 of the drawable size
    // per side, the same share the tuning gives the level, whatever SetResolution asks.
    void SetFixedQuality(int level);

    // The render resolution for the window's current drawable size.
    glm::ivec2 RenderSize() const;
    // How long a frame should last at the current settings, in seconds.
    double FramePeriod() const;

private:
    GameWindow& _window;
    int _maxRenderSize;
    // The render resolution as a share of the drawable size, per side.
    glm::vec2 _scale{1.0f};
    // Set while a fixed quality holds.
    float _fixedScale = 0.0f;
    bool _fullScreen = false;
    platform::DisplayPacing _pacing;
};

}  // namespace engine
