/*
 * Derives the collider's world-space box from its transform.
 */
#include "engine/physics/BoxCollider.h"

#include "engine/core/Transform.h"

namespace engine {

Shape BoxCollider::WorldShape() const {
    const Transform& t = GetTransform();
    // Mirroring scales still give positive half extents: size 2, scale -3 gives 3.
    return Shape::Box(WorldPoint(_center), t.Rotation(), glm::abs(_size * t.LossyScale()) * 0.5f);
}

}  // namespace engine
