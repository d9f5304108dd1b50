#include "app/PageWindow.h"

#include "app/WindowedRun.h"

namespace app {

void PageWindow::SetFullScreen(bool fullScreen) {
    _run.SetFullScreen(fullScreen);
}

void PageWindow::SetFixedQuality(int level) {
    _run.SetFixedQuality(level);
}

int PageWindow::QualityInUse() const {
    return _run.QualityInUse();
}

void PageWindow::SetColourMarksShown(bool shown) {
    _run.SetColourMarksShown(shown);
}

}  // namespace app
