#include "engine/ui/Canvas.h"

#include <algorithm>

namespace engine {

void Canvas::SetReferenceResolution(const glm::vec2& size) {
    if (size.x > 0.0f && size.y > 0.0f)
        _referenceResolution = size;
}

float Canvas::ScaleFactor(const glm::vec2& screenSize) const {
    if (!(screenSize.x > 0.0f && screenSize.y > 0.0f))
        return 1.0f;
    const float across = screenSize.x / _referenceResolution.x;
    const float fit = std::min(across, screenSize.y / _referenceResolution.y);
    return std::max(fit, std::min(MinimumScale, across));
}

glm::vec2 Canvas::SizeOn(const glm::vec2& screenSize) const {
    if (!(screenSize.x > 0.0f && screenSize.y > 0.0f))
        return _referenceResolution;
    // With the default reference, a 540 x 1200 screen has the factor min(0.5, 0.625) = 0.5 and a
    // canvas of 1080 x 2400.
    return screenSize / ScaleFactor(screenSize);
}

}  // namespace engine
