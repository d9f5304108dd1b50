#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "engine/physics/Shape.h"

namespace engine {

class GameObject;

// What a collider's volume is in its object's space: all that InWorld needs besides the
// object's transforms. The physics world keeps a copy of each collider's, so it measures
// a collider that merely moved without reading the collider again.
struct LocalVolume {
    Shape::Kind kind = Shape::Kind::Sphere;
    // A capsule's local axis: 0 = X, 1 = Y, 2 = Z.
    std::uint8_t direction = 1;
    glm::vec3 center{0.0f};
    // A box's edge lengths; a sphere's radius; a capsule's radius, then its height.
    // Negative lengths count as their magnitude.
    glm::vec3 size{0.0f};

    // The volume in world space, through the transforms of the object and its parents:
    //  - a sphere stays a sphere under any scale, so its radius grows with the largest
    //    scale axis, the one that must still fit;
    //  - a capsule stretches with the scale of its axis, and its radius grows with the
    //    larger of the two other axes; a height below twice the radius leaves a sphere;
    //  - a box turns with the object's world rotation and stretches by its lossy scale.
    Shape InWorld(const GameObject& object) const;
};

}  // namespace engine
