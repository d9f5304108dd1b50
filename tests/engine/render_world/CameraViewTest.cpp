#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "engine/core/Engine.h"
#include "engine/render/CameraView.h"

namespace {

glm::vec2 ToScreen(const glm::mat4& viewProjection, const glm::vec3& world) {
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    return glm::vec2(clip) / clip.w;
}

// The farm's camera: behind and above the farmer, tilted down, as the scene sets it.
TEST(CameraViewTest, TheFollowCameraShowsTheFarmerAheadWithWorldRightOnTheRight) {
    engine::Engine engine;
    const glm::vec3 farmer(3.0f, 0.0f, -4.0f);
    engine::GameObject& camera = engine.CreateObject("MainCamera");
    camera.GetTransform().SetPosition(farmer + glm::vec3(0.0f, 22.0f, -16.0f));
    camera.GetTransform().SetEulerAngles(glm::vec3(52.0f, 0.0f, 0.0f));

    const engine::CameraView view = engine::CameraView::From(&camera, 16.0f / 9.0f);
    const glm::vec2 centre = ToScreen(view.viewProjection, farmer);
    EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 0.0f, 0.15f);
    // The joystick's right (+x) is the screen's right, its up (+z, away from the camera)
    // is up the screen: the picture is not mirrored.
    EXPECT_GT(ToScreen(view.viewProjection, farmer + glm::vec3(2, 0, 0)).x, centre.x + 0.05f);
    EXPECT_GT(ToScreen(view.viewProjection, farmer + glm::vec3(0, 0, 2)).y, centre.y + 0.05f);
    // Taller things reach higher on the screen.
    EXPECT_GT(ToScreen(view.viewProjection, farmer + glm::vec3(0, 2, 0)).y, centre.y + 0.05f);
}

}  // namespace
