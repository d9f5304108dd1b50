#pragma once

#include <glm/glm.hpp>

namespace engine {

class GameObject;

// The game camera's view and projection. The camera is a scene object whose transform the
// follow camera sets (position, fixed rotation); it looks along its forward axis (+z) with
// world up as up, through a perspective lens.
struct CameraView {
    // Vertical field of view. The farm is laid out for the camera's fixed offset and tilt;
    // this much of it shows the farmer's surroundings (a plot or two in every direction)
    // without making the farmer tiny.
    static constexpr float VerticalFieldOfViewDegrees = 45.0f;
    static constexpr float Near = 0.5f;
    static constexpr float Far = 400.0f;

    glm::vec3 position{0.0f};
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
    glm::mat4 viewProjection{1.0f};

    // The view through the camera object for a picture of the given aspect (width /
    // height). Without a camera object, a view from high above the middle of the farm.
    static CameraView From(const GameObject* camera, float aspect);
};

}  // namespace engine
