#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/ContextStatic.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"

// Keeps the camera at a fixed offset from the farmer, easing towards it with a critically
// damped spring, and holds it at a fixed rotation: the camera never turns with the farmer.
class CameraController : public engine::ComponentBase<CameraController> {
public:
    // --- Scene data ----------------------------------------------------------------------
    // Camera position relative to the farmer, in world axes.
    glm::vec3 offset{0.0f, 20.0f, -15.0f};
    // Smoothing factor: the smoothing time of a frame is smoothTime times the frame time.
    float smoothTime = 10.0f;
    // The camera's fixed rotation as Euler angles in degrees.
    glm::vec3 rotationOffset{50.0f, 0.0f, 0.0f};

    // --- Running values ------------------------------------------------------------------
    // The spring's velocity, kept from frame to frame.
    glm::vec3 velocity{0.0f};
    // Both the farmer, taken at the first frame.
    engine::Ref<engine::GameObject> Player;
    engine::Ref<engine::GameObject> target;
    // The point the camera eases towards.
    glm::vec3 targetPosition{0.0f};

    // The camera of the scene; the first live one wins, and a destroyed one counts as none.
    static inline engine::ContextStatic<engine::Ref<CameraController>, "CameraController.instance">
        instance;

    // One step of the critically damped spring from current towards goal, without a speed
    // limit, as the camera takes it every frame. Returns the new position and updates
    // currentVelocity; a step that would pass the goal stops on it.
    static glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& goal,
                                glm::vec3& currentVelocity, float smoothingTime, float deltaTime);

    void Awake() override;
    void Start() override;
    void Update() override;
};
