/*
 * Builds a collider's world-space sphere from its object's transform.
 */
#include "engine/physics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"

namespace engine {

Shape SphereCollider::WorldShape() const {
    const Transform& t = GetTransform();
    // Mirrored axes count by magnitude: scale (-3, 1, 2) with radius 0.5 gives 1.5.
    const glm::vec3 scale = glm::abs(t.LossyScale());
    const float largest = std::max({scale.x, scale.y, scale.z});
    return Shape::Sphere(WorldPoint(_center), std::fabs(_radius) * largest);
}

}  // namespace engine
