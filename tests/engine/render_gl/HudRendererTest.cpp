#include "engine/render/HudRenderer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Widget.h"
#include "game/UIController.h"
#include "tests/engine/render_hud/FarmScene.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* XvfbPath = "/usr/bin/Xvfb";

// A real window under a private X server with Mesa's software renderer.
class HudRendererTest : public hudtest::FarmScene {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(XvfbPath))
            GTEST_SKIP() << "Xvfb is not installed";
        // -displayfd picks a free display and tells its number on stdout.
        _xvfb = std::make_unique<tests::ChildProcess>(
            std::vector<std::string>{XvfbPath, "-displayfd", "1", "-screen", "0", "1280x720x24",
                                     "-nolisten", "tcp"},
            (_dir.Path() / "xvfb.log").string());
        const std::optional<std::string> display = _xvfb->ReadLine(std::chrono::seconds(20));
        ASSERT_TRUE(display.has_value()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + *display).c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        _window = SDL_CreateWindow("hud", 0, 0, hudtest::Window.x, hudtest::Window.y,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(_window, nullptr) << SDL_GetError();
        _context = SDL_GL_CreateContext(_window);
        ASSERT_NE(_context, nullptr) << SDL_GetError();
    }

    void TearDown() override {
        if (_context != nullptr)
            SDL_GL_DeleteContext(_context);
        if (_window != nullptr)
            SDL_DestroyWindow(_window);
        SDL_Quit();
    }

    // The drawn frame's pixel at a point counted from the bottom left, as the widgets are.
    glm::ivec3 Pixel(glm::vec2 at) const {
        std::array<unsigned char, 4> rgba{};
        glReadPixels(static_cast<int>(at.x), static_cast<int>(at.y), 1, 1, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
        return {rgba[0], rgba[1], rgba[2]};
    }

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

    tests::TempDir _dir;
    std::unique_ptr<tests::ChildProcess> _xvfb;
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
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
    // The overlay's box in the top right corner.
    EXPECT_LT(Pixel({hudtest::Window.x - 14.0f, hudtest::Window.y - 14.0f}).b, background.b);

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
