/*
 * Computes widget rectangles by walking up the object tree. CanvasRect recurses through the parent
 * widgets until it meets a canvas or runs out of parents, then LayoutIn places each rectangle on
 * the way back. ScreenRect scales the result to screen pixels.
 */
#include "engine/ui/Widget.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"

namespace engine {

bool Widget::Rect::Contains(const glm::vec2& point) const {
    const glm::vec2 max = Max();
    return point.x >= min.x && point.y >= min.y && point.x <= max.x && point.y <= max.y;
}

Widget::Rect Widget::LayoutIn(const Rect& parent) const {
    // With the default anchor, pivot, offset and size, a 1080 by 1920 parent at the origin puts
    // the pivot at (540, 960) and min at (490, 910).
    const glm::vec2 pivotAt = parent.min + parent.size * _anchor + _offset;
    return Rect{pivotAt - _size * _pivot, _size};
}

Widget::Rect Widget::CanvasRect(const glm::vec2& screenSize) const {
    // The parent rectangle is the nearest widget above, else the canvas, else (a widget
    // outside any canvas) the default reference layout.
    for (GameObject* o = GetGameObject().Parent(); o != nullptr; o = o->Parent()) {
        // Tested before the canvas, so on an object that has both, the widget's rectangle is the
        // parent.
        if (const Widget* parent = o->GetComponent<Widget>())
            return LayoutIn(parent->CanvasRect(screenSize));
        if (const Canvas* canvas = o->GetComponent<Canvas>())
            return LayoutIn(Rect{glm::vec2(0.0f), canvas->SizeOn(screenSize)});
    }
    // Reached only when no ancestor has a widget or canvas, as for a widget on the root canvas's
    // own object.
    if (const Canvas* canvas = GetGameObject().GetComponent<Canvas>())
        return LayoutIn(Rect{glm::vec2(0.0f), canvas->SizeOn(screenSize)});
    return LayoutIn(Rect{glm::vec2(0.0f), Canvas::DefaultReferenceResolution});
}

Widget::Rect Widget::ScreenRect(const glm::vec2& screenSize) const {
    const Canvas* canvas = FindCanvas();
    const float scale = canvas != nullptr ? canvas->ScaleFactor(screenSize) : 1.0f;
    const Rect r = CanvasRect(screenSize);
    return Rect{r.min * scale, r.size * scale};
}

Canvas* Widget::FindCanvas() const {
    for (GameObject* o = &GetGameObject(); o != nullptr; o = o->Parent()) {
        if (Canvas* canvas = o->GetComponent<Canvas>())
            return canvas;
    }
    return nullptr;
}

}  // namespace engine
