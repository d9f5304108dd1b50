/*
 * Decides whether a press counts and raises OnClick, turning exceptions from the handlers into
 * error reports.
 */
#include "engine/ui/Button.h"

#include <exception>
#include <string>

#include "engine/core/Diagnostics.h"
#include "engine/core/GameObject.h"

namespace engine {

bool Button::CanPress() const {
    return _interactable && IsActiveAndEnabled() && !GetGameObject().IsMarkedForDestroy();
}

bool Button::Press() {
    if (!CanPress())
        return false;
    try {
        OnClick.Raise();
    } catch (const std::exception& e) {
        Diagnostics::Error("A click handler of button '" + GetGameObject().Name() +
                           "' failed: " + e.what());
    } catch (...) {
        Diagnostics::Error("A click handler of button '" + GetGameObject().Name() + "' failed.");
    }
    // True even when a handler threw: the result says that the press was accepted, not that its
    // handlers succeeded.
    return true;
}

}  // namespace engine
