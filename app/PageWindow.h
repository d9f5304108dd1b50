#pragma once

#include "app/desktop/IDesktopWindow.h"

namespace app {

class WindowedRun;

// What the desktop settings change in the page's canvas. The page, not a stored window
// size, decides the canvas's size (it fills the screen), so a size from the settings is
// not applied; full screen is the browser's, asked for on the first tap by the page.
class PageWindow final : public IDesktopWindow {
public:
    explicit PageWindow(WindowedRun& run) : _run(run) {}

    void SetFullScreen(bool fullScreen) override;
    void SetWindowSize(int, int) override {}
    void SetFixedQuality(int level) override;
    int QualityInUse() const override;
    void SetColourMarksShown(bool shown) override;

private:
    WindowedRun& _run;
};

}  // namespace app
