/*
 * Stores a size only when both sides are positive, so Width() and Height() stay positive from
 * construction on.
 */
#include "engine/linux/HeadlessDisplay.h"

#include <string>

#include "platform/Log.h"

namespace engine {

HeadlessDisplay::HeadlessDisplay(int width, int height) {
    if (width > 0 && height > 0) {
        _width = width;
        _height = height;
    } else {
        // The member initialisers already hold the defaults, so nothing is assigned: 1920x0 gives
        // 1280x720, not 1920x720.
        platform::Log::Warning("display: refusing the initial resolution " + std::to_string(width) +
                               "x" + std::to_string(height) + ", using " +
                               std::to_string(DefaultWidth) + "x" + std::to_string(DefaultHeight));
    }
}

void HeadlessDisplay::SetResolution(int width, int height, bool fullScreen) {
    if (width <= 0 || height <= 0) {
        platform::Log::Warning("display: refusing the resolution " + std::to_string(width) + "x" +
                               std::to_string(height) + ", keeping " + std::to_string(_width) +
                               "x" + std::to_string(_height));
        // Returning before any assignment drops fullScreen too, so a refused call leaves the
        // earlier mode and size together.
        return;
    }
    _width = width;
    _height = height;
    _fullScreen = fullScreen;
}

}  // namespace engine
