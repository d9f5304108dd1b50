#pragma once

#include <array>

#include <glm/glm.hpp>

namespace engine {

class Transform;

// A box in world space: a centre and three half axes, which carry the box's rotation and
// scale. Walkable sources and carving obstacles are both described this way.
struct NavBox {
    glm::vec3 center{0.0f};
    std::array<glm::vec3, 3> halfAxes{glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(0.0f, 0.5f, 0.0f),
                                      glm::vec3(0.0f, 0.0f, 0.5f)};

    // The box of the given centre and edge lengths in the object's local space, carried into
    // world space by the object's transform. A negative length counts as its magnitude.
    static NavBox FromLocal(const Transform& transform, const glm::vec3& center,
                            const glm::vec3& size);

    // Corner i has the sign of half axis k set when bit k of i is set.
    std::array<glm::vec3, 8> Corners() const;
    glm::vec3 Min() const;
    glm::vec3 Max() const;
};

}  // namespace engine
