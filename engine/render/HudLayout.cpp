/*
 * Flattens the active widget trees, the progress rings and the colour marks into one list of
 * rectangles, whose order is the only depth the painter gets. Build gathers the shown canvases
 * once, then walks them twice, world-space ones first and screen ones after sorting. For each
 * canvas a Placement travels down the tree unchanged while rectangles stay in reference pixels;
 * AddWidget converts them to screen pixels at the moment it emits items. No state is kept between
 * calls, so the list has to be built again after the scene changes.
 */
#include "engine/render/HudLayout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ColourMark.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ProgressRing.h"
#include "engine/ui/Widget.h"

namespace engine {

namespace {

// How a canvas's reference pixels land on the screen: origin + point * scale.
struct Placement {
    glm::vec2 origin{0.0f};
    float scale = 1.0f;
    bool worldSpace = false;
    // Stays false for world-space canvases, so images on those carry no marks.
    bool colourMarks = false;
    // The gamepad's focus, framed over its button.
    const GameObject* focused = nullptr;
};

// `size` is the full edge of the square, centred on `centre`. Colour and dimming keep their
// defaults, so a mark on a greyed-out button is not greyed itself.
HudLayout::Item Mark(const ColourMark& mark, const glm::vec2& centre, float size) {
    HudLayout::Item item;
    item.kind = HudLayout::Item::Kind::Sprite;
    item.source = &mark.GetGameObject();
    // HudRenderer::Paint recognises a mark by a name of exactly five characters and reads the last
    // one as the shape, so the number has to stay a single digit.
    item.sprite = "mark" + std::to_string(mark.Shape());
    item.min = centre - glm::vec2(size * 0.5f);
    item.size = glm::vec2(size);
    return item;
}

// Collects canvases parent first, children in order, which is the scene order that Build's stable
// sort preserves. An inactive object cuts off its whole subtree.
void FindCanvases(GameObject& object, std::vector<const Canvas*>& found) {
    if (!object.ActiveSelf())
        return;
    if (const Canvas* canvas = object.GetComponent<Canvas>()) {
        // A switched-off canvas hides everything under it, nested canvases too.
        if (!canvas->IsShown())
            return;
        found.push_back(canvas);
    }
    for (GameObject* child : object.Children())
        FindCanvases(*child, found);
}

// Emits everything one object shows, back to front: panel, image, mark, label backing, label text,
// focus frame.
void AddWidget(const GameObject& object, const Widget::Rect& rect, const Placement& place,
               std::vector<HudLayout::Item>& items) {
    HudLayout::Item base;
    base.source = &object;
    // With an origin of zero and a scale of 1.5, a reference rectangle at (100, 50) sized 200 by
    // 40 lands at (150, 75) sized 300 by 60.
    base.min = place.origin + rect.min * place.scale;
    base.size = rect.size * place.scale;
    base.worldSpace = place.worldSpace;
    const Button* button = object.GetComponent<Button>();
    // Set on the base item so that every copy made below is greyed together; an object without a
    // button is never dimmed.
    base.dimmed = button != nullptr && !button->CanPress();

    if (const Panel* panel = object.GetComponent<Panel>(); panel != nullptr && panel->Enabled()) {
        if (panel->Color().a > 0.0f) {
            HudLayout::Item item = base;
            item.kind = HudLayout::Item::Kind::Box;
            item.color = panel->Color();
            items.push_back(std::move(item));
        }
    }
    if (const Image* image = object.GetComponent<Image>(); image != nullptr && image->Enabled()) {
        HudLayout::Item item = base;
        item.kind = HudLayout::Item::Kind::Sprite;
        item.color = image->Color();
        item.sprite = image->SpriteName();
        items.push_back(std::move(item));
        if (const ColourMark* mark = object.GetComponent<ColourMark>();
            place.colourMarks && mark != nullptr && mark->Enabled()) {
            // In the image's lower right corner, half its size.
            const float size = 0.5f * std::min(base.size.x, base.size.y);
            // Mark takes a centre, hence the half sizes. An image at (100, 100) sized 80 by 60
            // gets a 30-pixel mark centred on (165, 115), flush with its right and bottom edges.
            items.push_back(
                Mark(*mark, base.min + glm::vec2(base.size.x - size * 0.5f, size * 0.5f), size));
        }
    }
    if (const Label* label = object.GetComponent<Label>(); label != nullptr && label->Enabled()) {
        // The backing belongs to the text: an empty label draws neither, however opaque its
        // backing is.
        if (label->Backing().a > 0.0f && !label->Text().empty()) {
            HudLayout::Item item = base;
            item.kind = HudLayout::Item::Kind::Box;
            item.color = label->Backing();
            items.push_back(std::move(item));
        }
        if (!label->Text().empty()) {
            HudLayout::Item item = base;
            item.kind = HudLayout::Item::Kind::Text;
            item.color = label->Color();
            item.text = label->Text();
            item.fontSize = label->FontSize() * place.scale;
            item.alignment = label->Alignment();
            items.push_back(std::move(item));
        }
    }
    // Added after the object's own items so that the frame covers them, but the object's children
    // are emitted later and still draw over it.
    if (place.focused == &object) {
        HudLayout::Item item = base;
        item.kind = HudLayout::Item::Kind::Sprite;
        item.sprite = "focus";
        item.color = glm::vec4(1.0f, 0.9f, 0.2f, 1.0f);
        items.push_back(std::move(item));
    }
}

// The widgets under a canvas in tree order, each laid out in its nearest widget parent
// (or the canvas), as Widget::CanvasRect does, in one pass.
void AddChildren(const GameObject& parent, const Widget::Rect& parentRect, const Placement& place,
                 std::vector<HudLayout::Item>& items) {
    // FindCanvases has already listed nested canvases, so descending into one here would draw its
    // widgets twice.
    for (GameObject* child : parent.Children()) {
        if (!child->ActiveSelf())
            continue;
        // A canvas inside a canvas is drawn on its own terms.
        if (child->GetComponent<Canvas>() != nullptr)
            continue;
        // A child without a widget passes its parent's rectangle straight through, so plain
        // grouping objects do not disturb the layout.
        Widget::Rect rect = parentRect;
        if (const Widget* widget = child->GetComponent<Widget>()) {
            rect = widget->LayoutIn(parentRect);
            AddWidget(*child, rect, place, items);
        }
        AddChildren(*child, rect, place, items);
    }
}

// The canvas object may carry a widget of its own; its children are then laid out inside that
// widget's rectangle instead of the whole canvas.
void AddCanvas(const Canvas& canvas, const Widget::Rect& canvasRect, const Placement& place,
               std::vector<HudLayout::Item>& items) {
    const GameObject& object = canvas.GetGameObject();
    Widget::Rect rect = canvasRect;
    if (const Widget* widget = object.GetComponent<Widget>()) {
        rect = widget->LayoutIn(canvasRect);
        AddWidget(object, rect, place, items);
    }
    AddChildren(object, rect, place, items);
}

// Takes the nearest canvas at or above the object; without one, lengths count as screen pixels
// already.
float CanvasScaleOf(const GameObject& object, const glm::vec2& screenSize) {
    for (const GameObject* o = &object; o != nullptr; o = o->Parent()) {
        if (const Canvas* canvas = o->GetComponent<Canvas>())
            return canvas->ScaleFactor(screenSize);
    }
    return 1.0f;
}

}  // namespace

bool HudLayout::Project(const glm::mat4& viewProjection, const glm::vec3& world,
                        const glm::vec2& screenSize, glm::vec2& screen) {
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    // Tested before the division by w. The negated form also rejects NaN, which a plain `clip.w <=
    // 0` would let through.
    if (!(clip.w > 0.0f))
        return false;
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // NaN fails every range comparison, so without the finite checks a NaN x or y would count as
    // on screen. `screen` is written only on success.
    if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y) || std::abs(ndc.x) > 1.0f ||
        std::abs(ndc.y) > 1.0f || ndc.z < -1.0f || ndc.z > 1.0f)
        return false;
    // Maps -1..1 to 0..size: (0.5, -0.5) on a 1280 by 720 screen becomes (960, 180).
    screen = (glm::vec2(ndc) + 1.0f) * 0.5f * screenSize;
    return true;
}

std::vector<HudLayout::Item> HudLayout::Build(const Engine& engine, const glm::mat4& viewProjection,
                                              const glm::vec2& screenSize, bool colourMarks) {
    std::vector<Item> items;
    // Written as a negation so that NaN sizes also give an empty list.
    if (!(screenSize.x > 0.0f && screenSize.y > 0.0f))
        return items;
    std::vector<const Canvas*> canvases;
    for (GameObject* root : engine.Roots())
        FindCanvases(*root, canvases);

    // The rings and the marks on the world's objects lie under every widget.
    for (const ProgressRing* ring : engine.FindAllActive<ProgressRing>()) {
        if (!ring->Enabled() || !(ring->Progress() > 0.0f))
            continue;
        glm::vec2 at;
        const glm::vec3 world =
            ring->GetGameObject().GetTransform().Position() + glm::vec3(0.0f, ring->Height(), 0.0f);
        if (!Project(viewProjection, world, screenSize, at))
            continue;
        // Ring and mark sizes are pixels on a screen 720 high and follow the height only: a size
        // of 40 becomes 60 at 1080.
        const float size = ring->Size() * screenSize.y / 720.0f;
        Item item;
        item.kind = Item::Kind::Sprite;
        item.source = &ring->GetGameObject();
        item.sprite = "ring";
        item.min = at - glm::vec2(size * 0.5f);
        item.size = glm::vec2(size);
        item.color = glm::vec4(1.0f, 0.55f, 0.15f, 1.0f);
        item.progress = ring->Progress();
        items.push_back(std::move(item));
    }
    if (colourMarks) {
        for (const ColourMark* mark : engine.FindAllActive<ColourMark>()) {
            const GameObject& object = mark->GetGameObject();
            // A mark on an object with an image is placed in the image's corner by AddWidget, so
            // it is left out here to avoid a second one.
            if (!mark->Enabled() || object.GetComponent<Image>() != nullptr)
                continue;
            glm::vec2 at;
            const glm::vec3 world =
                object.GetTransform().Position() + glm::vec3(0.0f, mark->Height(), 0.0f);
            if (!Project(viewProjection, world, screenSize, at))
                continue;
            items.push_back(Mark(*mark, at, mark->Size() * screenSize.y / 720.0f));
        }
    }

    // The world's tags sit under the screen's widgets.
    for (const Canvas* canvas : canvases) {
        if (!canvas->WorldSpace())
            continue;
        glm::vec2 at;
        // The object's position alone decides: once it leaves the view the whole tag goes, even if
        // part of its rectangle would still be visible.
        if (!Project(viewProjection, canvas->GetGameObject().GetTransform().Position(), screenSize,
                     at))
            continue;
        // The tag reads at the size of the HUD's own text: its reference pixels are
        // scaled as a screen canvas of its reference layout would be.
        Placement place;
        place.scale = canvas->ScaleFactor(screenSize);
        // Centres the tag on the projected point. A 400 by 200 reference layout at scale 1.5
        // around (600, 300) starts at (300, 150).
        place.origin = at - canvas->ReferenceResolution() * 0.5f * place.scale;
        place.worldSpace = true;
        AddCanvas(*canvas, Widget::Rect{glm::vec2(0.0f), canvas->ReferenceResolution()}, place,
                  items);
    }
    // The screen's canvases by sorting order; scene order among equals.
    std::stable_sort(canvases.begin(), canvases.end(), [](const Canvas* a, const Canvas* b) {
        return a->SortingOrder() < b->SortingOrder();
    });
    // The sort moved the world-space canvases along with the rest; they are already in the list
    // and are skipped here.
    for (const Canvas* canvas : canvases) {
        if (canvas->WorldSpace())
            continue;
        Placement place;
        place.scale = canvas->ScaleFactor(screenSize);
        place.colourMarks = colourMarks;
        // Every screen canvas gets the same focused object, and AddWidget frames it only where it
        // meets that very object.
        if (const InputSystem* input = engine.GetSystem<InputSystem>()) {
            if (const Button* focused = input->Focused())
                place.focused = &focused->GetGameObject();
        }
        // The origin stays zero, so a screen canvas starts at the bottom left corner. The
        // rectangle passed is in reference pixels, as AddWidget applies the scale.
        AddCanvas(*canvas, Widget::Rect{glm::vec2(0.0f), canvas->SizeOn(screenSize)}, place, items);
    }

    for (const Joystick* joystick : engine.FindAllActive<Joystick>()) {
        if (!joystick->IsDragging())
            continue;
        // The range is in the canvas's reference pixels and needs scaling, while the centre is
        // used as screen pixels directly.
        const float range =
            joystick->HandleRange() * CanvasScaleOf(joystick->GetGameObject(), screenSize);
        Item base;
        base.kind = Item::Kind::StickBase;
        base.min = joystick->Center() - glm::vec2(range);
        base.size = glm::vec2(2.0f * range);
        base.color = glm::vec4(1.0f, 1.0f, 1.0f, 0.25f);
        items.push_back(base);
        Item knob;
        knob.kind = Item::Kind::StickKnob;
        // With a centre of (200, 200), a range of 100 and a value of (0.5, 0), the knob is centred
        // on (250, 200) with a radius of 45.
        const glm::vec2 knobCentre = joystick->Center() + joystick->Value() * range;
        const float knobRadius = range * 0.45f;
        knob.min = knobCentre - glm::vec2(knobRadius);
        knob.size = glm::vec2(2.0f * knobRadius);
        knob.color = glm::vec4(1.0f, 1.0f, 1.0f, 0.7f);
        items.push_back(knob);
    }
    return items;
}

}  // namespace engine
