#pragma once

namespace app {

// What the desktop settings change in the game's window. A headless run has no window;
// its settings are only stored.
class IDesktopWindow {
public:
    virtual ~IDesktopWindow() = default;

    virtual void SetFullScreen(bool fullScreen) = 0;
    // Window pixels, when not full screen.
    virtual void SetWindowSize(int width, int height) = 0;
    // 0 hands the render resolution back to the services client's tuning; 1-10 holds the
    // resolution of that quality level whatever the client chooses.
    virtual void SetFixedQuality(int level) = 0;
    // The quality level the world is drawn at now, 1-10: the fixed one, or the one the
    // services client's tuning chose.
    virtual int QualityInUse() const = 0;
    virtual void SetColourMarksShown(bool shown) = 0;
};

}  // namespace app
