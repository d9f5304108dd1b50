#include "engine/physics/CapsuleCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"

namespace engine {

bool CapsuleCollider::SetDirection(int axis) {
    if (axis < X || axis > Z)
        return false;
    _direction = axis;
    Changed();
    return true;
}

Shape CapsuleCollider::WorldShape() const {
    const Transform& t = GetTransform();
    const glm::vec3 scale = glm::abs(t.LossyScale());
    const int along = _direction;
    const float across = std::max(scale[(along + 1) % 3], scale[(along + 2) % 3]);
    const float radius = std::fabs(_radius) * across;
    const float halfSegment = std::max(0.0f, std::fabs(_height) * scale[along] * 0.5f - radius);

    glm::vec3 localAxis(0.0f);
    localAxis[along] = 1.0f;
    const glm::vec3 axis = t.Rotation() * localAxis;
    const glm::vec3 center = WorldPoint(_center);
    return Shape::Capsule(center - axis * halfSegment, center + axis * halfSegment, radius);
}

}  // namespace engine
