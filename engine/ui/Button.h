#pragma once

#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace engine {

// Something the player presses. Press() raises OnClick when the button is interactable,
// switched on and on an active object; a hidden or greyed-out button does nothing, as on
// screen. The input system delivers queued presses (scripted or from the window) at the
// start of the frame; game code may call Press() directly too.
class Button : public ComponentBase<Button> {
public:
    Button() = default;
    // A copy keeps the settings but not the subscribers: handlers belong to the code that
    // subscribed them to this button, not to its copies.
    Button(const Button& other)
        : ComponentBase<Button>(other), _interactable(other._interactable) {}

    Event<> OnClick;

    bool Interactable() const { return _interactable; }
    void SetInteractable(bool interactable) { _interactable = interactable; }
    // Whether a press would reach the handlers now.
    bool CanPress() const;
    // Raises OnClick if the button can be pressed; returns whether it was. A handler that
    // fails is reported and does not reach the caller.
    bool Press();

private:
    bool _interactable = true;
};

}  // namespace engine
