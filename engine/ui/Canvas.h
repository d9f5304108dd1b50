#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// The root of a screen-space widget tree. Widgets are laid out in reference pixels of a
// portrait 1080 x 1920 layout; on a screen of another size the whole canvas is scaled by
// one factor, the largest that keeps the reference layout inside the screen, and the
// canvas is widened (or heightened) in reference pixels to fill the rest, so anchored
// widgets still reach the screen's edges. On a screen too low for that to stay readable (a
// wide window a few hundred pixels high) the scale stays at MinimumScale, as long as the
// layout's width still fits: the text stays legible, and what no longer fits in the height
// is cut off at the top and bottom. Game rules switch whole canvases on and off
// through the enabled switch; a switched-off canvas shows none of its widgets.
//
// A world-space canvas (a price tag over a plot) belongs to its object in the world: it
// is drawn where that object appears on screen, so its layout says nothing about where
// it is on the screen, and the pointer never reaches its buttons.
//
// Screen-space canvases are drawn in the order of their sorting order, lowest first, and in
// scene order among equals (a canvas inside another after the other's own widgets). A
// canvas that must cover the rest while it is shown, such as a panel opened over the HUD,
// carries its own canvas with a higher sorting order; the pointer finds the buttons in the
// same order, so the button seen on top is the one pressed.
class Canvas : public ComponentBase<Canvas> {
public:
    static constexpr glm::vec2 DefaultReferenceResolution{1080.0f, 1920.0f};
    // Screen pixels per reference pixel below which the HUD's text is too small to read.
    static constexpr float MinimumScale = 0.28f;

    const glm::vec2& ReferenceResolution() const { return _referenceResolution; }
    // Sizes that are not positive are ignored.
    void SetReferenceResolution(const glm::vec2& size);

    // Screen pixels per reference pixel on a screen of the given size.
    float ScaleFactor(const glm::vec2& screenSize) const;
    // The canvas's extent in reference pixels on a screen of the given size.
    glm::vec2 SizeOn(const glm::vec2& screenSize) const;

    // Switched on and on an active object.
    bool IsShown() const { return IsActiveAndEnabled(); }

    bool WorldSpace() const { return _worldSpace; }
    void SetWorldSpace(bool worldSpace) { _worldSpace = worldSpace; }

    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }

private:
    glm::vec2 _referenceResolution = DefaultReferenceResolution;
    bool _worldSpace = false;
    int _sortingOrder = 0;
};

}  // namespace engine
