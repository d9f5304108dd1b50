/*
 * Covers how the camera follows the farmer: it glides to the farmer's position plus an offset,
 * keeps a fixed rotation, and stays where it is when there is no farmer. The scene tests place
 * objects through the fixture and step frames, while two tests call the static SmoothDamp directly
 * to check its arithmetic. The tuning values come from the Camera helper, so the expected
 * positions and angles follow from numbers set here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>

#include "tests/game/core/GameFixture.h"

namespace {

class CameraControllerTest : public gametest::GameFixture {
protected:
    // Sets the tuning before the caller runs any frames, so the tests do not depend on the
    // component's defaults.
    CameraController& Camera(const glm::vec3& position) {
        engine::GameObject& o = engine.CreateObject("Camera");
        o.GetTransform().SetPosition(position);
        CameraController& camera = o.AddComponent<CameraController>();
        camera.offset = {0.0f, 20.0f, -15.0f};
        camera.smoothTime = 10.0f;
        camera.rotationOffset = {50.0f, 0.0f, 0.0f};
        return camera;
    }

    // Builds the expected rotation through a Transform, so both sides use the same Euler
    // convention. A quaternion and its negative describe the same rotation, hence the absolute
    // value: equal rotations give a dot product of 1 or -1.
    static void ExpectRotation(const engine::Transform& transform, const glm::vec3& degrees) {
        engine::GameObject probe("Probe");
        probe.GetTransform().SetEulerAngles(degrees);
        const glm::quat expected = probe.GetTransform().Rotation();
        EXPECT_NEAR(std::fabs(glm::dot(transform.Rotation(), expected)), 1.0f, 1e-5f);
    }
};

TEST_F(CameraControllerTest, SettlesAtTheFarmerPlusOffsetWithoutOvershooting) {
    Floor();
    Registry();
    PlayerController& farmer = Farmer({3.0f, 0.0f, 4.0f});
    CameraController& camera = Camera({-20.0f, 5.0f, 30.0f});
    // Goal and start are measured after one frame, once the scene is running.
    Frames(1);
    const glm::vec3 goal = farmer.GetTransform().Position() + camera.offset;
    const glm::vec3 start = camera.GetTransform().Position();
    glm::vec3 previousGap = glm::abs(goal - start);
    for (int frame = 0; frame < 600; ++frame) {
        Frames(1);
        const glm::vec3 now = camera.GetTransform().Position();
        // The product stays non-negative while the camera is on its starting side of the goal.
        // With a goal of 3 and a start of -20, standing at 1 gives -2 * -23 = 46, while an
        // overshoot to 4 gives 1 * -23 = -23. The slack of 1e-4 in the second check absorbs float
        // rounding.
        for (int axis = 0; axis < 3; ++axis) {
            // Never past the goal on any axis, and never farther from it than before.
            const float side = (now[axis] - goal[axis]) * (start[axis] - goal[axis]);
            EXPECT_GE(side, 0.0f) << "frame " << frame << " axis " << axis;
            EXPECT_LE(std::fabs(now[axis] - goal[axis]), previousGap[axis] + 1e-4f)
                << "frame " << frame << " axis " << axis;
        }
        previousGap = glm::abs(goal - now);
    }
    EXPECT_LT(glm::distance(camera.GetTransform().Position(), goal), 1e-3f);
    EXPECT_EQ(camera.targetPosition, goal);
    EXPECT_EQ(camera.target.Get(), &farmer.GetGameObject());
    EXPECT_EQ(camera.Player.Get(), &farmer.GetGameObject());
}

TEST_F(CameraControllerTest, TheRotationStaysFixedWhileTheFarmerTurnsAndRuns) {
    Floor();
    Registry();
    PlayerController& farmer = Farmer();
    CameraController& camera = Camera({0.0f, 20.0f, -15.0f});
    Frames(1);
    Input().QueuePointerDown();
    Input().QueueStick(1.0f, 0.0f);
    Run(0.5f);
    Input().QueueStick(-1.0f, -1.0f);
    Run(0.5f);
    // Proves that the farmer really moved; without it the rotation check could pass on a scene
    // where nothing happened.
    ASSERT_GT(glm::distance(farmer.GetTransform().Position(), glm::vec3(0.0f)), 1.0f);
    ExpectRotation(camera.GetTransform(), camera.rotationOffset);
}

TEST_F(CameraControllerTest, EachFrameClosesTheSameShareWhateverItsLength) {
    // The smoothing time is smoothTime times the frame time, so from rest a long frame and a
    // short one move the camera equally far.
    for (const float dt : {1.0f / 120.0f, 1.0f / 60.0f, 1.0f / 15.0f}) {
        SCOPED_TRACE(dt);
        // Reset for each frame length, because the expected share holds only for a start at rest.
        glm::vec3 velocity(0.0f);
        const glm::vec3 step = CameraController::SmoothDamp(
            glm::vec3(10.0f, 0.0f, 0.0f), glm::vec3(0.0f), velocity, 10.0f * dt, dt);
        // x = 2 / 10 = 0.2 each frame: the camera keeps (1 + x) / (1 + x + 0.48x² + 0.235x³).
        const float x = 0.2f;
        // This is 1.2 / 1.22108, about 0.9827, so one step from 10 towards 0 ends near 9.827 for
        // all three frame lengths.
        const float kept = (1.0f + x) / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
        EXPECT_NEAR(step.x, 10.0f * kept, 1e-4f);
    }
}

TEST_F(CameraControllerTest, AStepThatWouldPassTheGoalStopsOnItAtRest) {
    // At this speed 0.1 seconds would carry the camera far beyond a goal that is only 1 away. The
    // velocity must be cleared along with the clamp, or the leftover speed would push the camera
    // past the goal on the next step.
    glm::vec3 velocity(-1000.0f, 0.0f, 0.0f);
    const glm::vec3 out = CameraController::SmoothDamp(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f),
                                                       velocity, 0.1f, 0.1f);
    EXPECT_EQ(out, glm::vec3(0.0f));
    EXPECT_EQ(velocity, glm::vec3(0.0f));
}

// No farmer is created here, so there is nothing to follow. The rotation is applied all the same,
// and only the position stays as placed.
TEST_F(CameraControllerTest, ACameraWithoutAFarmerReportsItAndKeepsItsPlace) {
    CameraController& camera = Camera({1.0f, 2.0f, 3.0f});
    Frames(3);
    EXPECT_EQ(camera.GetTransform().Position(), glm::vec3(1.0f, 2.0f, 3.0f));
    ExpectRotation(camera.GetTransform(), camera.rotationOffset);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "no farmer"));
}

}  // namespace
