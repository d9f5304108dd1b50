#pragma once

#include <array>

#include <glm/glm.hpp>

namespace engine {

// The lines of sight from the camera to a figure standing in the world (its chest and its
// head): whatever stands across one of them hides the figure from the player, as a roof
// hides the farmer under it or a mountain the farmer melting it from inside.
class SightLine {
public:
    // `figure` places the figure, its feet at its origin and its head 1.8 units up.
    SightLine(const glm::mat4& viewProjection, const glm::mat4& figure);

    // Whether the box between `min` and `max` of a mesh drawn with `model` lies across a
    // line of sight between the camera and the figure.
    bool Blocks(const glm::mat4& model, const glm::vec3& min, const glm::vec3& max) const;

private:
    static constexpr int Lines = 2;
    // Where each line leaves the camera's near plane, and the figure's point it reaches.
    std::array<glm::vec3, Lines> _from{};
    std::array<glm::vec3, Lines> _to{};
    bool _valid = false;
};

}  // namespace engine
