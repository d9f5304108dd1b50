#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"

namespace {

// A column of three buttons with a fourth beside the middle one, and one under a panel,
// on a screen of the canvas's own size.
struct FocusTest : ::testing::Test {
    FocusTest() {
        input.SetScreenSize(engine::Canvas::DefaultReferenceResolution);
        engine::GameObject& hud = engine.CreateObject("HUD");
        hud.AddComponent<engine::Canvas>();
        Add(hud, "Top", {100.0f, 900.0f});
        Add(hud, "Middle", {100.0f, 700.0f});
        Add(hud, "Side", {500.0f, 720.0f});
        Add(hud, "Bottom", {100.0f, 500.0f});
        Add(hud, "Covered", {100.0f, 100.0f});
        engine::GameObject& cover = hud.CreateChild("Cover");
        auto& widget = cover.AddComponent<engine::Widget>();
        widget.SetAnchor({0.0f, 0.0f});
        widget.SetPivot({0.0f, 0.0f});
        widget.SetOffset({0.0f, 0.0f});
        widget.SetSize({600.0f, 300.0f});
        cover.AddComponent<engine::Panel>().SetColor({0, 0, 0, 0.8f});
    }
    void Add(engine::GameObject& parent, const std::string& name, glm::vec2 corner) {
        engine::GameObject& o = parent.CreateChild(name);
        auto& widget = o.AddComponent<engine::Widget>();
        widget.SetAnchor({0.0f, 0.0f});
        widget.SetPivot({0.0f, 0.0f});
        widget.SetOffset(corner);
        widget.SetSize({200.0f, 100.0f});
        o.AddComponent<engine::Button>().OnClick.Subscribe([this, name] { ++clicks[name]; });
    }
    std::string Focused() {
        engine.Frame(1.0f / 60.0f);
        const engine::Button* b = input.Focused();
        return b != nullptr ? b->GetGameObject().Name() : "";
    }

    engine::Engine engine;
    engine::InputSystem& input = engine::InputSystem::Of(engine);
    std::map<std::string, int> clicks;
};

TEST_F(FocusTest, TheDpadMovesTheFocusToTheNearestButtonAheadAndAPressesIt) {
    // The first press only gives the focus.
    input.QueueFocusPress();
    EXPECT_EQ(Focused(), "Top");
    EXPECT_TRUE(clicks.empty());

    struct Step {
        glm::vec2 direction;
        const char* focused;
    };
    const Step steps[] = {
        {{0, -1}, "Middle"},
        {{1, 0}, "Side"},
        {{-1, 0}, "Middle"},
        {{0, -1}, "Bottom"},
        // Nothing reachable further down: the button under the panel is out of reach.
        {{0, -1}, "Bottom"},
        {{0, 1}, "Middle"},
    };
    for (const Step& step : steps) {
        input.QueueFocusMove(step.direction);
        EXPECT_EQ(Focused(), step.focused);
    }
    input.QueueFocusPress();
    Focused();
    EXPECT_EQ(clicks, (std::map<std::string, int>{{"Middle", 1}}));

    // A focused button that goes away leaves no focus; the next move starts again.
    engine.FindByPath("HUD/Middle")->SetActive(false);
    EXPECT_EQ(Focused(), "");
    input.QueueFocusMove({0, -1});
    EXPECT_EQ(Focused(), "Top");
}

}  // namespace
