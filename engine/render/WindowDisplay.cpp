/*
 * Keeps the render resolution as a share of the window's drawable size and turns the pacing
 * settings into a swap interval and a frame length. SetResolution stores only the share and
 * RenderSize multiplies it by the drawable size at each call, so a resized window needs no further
 * step here. A fixed quality is kept beside that share and wins while it is above zero.
 */
#include "engine/render/WindowDisplay.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/render/GameWindow.h"
#include "platform/Log.h"

namespace engine {

WindowDisplay::WindowDisplay(GameWindow& window, int maxRenderSize)
    : _window(window), _maxRenderSize(std::max(1, maxRenderSize)) {
    _window.SetSwapInterval(_pacing.VSyncCount() > 0 ? 1 : 0);
}

glm::ivec2 WindowDisplay::RenderSize() const {
    const glm::ivec2 drawable = glm::max(_window.DrawableSize(), glm::ivec2(1));
    const glm::vec2 scale = _fixedScale > 0.0f ? glm::vec2(_fixedScale) : _scale;
    const glm::ivec2 size(static_cast<int>(std::lround(scale.x * static_cast<float>(drawable.x))),
                          static_cast<int>(std::lround(scale.y * static_cast<float>(drawable.y))));
    return glm::clamp(size, glm::ivec2(1), glm::ivec2(_maxRenderSize));
}

void WindowDisplay::SetResolution(int width, int height, bool fullScreen) {
    const glm::ivec2 current = RenderSize();
    if (width <= 0 || height <= 0) {
        platform::Log::Warning("display: refusing the resolution " + std::to_string(width) + "x" +
                               std::to_string(height) + ", keeping " + std::to_string(current.x) +
                               "x" + std::to_string(current.y));
        return;
    }
    // The GL cannot draw a picture larger than this; a larger request gets the largest.
    width = std::min(width, _maxRenderSize);
    height = std::min(height, _maxRenderSize);
    const glm::vec2 drawable = glm::vec2(glm::max(_window.DrawableSize(), glm::ivec2(1)));
    // 960x540 asked of a 1920x1080 drawable stores 0.5 per side; if the window grows to 2560x1440,
    // RenderSize gives 1280x720.
    _scale = glm::vec2(static_cast<float>(width), static_cast<float>(height)) / drawable;
    _fullScreen = fullScreen;
}

void WindowDisplay::SetFixedQuality(int level) {
    // Level 1 gives 9/18, half of each side, and level 10 gives 18/18. Any other level stores 0,
    // which brings back the share SetResolution stored last.
    _fixedScale = level >= 1 && level <= 10 ? (static_cast<float>(level) + 8.0f) / 18.0f : 0.0f;
}

void WindowDisplay::SetVSyncCount(int count) {
    if (!_pacing.SetVSyncCount(count))
        return;
    // SDL waits for one refresh at most; longer waits come from the frame pacing.
    if (!_window.SetSwapInterval(count > 0 ? 1 : 0) && count > 0)
        platform::Log::Warning("display: the driver does not wait for the display's refresh");
}

double WindowDisplay::FramePeriod() const {
    const double refresh = static_cast<double>(std::max(1, _window.RefreshRate()));
    // Vertical sync is asked first, so a count of 2 at 60 Hz gives 1/30 s whatever the target
    // frame rate.
    if (_pacing.VSyncCount() > 0)
        return static_cast<double>(_pacing.VSyncCount()) / refresh;
    if (_pacing.TargetFrameRate() > 0)
        return 1.0 / static_cast<double>(_pacing.TargetFrameRate());
    return 1.0 / refresh;
}

}  // namespace engine
