#include "engine/render/WindowInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Widget.h"
#include "tests/engine/render_hud/FarmScene.h"

namespace {

using engine::InputSystem;
using hudtest::Finger;
using hudtest::Key;
using hudtest::MouseButton;
using hudtest::MouseMotion;

constexpr glm::ivec2 Size{800, 600};

// A canvas of the window's own size (scale 1) with a joystick, and a button in the top
// left corner.
struct WindowInputTest : ::testing::Test {
    WindowInputTest() {
        engine::GameObject& hud = engine.CreateObject("HUD");
        hud.AddComponent<engine::Canvas>().SetReferenceResolution(glm::vec2(Size));
        engine::GameObject& stick = hud.CreateChild("Joystick");
        joystick = &stick.AddComponent<engine::Joystick>();
        // At scale 1 a drag in pixels divided by 100 is the joystick's value, so 50 pixels give
        // 0.5.
        joystick->SetHandleRange(100.0f);
        engine::GameObject& buttonObject = hud.CreateChild("Button");
        auto& widget = buttonObject.AddComponent<engine::Widget>();
        // Anchor and pivot both sit at the top left, as y points up. The button covers x from 0 to
        // 100 and y from 500 to 600, which is 0 to 100 in SDL's coordinates.
        widget.SetAnchor({0.0f, 1.0f});
        widget.SetPivot({0.0f, 1.0f});
        widget.SetSize({100.0f, 100.0f});
        button = &buttonObject.AddComponent<engine::Button>();
        button->OnClick.Subscribe([this] { ++clicks; });
    }

    void Send(const SDL_Event& event) { window.Handle(event, Size); }
    void Frame() {
        window.BeforeFrame();
        engine.Frame(1.0f / 60.0f);
    }
    InputSystem& Input() { return InputSystem::Of(engine); }

    // Declared before the window input, which is built on it, so it is constructed first and
    // destroyed last.
    engine::Engine engine;
    engine::WindowInput window{engine};
    engine::Joystick* joystick = nullptr;
    engine::Button* button = nullptr;
    int clicks = 0;
};

void ExpectNear(const glm::vec2& actual, const glm::vec2& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

TEST_F(WindowInputTest, MouseEventsBecomeThePointerCountedFromTheBottomLeft) {
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, 300, 200));
    Frame();
    EXPECT_TRUE(Input().PointerPressedThisFrame());
    ExpectNear(Input().PointerPosition(), {300.0f, 400.0f});
    ExpectNear(Input().ScreenSize(), glm::vec2(Size));

    // Dragging 50 px right and 50 px up on the screen: half a handle range each way.
    Send(MouseMotion(350, 150));
    Frame();
    EXPECT_TRUE(Input().PointerHeld());
    ExpectNear(Input().PointerPosition(), {350.0f, 450.0f});
    ExpectNear(joystick->Value(), {0.5f, 0.5f});

    // The release comes at a new place with no motion event before it, and the pointer must still
    // move there.
    Send(MouseButton(SDL_MOUSEBUTTONUP, 360, 140));
    Frame();
    EXPECT_TRUE(Input().PointerReleasedThisFrame());
    ExpectNear(Input().PointerPosition(), {360.0f, 460.0f});
    ExpectNear(joystick->Value(), {0.0f, 0.0f});
}

TEST_F(WindowInputTest, EventsThatAreNotThePointerLeaveItAlone) {
    // The cases run one after another on the same fixture, so each of them must leave the pointer
    // at this first position.
    const glm::vec2 start = Input().PointerPosition();
    struct Case {
        const char* name;
        SDL_Event event;
    };
    // SDL can copy touches into mouse events and marks them with SDL_TOUCH_MOUSEID. Taking those
    // as well would count one finger twice.
    const std::vector<Case> cases = {
        {"hover without a press", MouseMotion(10, 10)},
        {"right button", MouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT)},
        {"mouse copy of a finger",
         MouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)},
        {"release without a press", MouseButton(SDL_MOUSEBUTTONUP, 10, 10)},
        {"finger lifted that never touched", Finger(SDL_FINGERUP, 0.1f, 0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Send(c.event);
        Frame();
        EXPECT_FALSE(Input().PointerHeld());
        EXPECT_FALSE(Input().PointerPressedThisFrame());
        EXPECT_FALSE(Input().PointerReleasedThisFrame());
        ExpectNear(Input().PointerPosition(), start);
    }
}

TEST_F(WindowInputTest, OneFingerIsThePointerInWindowPixels) {
    // Finger positions are fractions of the window: 0.25 * 800 = 200 across and 0.5 * 600 = 300
    // down, which is also 300 up from the bottom.
    Send(Finger(SDL_FINGERDOWN, 0.25f, 0.5f, 7));
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, 200, 300, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
    // A second finger is not a second pointer.
    Send(Finger(SDL_FINGERDOWN, 0.9f, 0.9f, 8));
    Frame();
    EXPECT_TRUE(Input().PointerPressedThisFrame());
    ExpectNear(Input().PointerPosition(), {200.0f, 300.0f});

    Send(Finger(SDL_FINGERMOTION, 0.9f, 0.1f, 8));
    // 0.4 * 600 = 240 from the top is 360 from the bottom, 60 above the press and so a joystick
    // value of 0.6.
    Send(Finger(SDL_FINGERMOTION, 0.25f, 0.4f, 7));
    // Taken as a real mouse, this copy would drag the pointer into the top left corner.
    Send(MouseMotion(1, 1, SDL_TOUCH_MOUSEID));
    Frame();
    ExpectNear(Input().PointerPosition(), {200.0f, 360.0f});
    ExpectNear(joystick->Value(), {0.0f, 0.6f});

    Send(Finger(SDL_FINGERUP, 0.9f, 0.1f, 8));
    Frame();
    EXPECT_TRUE(Input().PointerHeld());
    Send(Finger(SDL_FINGERUP, 0.25f, 0.4f, 7));
    Frame();
    EXPECT_TRUE(Input().PointerReleasedThisFrame());
}

TEST_F(WindowInputTest, HeldKeysPushTheJoystickInTheirDirection) {
    // One over the square root of two: a diagonal push has length 1, the same as a straight one.
    const float d = 0.70710678f;
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> keys;
        glm::vec2 value;
    };
    const std::vector<Case> cases = {
        {"W", {SDL_SCANCODE_W}, {0.0f, 1.0f}},
        {"S", {SDL_SCANCODE_S}, {0.0f, -1.0f}},
        {"A", {SDL_SCANCODE_A}, {-1.0f, 0.0f}},
        {"D", {SDL_SCANCODE_D}, {1.0f, 0.0f}},
        {"arrows up and right", {SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT}, {d, d}},
        {"W and A", {SDL_SCANCODE_W, SDL_SCANCODE_A}, {-d, d}},
        {"S and the right arrow", {SDL_SCANCODE_S, SDL_SCANCODE_RIGHT}, {d, -d}},
        {"W and the up arrow count once", {SDL_SCANCODE_W, SDL_SCANCODE_UP}, {0.0f, 1.0f}},
        {"opposite keys cancel", {SDL_SCANCODE_W, SDL_SCANCODE_S}, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (SDL_Scancode key : c.keys)
            Send(Key(SDL_KEYDOWN, key));
        // The press is checked after one frame and the direction after a second. Opposite keys
        // count as a press too, although their value is zero.
        Frame();
        EXPECT_TRUE(Input().PointerPressedThisFrame());
        Frame();
        EXPECT_TRUE(Input().PointerHeld());
        ExpectNear(joystick->Value(), c.value);

        // Releasing one key of two leaves the other's direction; releasing all lets go.
        Send(Key(SDL_KEYUP, c.keys.front()));
        Frame();
        if (c.keys.size() > 1) {
            EXPECT_TRUE(Input().PointerHeld());
        }
        // The first key was released above already, so its second key-up here must do no harm.
        // Every key has to be up before the next case starts.
        for (SDL_Scancode key : c.keys)
            Send(Key(SDL_KEYUP, key));
        Frame();
        Frame();
        EXPECT_FALSE(Input().PointerHeld());
        ExpectNear(joystick->Value(), {0.0f, 0.0f});
    }
}

TEST_F(WindowInputTest, KeysNeverPressAButtonAndTheMouseTakesOverFromThem) {
    // The pointer last rested on the button; the click there counts once.
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, 50, 50));
    Send(MouseButton(SDL_MOUSEBUTTONUP, 50, 50));
    Frame();
    ASSERT_EQ(clicks, 1);

    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_D));
    Frame();
    Frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(Input().PointerHeld());
    ExpectNear(joystick->Value(), {1.0f, 0.0f});

    // A press with the mouse is a press of its own, where it happens; the key is ignored
    // while it lasts.
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, 400, 300));
    Frame();
    EXPECT_TRUE(Input().PointerReleasedThisFrame());
    Frame();
    EXPECT_TRUE(Input().PointerPressedThisFrame());
    ExpectNear(joystick->Center(), {400.0f, 300.0f});
    Send(MouseMotion(400, 250));
    Frame();
    ExpectNear(joystick->Value(), {0.0f, 0.5f});

    // Let go of the mouse with the key still down: the key steers again.
    Send(MouseButton(SDL_MOUSEBUTTONUP, 400, 250));
    // One frame reports the mouse's release; the key then needs two more to press and to push.
    Frame();
    EXPECT_TRUE(Input().PointerReleasedThisFrame());
    Frame();
    Frame();
    EXPECT_TRUE(Input().PointerHeld());
    ExpectNear(joystick->Value(), {1.0f, 0.0f});
}

TEST_F(WindowInputTest, LosingFocusLetsGoOfEverything) {
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_A));
    Frame();
    SDL_Event blur{};
    blur.type = SDL_WINDOWEVENT;
    blur.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Send(blur);
    Frame();
    EXPECT_TRUE(Input().PointerReleasedThisFrame());

    // A mouse press must end on the same event, although no button-up ever arrives.
    Send(MouseButton(SDL_MOUSEBUTTONDOWN, 400, 300));
    Frame();
    Send(blur);
    Frame();
    EXPECT_TRUE(Input().PointerReleasedThisFrame());
}

TEST_F(WindowInputTest, F3TogglesTheOverlayOncePerPress) {
    EXPECT_FALSE(window.OverlayShown());
    // The key reaches the overlay through the input system, in the next frame, as a
    // script's "key f3" does.
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_F3));
    Frame();
    EXPECT_TRUE(window.OverlayShown());
    // Auto-repeat of a held key and its release change nothing.
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_F3, 1));
    Send(Key(SDL_KEYUP, SDL_SCANCODE_F3));
    Frame();
    EXPECT_TRUE(window.OverlayShown());
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_F3));
    Frame();
    EXPECT_FALSE(window.OverlayShown());
    Input().QueueKey("f3");
    Frame();
    EXPECT_TRUE(window.OverlayShown());
    // Escape is no way out: the window's close is.
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    Frame();
    EXPECT_FALSE(Input().PointerHeld());
}

}  // namespace
