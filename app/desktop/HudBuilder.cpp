/*
 * Assembles widgets from engine objects and components: a canvas becomes a root object, everything
 * else a child of the parent passed in. Children get their placement from Place first and their
 * visible components after it. Nothing is remembered here, so a caller that wants to change a
 * widget later keeps the returned reference.
 */
#include "app/desktop/HudBuilder.h"

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

namespace app {

namespace {

// The anchor doubles as the pivot, so the widget's own matching point is what the offset moves.
// With anchor {1, 1} and offset {-30, -30} the widget's top right corner lies 30 inside the
// parent's top right corner, whatever its size.
engine::Widget& Place(engine::GameObject& object, glm::vec2 anchor, glm::vec2 offset,
                      glm::vec2 size) {
    auto& widget = object.AddComponent<engine::Widget>();
    widget.SetAnchor(anchor);
    widget.SetPivot(anchor);
    widget.SetOffset(offset);
    widget.SetSize(size);
    return widget;
}

}  // namespace

engine::GameObject& HudBuilder::Canvas(engine::Engine& engine, const std::string& name,
                                       int sortingOrder) {
    engine::GameObject& root = engine.CreateObject(name);
    root.AddComponent<engine::Canvas>().SetSortingOrder(sortingOrder);
    return root;
}

engine::GameObject& HudBuilder::Panel(engine::GameObject& parent, const std::string& name,
                                      glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
                                      glm::vec4 color) {
    engine::GameObject& object = parent.CreateChild(name);
    Place(object, anchor, offset, size);
    object.AddComponent<engine::Panel>().SetColor(color);
    return object;
}

engine::Label& HudBuilder::Text(engine::GameObject& parent, const std::string& name,
                                glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
                                const std::string& text, float fontSize) {
    engine::GameObject& object = parent.CreateChild(name);
    Place(object, anchor, offset, size);
    auto& label = object.AddComponent<engine::Label>();
    label.SetText(text);
    label.SetFontSize(fontSize);
    return label;
}

// Image, label and button sit on one object, so a caller can change the caption later through the
// Label on the button's own object.
engine::Button& HudBuilder::Button(engine::GameObject& parent, const std::string& name,
                                   glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
                                   const std::string& text, glm::vec4 color) {
    engine::GameObject& object = parent.CreateChild(name);
    Place(object, anchor, offset, size);
    auto& image = object.AddComponent<engine::Image>();
    image.SetColor(color);
    image.SetSpriteName("button");
    auto& label = object.AddComponent<engine::Label>();
    label.SetText(text);
    // The caption follows the height alone: 120 high gives 45.6, 100 gives 38. A long text needs a
    // wider button.
    label.SetFontSize(size.y * 0.38f);
    return object.AddComponent<engine::Button>();
}

}  // namespace app
