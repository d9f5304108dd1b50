#pragma once

#include "platform/DisplayPacing.h"
#include "platform/IDisplay.h"

namespace engine {

// The display of a run without a window: nothing is drawn, so it only remembers what the
// game set, which is what the game and the services client read back.
class HeadlessDisplay final : public platform::IDisplay {
public:
    static constexpr int DefaultWidth = 1280;
    static constexpr int DefaultHeight = 720;

    // A size that is not positive on both sides is refused with a warning and the default
    // size is used instead.
    explicit HeadlessDisplay(int width = DefaultWidth, int height = DefaultHeight);

    int Width() const override { return _width; }
    int Height() const override { return _height; }
    bool IsFullScreen() const override { return _fullScreen; }
    void SetResolution(int width, int height, bool fullScreen) override;

    int TargetFrameRate() const override { return _pacing.TargetFrameRate(); }
    void SetTargetFrameRate(int framesPerSecond) override {
        _pacing.SetTargetFrameRate(framesPerSecond);
    }

    int VSyncCount() const override { return _pacing.VSyncCount(); }
    void SetVSyncCount(int count) override { _pacing.SetVSyncCount(count); }

private:
    int _width = DefaultWidth;
    int _height = DefaultHeight;
    bool _fullScreen = false;
    platform::DisplayPacing _pacing;
};

}  // namespace engine
