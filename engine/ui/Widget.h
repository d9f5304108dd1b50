#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

class Canvas;

// The layout of one widget: where its rectangle sits inside its parent's (the nearest
// parent widget's, else the canvas's). The anchor is a point of the parent rectangle in
// 0..1 of its width and height, the pivot the matching point of the widget's own
// rectangle, the offset how far in reference pixels the pivot sits from the anchor, and
// the size the rectangle's extent in reference pixels. Coordinates start at the bottom
// left with y upwards. What a widget shows comes from the components beside it (Panel,
// Label, Image, Button); showing and hiding a widget is activating and deactivating its
// object.
class Widget : public ComponentBase<Widget> {
public:
    struct Rect {
        glm::vec2 min{0.0f};
        glm::vec2 size{0.0f};

        glm::vec2 Max() const { return min + size; }
        glm::vec2 Center() const { return min + size * 0.5f; }
        // Edges included.
        bool Contains(const glm::vec2& point) const;
    };

    const glm::vec2& Anchor() const { return _anchor; }
    void SetAnchor(const glm::vec2& anchor) { _anchor = anchor; }
    const glm::vec2& Pivot() const { return _pivot; }
    void SetPivot(const glm::vec2& pivot) { _pivot = pivot; }
    const glm::vec2& Offset() const { return _offset; }
    void SetOffset(const glm::vec2& offset) { _offset = offset; }
    const glm::vec2& Size() const { return _size; }
    void SetSize(const glm::vec2& size) { _size = size; }

    // This widget's rectangle inside the given parent rectangle (reference pixels).
    Rect LayoutIn(const Rect& parent) const;
    // This widget's rectangle in reference pixels of its canvas, on a screen of the size.
    Rect CanvasRect(const glm::vec2& screenSize) const;
    // This widget's rectangle in screen pixels.
    Rect ScreenRect(const glm::vec2& screenSize) const;

    // The canvas above (or on) this widget's object; nullptr if none.
    Canvas* FindCanvas() const;

private:
    glm::vec2 _anchor{0.5f};
    glm::vec2 _pivot{0.5f};
    glm::vec2 _offset{0.0f};
    glm::vec2 _size{100.0f};
};

}  // namespace engine
