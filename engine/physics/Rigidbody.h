#pragma once

#include "engine/core/Component.h"

namespace engine {

// Makes an object and its children one body for trigger detection: a collider belongs to
// the Rigidbody on its own object or on its nearest parent that has one. Two colliders of
// the same body never touch each other. Kinematic bodies are moved by code rather than
// simulated; they still produce trigger contacts.
class Rigidbody final : public ComponentBase<Rigidbody> {
public:
    // Whether the body's colliders can start contacts (default on).
    bool DetectCollisions() const { return _detectCollisions; }
    void SetDetectCollisions(bool detect);
    bool IsKinematic() const { return _isKinematic; }
    void SetIsKinematic(bool kinematic) { _isKinematic = kinematic; }

    // The world caches which body each collider has; a body coming or going tells it.
    void Awake() override;
    void OnDestroy() override;

private:
    bool _detectCollisions = true;
    bool _isKinematic = false;
};

}  // namespace engine
