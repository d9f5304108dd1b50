/*
 * Turns a pointer drag into a stick value no longer than 1. BeginDrag fixes the centre, Drag
 * divides the distance from it by canvas scale and handle range and hands the result to SetValues,
 * and EndDrag zeroes the value. Drag has no effect until BeginDrag has run.
 */
#include "engine/ui/Joystick.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputSystem.h"

namespace engine {

void Joystick::SetDeadZone(float deadZone) {
    // NaN is caught first because std::clamp would let it through, and no length compares as less
    // than NaN.
    _deadZone = std::isnan(deadZone) ? 0.0f : std::clamp(deadZone, 0.0f, 1.0f);
}

void Joystick::SetHandleRange(float pixels) {
    if (std::isfinite(pixels) && pixels > 0.0f)
        _handleRange = pixels;
}

void Joystick::SetValues(float horizontal, float vertical) {
    glm::vec2 value(std::isfinite(horizontal) ? horizontal : 0.0f,
                    std::isfinite(vertical) ? vertical : 0.0f);
    // Held to the unit circle, so a diagonal is no faster than a straight push.
    const float length = glm::length(value);
    if (length > 1.0f)
        value /= length;
    _value = length < _deadZone || length == 0.0f ? glm::vec2(0.0f) : value;
}

void Joystick::Awake() {
    InputSystem::Of(GetEngine()).Add(*this);
}

void Joystick::OnDisable() {
    EndDrag();
}

void Joystick::BeginDrag(const glm::vec2& position) {
    _dragging = true;
    _center = position;
    _value = glm::vec2(0.0f);
}

void Joystick::Drag(const glm::vec2& position, const glm::vec2& screenSize) {
    // A drag that began before the joystick was shown is not its drag.
    if (!_dragging)
        return;
    // At scale 0.5, a drag of 60 screen pixels is 120 reference pixels, which with the default
    // range of 150 gives 0.8.
    const glm::vec2 drag = (position - _center) / CanvasScale(screenSize);
    SetValues(drag.x / _handleRange, drag.y / _handleRange);
}

void Joystick::EndDrag() {
    _dragging = false;
    _value = glm::vec2(0.0f);
}

float Joystick::CanvasScale(const glm::vec2& screenSize) const {
    for (GameObject* o = &GetGameObject(); o != nullptr; o = o->Parent()) {
        if (const Canvas* canvas = o->GetComponent<Canvas>()) {
            const float scale = canvas->ScaleFactor(screenSize);
            return scale > 0.0f ? scale : 1.0f;
        }
    }
    return 1.0f;
}

}  // namespace engine
