/*
 * Collects pointer, stick, key, button and focus input in a queue and applies it once per frame,
 * in the order it was queued. The Queue methods only store events; Snapshot, run in the engine's
 * input stage, hands them to Apply, which changes the pointer state, drives the joysticks, presses
 * buttons or moves the focus. A pointer press goes to the topmost button or panel found by HitAt,
 * and otherwise to the joysticks. Apply can refuse an event that must wait for the next frame, and
 * everything behind it then waits too.
 */
#include "engine/ui/InputSystem.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

namespace engine {

// Creates the engine's input system on first use; later calls return the same one.
InputSystem& InputSystem::Of(Engine& engine) {
    if (InputSystem* existing = engine.GetSystem<InputSystem>())
        return *existing;
    return engine.SetSystem(std::shared_ptr<InputSystem>(new InputSystem(engine)));
}

void InputSystem::Install(Engine& engine) {
    // The handler captures this, so it must not outlive the system.
    _stage = StageHandler(engine, FrameStage::Input, [this] { Snapshot(); });
}

// Without a position the press happens at the last known pointer position and is not tested
// against buttons or panels; it goes straight to the joysticks.
void InputSystem::QueuePointerDown() {
    _queue.push_back({Queued::Kind::Down});
}

void InputSystem::QueuePointerDown(const glm::vec2& position) {
    _queue.push_back({Queued::Kind::Down, true, position});
}

void InputSystem::QueuePointerMove(const glm::vec2& position) {
    _queue.push_back({Queued::Kind::Move, true, position});
}

void InputSystem::QueuePointerUp() {
    _queue.push_back({Queued::Kind::Up});
}

void InputSystem::QueuePointerUp(const glm::vec2& position) {
    _queue.push_back({Queued::Kind::Up, true, position});
}

void InputSystem::QueueStick(float horizontal, float vertical) {
    _queue.push_back({Queued::Kind::Stick, false, glm::vec2(horizontal, vertical)});
}

void InputSystem::QueueButtonPress(std::string nameOrPath) {
    Queued event{Queued::Kind::Press};
    event.buttonName = std::move(nameOrPath);
    event.byName = true;
    _queue.push_back(std::move(event));
}

// The target may be gone by the time the event is applied; PressButton then drops the press
// without a message.
void InputSystem::QueueButtonPress(Button& button) {
    Queued event{Queued::Kind::Press};
    event.button = &button;
    _queue.push_back(std::move(event));
}

void InputSystem::QueueKey(std::string name) {
    Queued event{Queued::Kind::Key};
    // The key's name travels in buttonName; the event's kind tells the two uses apart.
    event.buttonName = std::move(name);
    _queue.push_back(std::move(event));
}

void InputSystem::QueueFocusMove(const glm::vec2& direction) {
    _queue.push_back({Queued::Kind::FocusMove, false, direction});
}

void InputSystem::QueueFocusPress() {
    _queue.push_back({Queued::Kind::FocusPress});
}

// The stored focus is left in place when its button cannot be pressed, so the same button is
// focused again once it can be, unless the focus has moved meanwhile.
Button* InputSystem::Focused() const {
    Button* button = _focused.Get();
    return button != nullptr && button->CanPress() ? button : nullptr;
}

// Lists the buttons a pointer could press at their centre. HitAt must return the button itself,
// which leaves out those covered there by a panel or another button, and those whose centre is off
// every visible target. Each candidate costs a full walk over the objects.
std::vector<Button*> InputSystem::ReachableButtons() const {
    std::vector<Button*> reachable;
    for (GameObject* object : _engine->AllObjects()) {
        Button* button = object->GetComponent<Button>();
        const Widget* widget = object->GetComponent<Widget>();
        if (button == nullptr || widget == nullptr || !button->CanPress())
            continue;
        const Canvas* canvas = widget->FindCanvas();
        if (canvas == nullptr || !canvas->IsShown() || canvas->WorldSpace())
            continue;
        if (HitAt(widget->ScreenRect(_screenSize).Center()).button == button)
            reachable.push_back(button);
    }
    return reachable;
}

void InputSystem::MoveFocus(const glm::vec2& direction) {
    const std::vector<Button*> reachable = ReachableButtons();
    if (reachable.empty()) {
        _focused = nullptr;
        return;
    }
    Button* current = Focused();
    const bool stillThere = current != nullptr && std::find(reachable.begin(), reachable.end(),
                                                            current) != reachable.end();
    // A lost focus or a zero direction selects the first reachable button. This also keeps a zero
    // vector from normalize below, which would give NaN.
    if (!stillThere || glm::dot(direction, direction) <= 0.0f) {
        _focused = reachable.front();
        return;
    }
    auto centre = [this](const Button* button) {
        return button->GetGameObject().GetComponent<Widget>()->ScreenRect(_screenSize).Center();
    };
    const glm::vec2 from = centre(current);
    const glm::vec2 along = glm::normalize(direction);
    Button* best = nullptr;
    float bestScore = 0.0f;
    for (Button* candidate : reachable) {
        if (candidate == current)
            continue;
        const glm::vec2 offset = centre(candidate) - from;
        // The offset is split into its part along the direction and its part across it; the lowest
        // score wins. Moving along (1, 0), a button at offset (100, 0) scores 100, while one at
        // (60, 30) scores 60 + 2 * 30 = 120 and loses although it is nearer.
        const float ahead = glm::dot(offset, along);
        // Buttons behind, level with or at most one pixel ahead of the current one do not count as
        // lying in that direction.
        if (ahead <= 1.0f)
            continue;
        // Straight ahead beats a little closer but far to the side.
        const float aside = std::abs(offset.x * along.y - offset.y * along.x);
        const float score = ahead + 2.0f * aside;
        if (best == nullptr || score < bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    // With nothing ahead the focus stays where it is; it does not wrap round.
    if (best != nullptr)
        _focused = best;
}

void InputSystem::SetScreenSize(const glm::vec2& size) {
    if (size.x > 0.0f && size.y > 0.0f)
        _screenSize = size;
}

void InputSystem::Add(Joystick& joystick) {
    _joysticks.emplace_back(&joystick);
}

template <class F>
void InputSystem::ForEachJoystick(F&& action) {
    // Joysticks that no longer exist are dropped here, so they need not unregister themselves.
    std::erase_if(_joysticks, [](const Ref<Joystick>& ref) { return !ref; });
    // The count is fixed before the loop: a joystick added by an action is first visited on the
    // next call. Indices are used because such an addition may reallocate the list.
    const std::size_t count = _joysticks.size();
    for (std::size_t i = 0; i < count; ++i) {
        Joystick* joystick = _joysticks[i].Get();
        if (joystick != nullptr && joystick->IsActiveAndEnabled())
            action(*joystick);
    }
}

// Clears the one-frame flags and applies the queue until an event has to wait. If Down and Up on
// open ground arrive together, this frame applies Down and sets _pressed, and Up stays queued; the
// next frame clears _pressed and applies Up. So even the shortest tap is seen as pressed in one
// frame and released in another.
void InputSystem::Snapshot() {
    _pressed = false;
    _released = false;
    // Button handlers may queue more input while this runs; that comes after whatever of
    // this batch has to wait.
    std::deque<Queued> batch;
    batch.swap(_queue);
    while (!batch.empty()) {
        // The event is removed only after it was applied, so a refused one stays at the front for
        // the next frame.
        if (!Apply(batch.front()))
            break;
        batch.pop_front();
    }
    batch.insert(batch.end(), _queue.begin(), _queue.end());
    _queue.swap(batch);
}

// Returns false only when the event must wait for the next frame. _held means that the joysticks
// have the pointer, _onButton that a button or panel has it; a press sets at most one of them, and
// the release goes to whichever is set.
bool InputSystem::Apply(const Queued& event) {
    switch (event.kind) {
        case Queued::Kind::Down:
            // A release was already applied this frame; a press now would put both edges into one
            // frame.
            if (_released)
                return false;
            // A press while a button holds the pointer means its release was lost; the
            // new press stands on its own.
            _onButton = false;
            if (event.hasPosition)
                _position = event.value;
            if (!_held && event.hasPosition) {
                const Hit hit = HitAt(_position);
                if (hit.button != nullptr) {
                    // Marks the pointer as taken, so the matching release ends here and does not
                    // reach the joysticks.
                    _onButton = true;
                    if (hit.button->Press())
                        ButtonPressed.Raise(*hit.button);
                    return true;
                }
                // A press on a shown panel belongs to the panel, as on a desktop: the
                // player reaching for a panel's button and missing it must not send the
                // farmer off. The panel keeps the pointer until its release.
                if (hit.panel) {
                    _onButton = true;
                    return true;
                }
            }
            if (_held) {
                // A second press without a release (a lost release from the window system)
                // is only a move.
                ForEachJoystick([&](Joystick& j) { j.Drag(_position, _screenSize); });
            } else {
                _held = true;
                _pressed = true;
                ForEachJoystick([&](Joystick& j) { j.BeginDrag(_position); });
            }
            return true;
        case Queued::Kind::Move:
            _position = event.value;
            // _held stays false while a button or panel has the pointer, so sliding off it does
            // not start a drag.
            if (_held)
                ForEachJoystick([&](Joystick& j) { j.Drag(_position, _screenSize); });
            return true;
        case Queued::Kind::Up:
            // The press has to stay visible for its whole frame. A press taken by a button does
            // not set _pressed, so its release can follow in the same frame.
            if (_pressed)
                return false;
            if (event.hasPosition) {
                _position = event.value;
            }
            if (_onButton) {
                _onButton = false;
                return true;
            }
            // A release without a press only updates the position.
            if (_held) {
                _held = false;
                _released = true;
                ForEachJoystick([](Joystick& j) { j.EndDrag(); });
            }
            return true;
        case Queued::Kind::Stick:
            ForEachJoystick([&](Joystick& j) { j.SetValues(event.value.x, event.value.y); });
            return true;
        case Queued::Kind::Press:
            PressButton(event);
            return true;
        case Queued::Kind::Key:
            KeyPressed.Raise(event.buttonName);
            return true;
        case Queued::Kind::FocusMove:
            MoveFocus(event.value);
            return true;
        case Queued::Kind::FocusPress:
            if (Button* button = Focused()) {
                if (button->Press())
                    ButtonPressed.Raise(*button);
            } else {
                // With no focused button, the first press only selects one, and the next press can
                // act on it.
                MoveFocus(glm::vec2(0.0f));
            }
            return true;
    }
    return true;
}

// A name that matches no button is reported, since a script has probably misspelt it.
void InputSystem::PressButton(const Queued& event) {
    Button* button = event.byName ? FindButton(event.buttonName) : event.button.Get();
    if (button == nullptr) {
        if (event.byName)
            Diagnostics::Error("There is no button named '" + event.buttonName + "' to press.");
        return;
    }
    // A hidden or greyed-out button ignores the press, as it would on screen.
    if (button->Press())
        ButtonPressed.Raise(*button);
}

// Tries the text as a path first, then as a plain name among all objects. Among several buttons of
// that name the first that can be pressed wins. If none can, the first one found is returned, so
// the caller sees a button that ignores the press and not a missing one.
Button* InputSystem::FindButton(const std::string& nameOrPath) const {
    if (GameObject* object = _engine->FindByPath(nameOrPath)) {
        if (Button* button = object->GetComponent<Button>())
            return button;
    }
    Button* fallback = nullptr;
    for (GameObject* object : _engine->AllObjects()) {
        if (object->Name() != nameOrPath || object->IsMarkedForDestroy())
            continue;
        Button* button = object->GetComponent<Button>();
        if (button == nullptr)
            continue;
        if (button->CanPress())
            return button;
        if (fallback == nullptr)
            fallback = button;
    }
    return fallback;
}

InputSystem::Hit InputSystem::HitAt(const glm::vec2& position) const {
    // The HUD is drawn canvas by canvas, by sorting order and scene order among equals, and
    // in scene order within a canvas, so the button or shown panel drawn last under the
    // position is the one the player sees there. A panel drawn over a button (a menu over
    // the HUD) keeps the press from it.
    Hit hit;
    bool found = false;
    std::tuple<int, std::size_t, std::size_t> foundRank{};
    std::map<const Canvas*, std::size_t> canvasOrder;
    const std::vector<GameObject*> objects = _engine->AllObjects();
    for (std::size_t index = 0; index < objects.size(); ++index) {
        GameObject* object = objects[index];
        // Depth first, a canvas comes before every widget under it.
        if (const Canvas* own = object->GetComponent<Canvas>())
            canvasOrder.emplace(own, index);
        Button* button = object->GetComponent<Button>();
        const Panel* panel = object->GetComponent<Panel>();
        const bool pressable = button != nullptr && button->CanPress();
        // A fully transparent panel only groups widgets; the player cannot see it.
        const bool visiblePanel =
            panel != nullptr && panel->IsActiveAndEnabled() && panel->Color().a > 0.0f;
        if (!pressable && !visiblePanel)
            continue;
        const Widget* widget = object->GetComponent<Widget>();
        if (widget == nullptr)
            continue;
        const Canvas* canvas = widget->FindCanvas();
        if (canvas == nullptr || !canvas->IsShown() || canvas->WorldSpace())
            continue;
        if (!widget->ScreenRect(_screenSize).Contains(position))
            continue;
        // Tuples compare from left to right: sorting order, then the canvas's place in the scene,
        // then the widget's. So (1, 2, 4) lies above (0, 50, 60), and (0, 3, 12) above (0, 3, 9).
        const auto rank = std::make_tuple(canvas->SortingOrder(), canvasOrder[canvas], index);
        if (!found || rank > foundRank) {
            // Both fields are replaced together, so a panel found above a button clears that
            // button from the hit. An object that is both counts as a button while it can be
            // pressed, and otherwise as a panel.
            hit.button = pressable ? button : nullptr;
            hit.panel = !pressable;
            foundRank = rank;
            found = true;
        }
    }
    return hit;
}

}  // namespace engine
