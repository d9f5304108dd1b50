/*
 * Lets the farm tests draw with real OpenGL and look at the pixels. SetUp starts an X server,
 * points this process at it through the environment, then has SDL make a hidden window and a 3.3
 * core context. Tests load and step the farm with the base class's Start and Frames, draw, and
 * read back with Pixel.
 */
#pragma once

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

#include <SDL.h>

#include "tests/engine/render_hud/FarmScene.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace gltest {

constexpr const char* XvfbPath = "/usr/bin/Xvfb";

// A real window under a private X server with Mesa's software renderer.
class GlFarmScene : public hudtest::FarmScene {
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
        // SDL_Init connects to the display named here, so both variables come first; a reply of 99
        // becomes :99.
        setenv("DISPLAY", (":" + *display).c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL applies these while creating the window and context, so they are set before both.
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
        // TearDown runs even when SetUp skipped or failed halfway, hence the null checks; the
        // context goes before its window.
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

    // Declared before _xvfb, so the directory with the log outlives the process object.
    tests::TempDir _dir;
    std::unique_ptr<tests::ChildProcess> _xvfb;
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

}  // namespace gltest
