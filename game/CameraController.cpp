#include "game/CameraController.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/Transform.h"
#include "game/PlayerController.h"
#include "platform/Log.h"

void CameraController::Awake() {
    if (!instance)
        instance = this;
}

void CameraController::Start() {
    PlayerController* player = PlayerController::instance.Get();
    if (player == nullptr) {
        platform::Log::Error("CameraController: the scene has no farmer to follow.");
        return;
    }
    Player = &player->GetGameObject();
    target = Player;
}

glm::vec3 CameraController::SmoothDamp(const glm::vec3& current, const glm::vec3& goal,
                                       glm::vec3& currentVelocity, float smoothingTime,
                                       float deltaTime) {
    const float t = std::max(0.0001f, smoothingTime);
    const float omega = 2.0f / t;
    const float x = omega * deltaTime;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const glm::vec3 change = current - goal;
    const glm::vec3 temp = (currentVelocity + omega * change) * deltaTime;
    currentVelocity = (currentVelocity - omega * temp) * e;
    glm::vec3 output = goal + (change + temp) * e;
    // The spring is critically damped, but a long frame can still carry it past the goal;
    // stopping there keeps the camera from swinging back.
    if (glm::dot(goal - current, output - goal) > 0.0f) {
        output = goal;
        currentVelocity = glm::vec3(0.0f);
    }
    return output;
}

void CameraController::Update() {
    engine::Transform& transform = GetTransform();
    if (engine::GameObject* followed = target.Get(); followed != nullptr) {
        targetPosition = followed->GetTransform().Position() + offset;
        // The smoothing time scales with the frame time, so every frame closes the same
        // share of the distance, however long the frame lasts.
        const float dt = GetEngine().GetTime().DeltaTime();
        transform.SetPosition(
            SmoothDamp(transform.Position(), targetPosition, velocity, smoothTime * dt, dt));
    }
    transform.SetEulerAngles(rotationOffset);
}
