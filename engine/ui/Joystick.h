#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace engine {

// The on-screen joystick. It appears where the player presses and follows the drag: the
// press point becomes its centre, and while the pointer is held the values are the drag
// from the centre divided by the handle range, held to a length of at most 1. On release
// they return to 0. A script sets the values directly instead (SetValues), which lasts
// until the next drag, release or setting. The input system updates joysticks at the
// start of the frame, after the pointer, so every Update sees this frame's values.
class Joystick : public ComponentBase<Joystick> {
public:
    float Horizontal() const { return _value.x; }
    float Vertical() const { return _value.y; }
    const glm::vec2& Value() const { return _value; }

    // Values shorter than this read as 0 (no rescaling beyond it). From 0 to 1.
    float DeadZone() const { return _deadZone; }
    void SetDeadZone(float deadZone);
    // How far the handle travels for a full deflection, in reference pixels of the
    // joystick's canvas (screen pixels without a canvas). Values that are not positive are
    // ignored.
    float HandleRange() const { return _handleRange; }
    void SetHandleRange(float pixels);

    // Sets the values as a script or a test does; held to the same limits as a drag.
    void SetValues(float horizontal, float vertical);

    // Whether a drag that began on this joystick is going on, and where it began (screen
    // pixels), for drawing the joystick.
    bool IsDragging() const { return _dragging; }
    const glm::vec2& Center() const { return _center; }

    void Awake() override;
    void OnDisable() override;

private:
    friend class InputSystem;

    void BeginDrag(const glm::vec2& position);
    void Drag(const glm::vec2& position, const glm::vec2& screenSize);
    void EndDrag();
    // Screen pixels per reference pixel of the canvas above the joystick.
    float CanvasScale(const glm::vec2& screenSize) const;

    glm::vec2 _value{0.0f};
    float _deadZone = 0.0f;
    float _handleRange = 150.0f;
    bool _dragging = false;
    glm::vec2 _center{0.0f};
};

}  // namespace engine
