/*
 * Carries a local box into world space and reads its corners and upright bounds from the centre
 * and half axes.
 */
#include "engine/nav/NavBox.h"

#include <cmath>

#include "engine/core/Transform.h"

namespace engine {

NavBox NavBox::FromLocal(const Transform& transform, const glm::vec3& center,
                         const glm::vec3& size) {
    const glm::mat4 world = transform.LocalToWorld();
    NavBox box;
    box.center = glm::vec3(world * glm::vec4(center, 1.0f));
    for (int k = 0; k < 3; ++k) {
        glm::vec3 axis(0.0f);
        axis[k] = 0.5f * std::fabs(size[k]);
        // With w = 0 the translation drops out, so a half axis gets just rotation and scale.
        box.halfAxes[k] = glm::vec3(world * glm::vec4(axis, 0.0f));
    }
    return box;
}

std::array<glm::vec3, 8> NavBox::Corners() const {
    std::array<glm::vec3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        glm::vec3 p = center;
        for (int k = 0; k < 3; ++k)
            p += (i & (1 << k)) != 0 ? halfAxes[k] : -halfAxes[k];
        corners[i] = p;
    }
    return corners;
}

// Summing magnitudes finds the farthest reach on each axis: half axes (1, 0, 1), (0, 1, 0) and
// (-1, 0, 1) give an extent of (2, 1, 2).
glm::vec3 NavBox::Min() const {
    const glm::vec3 extent = glm::abs(halfAxes[0]) + glm::abs(halfAxes[1]) + glm::abs(halfAxes[2]);
    return center - extent;
}

glm::vec3 NavBox::Max() const {
    const glm::vec3 extent = glm::abs(halfAxes[0]) + glm::abs(halfAxes[1]) + glm::abs(halfAxes[2]);
    return center + extent;
}

}  // namespace engine
