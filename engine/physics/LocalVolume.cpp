/*
 * Builds a collider's world-space Shape from its local volume: the centre is carried up the parent
 * chain, while rotation and lossy scale come from the object's own Transform; PhysicsWorld also
 * calls it from pool threads.
 */
#include "engine/physics/LocalVolume.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {

// A point of the object's local space in world space: what Transform::TransformPoint
// gives, without building a matrix for every parent, since every collider that moved
// needs it every physics step.
glm::vec3 WorldPoint(const GameObject& object, const glm::vec3& local) {
    glm::vec3 point = local;
    for (const GameObject* o = &object; o != nullptr; o = o->Parent()) {
        const Transform& t = o->GetTransform();
        // Scale, rotation, then translation: unrotated, x = 1 with scale 2 and position 5 becomes
        // 7, which the next parent takes as its local point.
        point = t.LocalPosition() + t.LocalRotation() * (t.LocalScale() * point);
    }
    return point;
}

}  // namespace

Shape LocalVolume::InWorld(const GameObject& object) const {
    const Transform& t = object.GetTransform();
    switch (kind) {
        case Shape::Kind::Sphere: {
            // Mirroring makes scales negative; without the magnitude, -3 would lose to 1 below.
            const glm::vec3 scale = glm::abs(t.LossyScale());
            const float largest = std::max({scale.x, scale.y, scale.z});
            return Shape::Sphere(WorldPoint(object, center), std::fabs(size.x) * largest);
        }
        case Shape::Kind::Capsule: {
            const glm::vec3 scale = glm::abs(t.LossyScale());
            // Indexes vectors unchecked, so it must be 0 to 2; for 1, the axes across are 2 and 0.
            const int along = direction;
            const float across = std::max(scale[(along + 1) % 3], scale[(along + 2) % 3]);
            const float radius = std::fabs(size.x) * across;
            // The height includes both caps: height 4 and radius 0.5 leave 1.5 at unit scale.
            const float halfSegment =
                std::max(0.0f, std::fabs(size.y) * scale[along] * 0.5f - radius);
            glm::vec3 localAxis(0.0f);
            localAxis[along] = 1.0f;
            const glm::vec3 axis = t.Rotation() * localAxis;
            const glm::vec3 middle = WorldPoint(object, center);
            return Shape::Capsule(middle - axis * halfSegment, middle + axis * halfSegment, radius);
        }
        case Shape::Kind::Box:
            break;
    }
    // Halves the edge lengths: size 2 at scale -3 gives 3.
    return Shape::Box(WorldPoint(object, center), t.Rotation(),
                      glm::abs(size * t.LossyScale()) * 0.5f);
}

}  // namespace engine
