/*
 * Checks how pointer and stick events become a joystick value whose length is at most 1. The
 * fixture puts a Joystick on a canvas, and a probe records the value each Update sees, so Frame
 * returns what a component would read in that frame. A press sets the centre, moves give the
 * offset from it divided by the handle range, and a release returns the value to zero. The table
 * test at the end drives a Joystick without an engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"

namespace {

using engine::Engine;
using engine::InputSystem;
using engine::Joystick;

constexpr float Dt = 1.0f / 60.0f;

// Records the joystick's values as Update sees them.
class StickProbe : public engine::ComponentBase<StickProbe> {
public:
    explicit StickProbe(Joystick* stick) : _stick(stick) {}
    void Update() override { seen.push_back(_stick->Value()); }
    std::vector<glm::vec2> seen;

private:
    Joystick* _stick;
};

struct JoystickFixture : ::testing::Test {
    Engine engine;
    InputSystem& input = InputSystem::Of(engine);
    engine::GameObject& canvas = engine.CreateObject("Canvas");
    // The order of the members matters: MakeStick uses the canvas above, and the probe below takes
    // the address of the stick.
    Joystick& stick = MakeStick();
    StickProbe& probe = engine.CreateObject("probe").AddComponent<StickProbe>(&stick);

    Joystick& MakeStick() {
        canvas.AddComponent<engine::Canvas>();
        auto& j = canvas.CreateChild("Joystick").AddComponent<Joystick>();
        // With a range of 100, an offset of 50 reference pixels reads as 0.5.
        j.SetHandleRange(100.0f);
        return j;
    }
    glm::vec2 Frame() {
        engine.Frame(Dt);
        // The frame has just run the probe's Update, so there is a last entry to read.
        return probe.seen.back();
    }
};

void ExpectNear(const glm::vec2& actual, const glm::vec2& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

TEST_F(JoystickFixture, FollowsADragFromWhereThePointerWentDown) {
    input.QueuePointerDown({300.0f, 400.0f});
    ExpectNear(Frame(), {0.0f, 0.0f});
    EXPECT_TRUE(stick.IsDragging());
    EXPECT_EQ(stick.Center(), glm::vec2(300.0f, 400.0f));

    // Update sees the value of the frame the move arrived in.
    input.QueuePointerMove({350.0f, 380.0f});
    // From the centre (300, 400) the offset is (50, -20), which over 100 gives (0.5, -0.2).
    ExpectNear(Frame(), {0.5f, -0.2f});
    // Held still: the value stays.
    ExpectNear(Frame(), {0.5f, -0.2f});
    // Past the range the length is held at 1.
    input.QueuePointerMove({300.0f + 300.0f, 400.0f + 400.0f});
    // The offset (300, 400) over 100 is (3, 4), of length 5. Divided by that length it becomes
    // (0.6, 0.8), so the direction is kept.
    ExpectNear(Frame(), {0.6f, 0.8f});

    input.QueuePointerUp();
    ExpectNear(Frame(), {0.0f, 0.0f});
    EXPECT_FALSE(stick.IsDragging());

    // The next press is a new centre.
    input.QueuePointerDown({10.0f, 10.0f});
    input.QueuePointerMove({10.0f, 60.0f});
    ExpectNear(Frame(), {0.0f, 0.5f});
}

TEST_F(JoystickFixture, RangeIsInReferencePixelsOfTheCanvas) {
    // Half the reference size: a screen pixel is two reference pixels.
    input.SetScreenSize({540.0f, 960.0f});
    input.QueuePointerDown({100.0f, 100.0f});
    input.QueuePointerMove({125.0f, 100.0f});
    // The pointer moved 25 screen pixels, which are 50 reference pixels here, and 50 over 100 is
    // 0.5.
    ExpectNear(Frame(), {0.5f, 0.0f});
}

TEST_F(JoystickFixture, ScriptedValuesLastUntilRelease) {
    input.QueuePointerDown();
    input.QueueStick(0.0f, 1.0f);
    ExpectNear(Frame(), {0.0f, 1.0f});
    // The pointer is still down at its centre, yet a frame without new events does not overwrite
    // the scripted value.
    ExpectNear(Frame(), {0.0f, 1.0f});
    input.QueueStick(-1.0f, 0.0f);
    ExpectNear(Frame(), {-1.0f, 0.0f});
    input.QueuePointerUp();
    ExpectNear(Frame(), {0.0f, 0.0f});
}

TEST_F(JoystickFixture, EventsApplyInTheOrderTheyCame) {
    input.QueuePointerDown();
    // This frame uses up the press, so the release below is not put off and arrives together with
    // the scripted value.
    Frame();
    // A release after a scripted value ends it; a value after a release stands.
    input.QueueStick(1.0f, 0.0f);
    input.QueuePointerUp();
    ExpectNear(Frame(), {0.0f, 0.0f});
    input.QueueStick(0.0f, -1.0f);
    ExpectNear(Frame(), {0.0f, -1.0f});
}

TEST_F(JoystickFixture, DragThatBeganBeforeTheJoystickShowedIsNotItsDrag) {
    stick.GetGameObject().SetActive(false);
    // The press is consumed while the joystick is hidden. Showing it later with the pointer still
    // down must not start a drag, so the move is ignored.
    input.QueuePointerDown({0.0f, 0.0f});
    Frame();
    stick.GetGameObject().SetActive(true);
    input.QueuePointerMove({80.0f, 0.0f});
    ExpectNear(Frame(), {0.0f, 0.0f});
}

TEST_F(JoystickFixture, HidingResetsTheValues) {
    stick.SetValues(0.5f, 0.5f);
    stick.GetGameObject().SetActive(false);
    // No frame runs in between, so hiding itself must reset the value.
    EXPECT_EQ(stick.Value(), glm::vec2(0.0f));
}

struct SetValuesCase {
    glm::vec2 given;
    float deadZone;
    glm::vec2 expected;
};

TEST(JoystickTest, SetValuesHoldsTheLengthToOneAndAppliesTheDeadZone) {
    // The vector (1, 1) has length sqrt(2); held to length 1, each part is sqrt(0.5), about 0.707.
    const float d = std::sqrt(0.5f);
    // Below the dead zone the value is zero; above it the value passes unchanged, so 0.3 with a
    // zone of 0.2 stays 0.3 and is not rescaled. A part that is not a finite number counts as 0
    // and leaves the other part alone.
    const std::vector<SetValuesCase> cases = {
        {{0.3f, -0.4f}, 0.0f, {0.3f, -0.4f}},
        {{2.0f, 0.0f}, 0.0f, {1.0f, 0.0f}},
        {{1.0f, 1.0f}, 0.0f, {d, d}},
        {{-5.0f, -5.0f}, 0.0f, {-d, -d}},
        {{0.1f, 0.0f}, 0.2f, {0.0f, 0.0f}},
        {{0.3f, 0.0f}, 0.2f, {0.3f, 0.0f}},
        {{std::nanf(""), 0.5f}, 0.0f, {0.0f, 0.5f}},
        {{INFINITY, 0.0f}, 0.0f, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        Joystick stick;
        stick.SetDeadZone(c.deadZone);
        stick.SetValues(c.given.x, c.given.y);
        SCOPED_TRACE(testing::Message() << c.given.x << "," << c.given.y << " dz " << c.deadZone);
        ExpectNear(stick.Value(), c.expected);
        // The small slack allows for rounding when a long vector is scaled down to length 1.
        EXPECT_LE(glm::length(stick.Value()), 1.0f + 1e-6f);
    }
}

}  // namespace
