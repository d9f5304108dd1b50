#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "tests/engine/render_hud/FarmScene.h"

namespace {

using hudtest::Finger;
using hudtest::Key;
using hudtest::MouseButton;
using hudtest::MouseMotion;

class FarmerSteeringTest : public hudtest::FarmScene {
protected:
    glm::vec3 FarmerPosition() const {
        return PlayerController::instance.Get()->GetTransform().Position();
    }

    // The farmer's move over one frame, on the ground plane (x, z).
    glm::vec2 StepOfOneFrame() {
        const glm::vec3 before = FarmerPosition();
        Frames(1);
        const glm::vec3 after = FarmerPosition();
        return {after.x - before.x, after.z - before.z};
    }

    // The centre of a widget of the HUD, in window pixels (top left, y down).
    glm::ivec2 WindowPointOf(const std::string& path) {
        const engine::GameObject* object = engine.FindByPath(path);
        EXPECT_NE(object, nullptr) << path;
        const glm::vec2 centre =
            object->GetComponent<engine::Widget>()->ScreenRect(glm::vec2(hudtest::Window)).Center();
        return {static_cast<int>(centre.x), hudtest::Window.y - static_cast<int>(centre.y)};
    }
};

struct DragCase {
    const char* name;
    glm::ivec2 drag;           // window pixels, y down
    glm::vec2 worldDirection;  // x, z
};

TEST_F(FarmerSteeringTest, PressAndDragMovesTheFarmerInTheDragDirectionInTheNextFrame) {
    Start(10);
    const std::vector<DragCase> cases = {
        {"right", {120, 0}, {1.0f, 0.0f}},
        {"left", {-120, 0}, {-1.0f, 0.0f}},
        // Up on the screen is away from the camera: world forward.
        {"up", {0, -120}, {0.0f, 1.0f}},
        {"down", {0, 120}, {0.0f, -1.0f}},
        {"diagonal", {90, -90}, {0.7071f, 0.7071f}},
    };
    const glm::ivec2 press{640, 400};
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        Send(MouseButton(SDL_MOUSEBUTTONDOWN, press.x, press.y));
        Send(MouseMotion(press.x + c.drag.x, press.y + c.drag.y));
        // The frame of the press only gets the farmer ready, even right after an earlier
        // run was let go; the drag steers the next.
        EXPECT_LT(glm::length(StepOfOneFrame()), 1e-4f);
        const glm::vec2 step = StepOfOneFrame();
        ASSERT_GT(glm::length(step), 1e-3f);
        EXPECT_GT(glm::dot(glm::normalize(step), c.worldDirection), 0.95f)
            << step.x << ", " << step.y;
        Frames(5);
        Send(MouseButton(SDL_MOUSEBUTTONUP, press.x + c.drag.x, press.y + c.drag.y));
        // Let go, the farmer stops where it is at once.
        Frames(1);
        EXPECT_LT(glm::length(StepOfOneFrame()), 1e-4f);
    }
}

TEST_F(FarmerSteeringTest, AFingerSteersLikeTheMouse) {
    Start(10);
    Send(Finger(SDL_FINGERDOWN, 0.5f, 0.5f));
    // SDL's copy of the finger as a mouse must not become a second press.
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, 640, 360, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
    Send(Finger(SDL_FINGERMOTION, 0.6f, 0.5f));
    Frames(1);
    const glm::vec2 step = StepOfOneFrame();
    ASSERT_GT(glm::length(step), 1e-3f);
    EXPECT_GT(glm::normalize(step).x, 0.95f);
}

TEST_F(FarmerSteeringTest, MovementKeysSteerAsAHeldJoystick) {
    Start(10);
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_D));
    Frames(1);
    glm::vec2 step = StepOfOneFrame();
    ASSERT_GT(glm::length(step), 1e-3f);
    EXPECT_GT(glm::normalize(step).x, 0.95f);

    // Turning while running: the new direction holds from the next frame on.
    Send(Key(SDL_KEYUP, SDL_SCANCODE_D));
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_UP));
    Frames(2);
    step = StepOfOneFrame();
    EXPECT_GT(glm::normalize(step).y, 0.95f);

    // Letting go stops the farmer.
    Send(Key(SDL_KEYUP, SDL_SCANCODE_UP));
    Frames(10);
    EXPECT_LT(glm::length(StepOfOneFrame()), 1e-4f);
}

TEST_F(FarmerSteeringTest, AGamepadsStickSteersPastItsDeadZoneAndLetsGoWhenThePadIsUnplugged) {
    Start(10);
    constexpr SDL_JoystickID Pad = 7;
    // A resting stick drifts a little: that is no push.
    Send(hudtest::PadAxis(Pad, SDL_CONTROLLER_AXIS_LEFTX, 0.15f));
    Frames(2);
    EXPECT_LT(glm::length(StepOfOneFrame()), 1e-4f);

    // Pushed left and up (SDL counts the stick's y downwards): world left and forward.
    Send(hudtest::PadAxis(Pad, SDL_CONTROLLER_AXIS_LEFTX, -0.9f));
    Send(hudtest::PadAxis(Pad, SDL_CONTROLLER_AXIS_LEFTY, -0.9f));
    Frames(2);
    const glm::vec2 step = StepOfOneFrame();
    ASSERT_GT(glm::length(step), 1e-3f);
    EXPECT_GT(glm::dot(glm::normalize(step), glm::vec2(-0.7071f, 0.7071f)), 0.95f);

    Send(hudtest::PadRemoved(Pad));
    Frames(2);
    EXPECT_LT(glm::length(StepOfOneFrame()), 1e-4f);
}

TEST_F(FarmerSteeringTest, AClickOnAHudButtonPressesItAndLeavesTheFarmerStill) {
    Start(10);
    UIController& ui = *UIController::instance.Get();
    const glm::ivec2 close = WindowPointOf("HUD/Upgrades/ExitButton");

    // While the panel is closed its button is not there to press: an ordinary press.
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, close.x, close.y));
    Send(MouseButton(SDL_MOUSEBUTTONUP, close.x, close.y));
    Frames(3);

    ui.OpenUpgradePanel();
    // Keys never reach a button, even with the pointer's last position on it.
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_W));
    Frames(3);
    Send(Key(SDL_KEYUP, SDL_SCANCODE_W));
    Frames(20);
    ASSERT_TRUE(ui.PanelDevelopment->GetGameObject().ActiveInHierarchy());

    const glm::vec3 before = FarmerPosition();
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, close.x, close.y));
    Send(MouseMotion(close.x + 150, close.y));
    Frames(5);
    EXPECT_FALSE(ui.PanelDevelopment->GetGameObject().ActiveInHierarchy());
    EXPECT_FALSE(engine::InputSystem::Of(engine).PointerHeld());
    EXPECT_LT(glm::distance(before, FarmerPosition()), 1e-4f);
    Send(MouseButton(SDL_MOUSEBUTTONUP, close.x + 150, close.y));
    Frames(2);
}

}  // namespace
