/*
 * Fits the reference layout to a screen; sizes that are not positive, NaN included, fall back to
 * neutral results.
 */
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
    return std::min(screenSize.x / _referenceResolution.x, screenSize.y / _referenceResolution.y);
}

glm::vec2 Canvas::SizeOn(const glm::vec2& screenSize) const {
    if (!(screenSize.x > 0.0f && screenSize.y > 0.0f))
        return _referenceResolution;
    // With the default reference, a 540 x 1200 screen has the factor min(0.5, 0.625) = 0.5 and a
    // canvas of 1080 x 2400.
    return screenSize / ScaleFactor(screenSize);
}

}  // namespace engine
