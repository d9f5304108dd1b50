#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

namespace {

using engine::InputSystem;

// A screen of the canvas's own reference size, so reference and screen pixels agree.
struct PointerOnButtonTest : ::testing::Test {
    PointerOnButtonTest() {
        input.SetScreenSize(engine::Canvas::DefaultReferenceResolution);
        // Earlier in the scene than the HUD, but sorted above it: drawn over it.
        engine::GameObject& dialog = engine.CreateObject("Dialog");
        dialog.AddComponent<engine::Canvas>().SetSortingOrder(1);
        AddButton(dialog, "OnTop", {0.0f, 1000.0f});
        engine::GameObject& hud = engine.CreateObject("HUD");
        hud.AddComponent<engine::Canvas>();
        AddButton(hud, "Under", {100.0f, 1000.0f});
        // A canvas inside the HUD is drawn after all of the HUD's own widgets.
        engine::GameObject& panel = hud.CreateChild("Panel");
        panel.AddComponent<engine::Canvas>();
        AddButton(panel, "Nested", {0.0f, 1200.0f});
        joystick = &hud.CreateChild("Joystick").AddComponent<engine::Joystick>();
        AddButton(hud, "A", {0.0f, 0.0f});
        // Drawn after A, so on top where they overlap.
        AddButton(hud, "B", {100.0f, 0.0f});
        AddButton(hud, "Hidden", {0.0f, 200.0f}).GetGameObject().SetActive(false);
        AddButton(hud, "Greyed", {0.0f, 400.0f}).SetInteractable(false);
        AddButton(hud, "AfterThePanel", {100.0f, 1200.0f});

        engine::GameObject& off = engine.CreateObject("Off");
        off.AddComponent<engine::Canvas>().SetEnabled(false);
        AddButton(off, "InOffCanvas", {0.0f, 600.0f});

        // A price tag's layout sits over the screen's bottom left too, but it hangs in the
        // world: it must not catch the pointer.
        engine::GameObject& tag = engine.CreateObject("Tag");
        tag.AddComponent<engine::Canvas>().SetWorldSpace(true);
        AddButton(tag, "InWorld", {0.0f, 800.0f});

        // A shaded panel keeps the press; a transparent one only groups its widgets.
        AddPanel(hud, "Shaded", {600.0f, 1000.0f}, 0.6f);
        AddPanel(hud, "Clear", {600.0f, 1200.0f}, 0.0f);
        // A menu drawn over a button of the HUD keeps the press from it.
        AddButton(hud, "Covered", {600.0f, 1400.0f});
        AddPanel(hud, "Cover", {600.0f, 1400.0f}, 0.9f);
    }

    void AddPanel(engine::GameObject& parent, const std::string& name, glm::vec2 corner,
                  float alpha) {
        engine::GameObject& o = parent.CreateChild(name);
        auto& widget = o.AddComponent<engine::Widget>();
        widget.SetAnchor({0.0f, 0.0f});
        widget.SetPivot({0.0f, 0.0f});
        widget.SetOffset(corner);
        widget.SetSize({200.0f, 100.0f});
        o.AddComponent<engine::Panel>().SetColor({0.0f, 0.0f, 0.0f, alpha});
    }

    engine::Button& AddButton(engine::GameObject& parent, const std::string& name,
                              glm::vec2 corner) {
        engine::GameObject& o = parent.CreateChild(name);
        auto& widget = o.AddComponent<engine::Widget>();
        widget.SetAnchor({0.0f, 0.0f});
        widget.SetPivot({0.0f, 0.0f});
        widget.SetOffset(corner);
        widget.SetSize({200.0f, 100.0f});
        auto& button = o.AddComponent<engine::Button>();
        button.OnClick.Subscribe([this, name] { ++clicks[name]; });
        return button;
    }

    void Frame() { engine.Frame(1.0f / 60.0f); }

    engine::Engine engine;
    InputSystem& input = InputSystem::Of(engine);
    engine::Joystick* joystick = nullptr;
    std::map<std::string, int> clicks;
};

TEST_F(PointerOnButtonTest, APressOnTheScreenGoesToTheTopmostButtonThatCanBePressed) {
    struct Case {
        const char* name;
        glm::vec2 at;
        const char* button;  // nullptr: an ordinary press for the game, unless on a panel
        bool onPanel = false;
    };
    const std::vector<Case> cases = {
        {"only A", {50.0f, 50.0f}, "A"},
        {"A and B overlap", {150.0f, 50.0f}, "B"},
        {"edge of B", {300.0f, 100.0f}, "B"},
        {"beside every button", {350.0f, 50.0f}, nullptr},
        {"hidden button", {50.0f, 250.0f}, nullptr},
        {"greyed-out button", {50.0f, 450.0f}, nullptr},
        {"switched-off canvas", {50.0f, 650.0f}, nullptr},
        {"world-space canvas", {50.0f, 850.0f}, nullptr},
        {"shaded panel", {650.0f, 1050.0f}, nullptr, true},
        {"transparent panel", {650.0f, 1250.0f}, nullptr},
        {"button under a panel", {650.0f, 1450.0f}, nullptr, true},
        {"a canvas sorted above a later one", {150.0f, 1050.0f}, "OnTop"},
        {"a canvas inside the HUD over a later HUD button", {150.0f, 1250.0f}, "Nested"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks.clear();
        input.QueuePointerDown(c.at);
        Frame();
        if (c.button != nullptr || c.onPanel) {
            if (c.button != nullptr)
                EXPECT_EQ(clicks, (std::map<std::string, int>{{c.button, 1}}));
            else
                EXPECT_TRUE(clicks.empty());
            EXPECT_FALSE(input.PointerPressedThisFrame());
            EXPECT_FALSE(input.PointerHeld());
            EXPECT_TRUE(input.PointerOnButton());
            EXPECT_FALSE(joystick->IsDragging());
        } else {
            EXPECT_TRUE(clicks.empty());
            EXPECT_TRUE(input.PointerPressedThisFrame());
            EXPECT_TRUE(joystick->IsDragging());
        }
        input.QueuePointerUp(c.at);
        Frame();
        EXPECT_EQ(input.PointerReleasedThisFrame(), c.button == nullptr && !c.onPanel);
        EXPECT_FALSE(input.PointerOnButton());
    }
}

TEST_F(PointerOnButtonTest, AButtonKeepsItsPressUntilReleaseAndScriptsNeverHitButtons) {
    input.QueuePointerDown({50.0f, 50.0f});
    input.QueuePointerMove({600.0f, 600.0f});
    Frame();
    input.QueuePointerMove({700.0f, 700.0f});
    Frame();
    EXPECT_FALSE(input.PointerHeld());
    EXPECT_EQ(joystick->Value(), glm::vec2(0.0f));
    // A click within one frame is over within that frame.
    input.QueuePointerUp({700.0f, 700.0f});
    input.QueuePointerDown({50.0f, 50.0f});
    input.QueuePointerUp({50.0f, 50.0f});
    Frame();
    EXPECT_FALSE(input.PointerReleasedThisFrame());
    EXPECT_EQ(clicks["A"], 2);

    // A press without a position (a script, the keyboard) is the game's, wherever the
    // pointer last was.
    input.QueuePointerMove({50.0f, 50.0f});
    input.QueuePointerDown();
    Frame();
    EXPECT_TRUE(input.PointerPressedThisFrame());
    EXPECT_EQ(clicks["A"], 2);
}

}  // namespace
