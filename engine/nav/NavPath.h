#pragma once

#include <vector>

#include <glm/glm.hpp>

namespace engine {

enum class NavPathStatus {
    // The path ends at the destination.
    Complete,
    // The destination cannot be reached; the path ends at the reachable point nearest to it.
    Partial,
    // No path: the start or the destination is not on the mesh.
    Invalid,
};

// A path as a polyline of corners over the mesh, from the start to the end.
struct NavPath {
    NavPathStatus status = NavPathStatus::Invalid;
    std::vector<glm::vec3> corners;

    // The length along the corners; 0 for fewer than two.
    float Length() const {
        float length = 0.0f;
        for (std::size_t i = 1; i < corners.size(); ++i)
            length += glm::distance(corners[i - 1], corners[i]);
        return length;
    }
};

}  // namespace engine
