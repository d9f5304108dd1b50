#pragma once

#include <cmath>

#include <glm/glm.hpp>

namespace engine {

// An axis-aligned box in world space, given by its corners. Touching boxes intersect, so
// the broadphase never drops a pair whose shapes merely touch.
struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    glm::vec3 Center() const { return (min + max) * 0.5f; }
    glm::vec3 Size() const { return max - min; }

    bool Intersects(const Bounds& other) const {
        return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y &&
               other.min.y <= max.y && min.z <= other.max.z && other.min.z <= max.z;
    }

    bool IsFinite() const {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(min[i]) || !std::isfinite(max[i]))
                return false;
        }
        return true;
    }
};

}  // namespace engine
