#include "engine/render/HudRenderer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "engine/core/GameObject.h"
#include "engine/ui/Widget.h"
#include "game/UIController.h"
#include "tests/engine/render_gl/GlFarmScene.h"

namespace {

class HudRendererTest : public gltest::GlFarmScene {
protected:
    engine::Widget::Rect RectOf(const char* path) const {
        return engine.FindByPath(path)->GetComponent<engine::Widget>()->ScreenRect(
            glm::vec2(hudtest::Window));
    }

    // Whether some pixel of the widget's rectangle is near the colour (0..255 per channel).
    bool Shows(const char* path, const glm::ivec3& color) const {
        const engine::Widget::Rect r = RectOf(path);
        for (float y = r.min.y + 1.0f; y < r.Max().y; y += 1.0f) {
            for (float x = r.min.x + 1.0f; x < r.Max().x; x += 1.0f) {
                const glm::ivec3 d = glm::abs(Pixel({x, y}) - color);
                if (d.r + d.g + d.b < 40)
                    return true;
            }
        }
        return false;
    }
};

TEST_F(HudRendererTest, DrawsTheFirstRunHudInAFewDrawCalls) {
    Start(5);
    engine::HudRenderer hud(_window, _context);
    ASSERT_TRUE(hud.IsReady());
    glViewport(0, 0, hudtest::Window.x, hudtest::Window.y);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const glm::ivec3 background = Pixel({5.0f, 5.0f});

    const engine::StatusOverlay overlay{"Initialized", "p-1", 7, 60.0f};
    hud.Draw(engine, glm::mat4(1.0f), hudtest::Window, &overlay);
    EXPECT_GE(hud.LastDrawCalls(), 1);
    EXPECT_LE(hud.LastDrawCalls(), 3);

    // The coins' white digit, the cyan counter's slime, and no purple one.
    EXPECT_TRUE(Shows("HUD/InGame/Coins", {255, 255, 255}));
    EXPECT_TRUE(Shows("HUD/InGame/CyanImage", {64, 230, 242}));
    // The tutorial panel darkens what lies under it.
    const engine::Widget::Rect tutorial = RectOf("HUD/Tutorial");
    const glm::ivec3 under = Pixel(tutorial.min + glm::vec2(4.0f));
    EXPECT_LT(under.b, background.b);
    // The overlay's box in the bottom right corner, off the Menu button in the top right.
    EXPECT_LT(Pixel({hudtest::Window.x - 14.0f, 14.0f}).b, background.b);
    EXPECT_EQ(Pixel({hudtest::Window.x - 14.0f, hudtest::Window.y - 14.0f}), background);

    // With the tutorial panel out of the way, the counters show only what the land rules
    // opened: cyan, not purple.
    UIController::instance.Get()->CloseTutorialPanel();
    glClear(GL_COLOR_BUFFER_BIT);
    hud.Draw(engine, glm::mat4(1.0f), hudtest::Window, nullptr);
    EXPECT_TRUE(Shows("HUD/InGame/CyanImage", {64, 230, 242}));
    EXPECT_FALSE(Shows("HUD/InGame/PurpleImage", {166, 89, 242}));

    // A minimised window has no drawable: nothing is drawn and nothing breaks.
    hud.Draw(engine, glm::mat4(1.0f), {0, 0}, nullptr);
    EXPECT_EQ(hud.LastDrawCalls(), 0);
}

}  // namespace
