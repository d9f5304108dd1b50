#include "engine/render/GameWindow.h"

#include <cstring>

#include "engine/render/GlApi.h"
#include "platform/Log.h"

namespace engine {

std::unique_ptr<GameWindow> GameWindow::Open(const std::string& title, int width, int height,
                                             std::string& error) {
    std::unique_ptr<GameWindow> window(new GameWindow());
    // The application handles SIGINT and SIGTERM itself: they end the run as a closed
    // window does, through its own closing sequence.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    window->_videoStarted = true;
    // Gamepads are a welcome extra: without SDL's controller support the game still plays.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        window->_padsStarted = true;
    else
        platform::Log::Info(std::string("Gamepads cannot be used (") + SDL_GetError() + ").");
    // Without a display SDL falls back to drawing off screen, where nobody would see the
    // game; that driver serves only when it is asked for by name (SDL_VIDEODRIVER).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (requested == nullptr || std::strcmp(requested, driver) != 0)) {
        error =
            "cannot open a window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
#ifdef __EMSCRIPTEN__
    // WebGL 2.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

    window->_window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
    if (window->_window == nullptr) {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return nullptr;
    }
    window->_context = SDL_GL_CreateContext(window->_window);
    if (window->_context == nullptr) {
        error = std::string("cannot get an OpenGL 3.3 core context (") + SDL_GetError() + ")";
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window->_window, window->_context) != 0) {
        error = std::string("cannot use the OpenGL context (") + SDL_GetError() + ")";
        return nullptr;
    }
    return window;
}

// Undoes Open in reverse: the context goes before its window, and both before the video subsystem.
// The tests skip whatever a failed Open never reached.
GameWindow::~GameWindow() {
    if (_context != nullptr)
        SDL_GL_DeleteContext(_context);
    if (_window != nullptr)
        SDL_DestroyWindow(_window);
    if (_padsStarted)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (_videoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

glm::ivec2 GameWindow::WindowSize() const {
    glm::ivec2 size(0);
    SDL_GetWindowSize(_window, &size.x, &size.y);
    return size;
}

// In pixels, which can outnumber WindowSize's units on a high-density display: an 800 by 600
// window may have 1600 by 1200 of them.
glm::ivec2 GameWindow::DrawableSize() const {
    glm::ivec2 size(0);
    SDL_GL_GetDrawableSize(_window, &size.x, &size.y);
    return size;
}

int GameWindow::RefreshRate() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(_window);
    // SDL reports a rate of 0 when it does not know it; that and a failed lookup give 60, so the
    // result is always positive.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

bool GameWindow::SetSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void GameWindow::SetFullScreen(bool fullScreen) {
    if (fullScreen == IsFullScreen())
        return;
    // The desktop kind keeps the display's current mode instead of switching it. A failure is only
    // logged, so callers that need the outcome ask IsFullScreen.
    if (SDL_SetWindowFullscreen(_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        platform::Log::Warning(std::string("The window cannot change to ") +
                               (fullScreen ? "full screen" : "a window") + " (" + SDL_GetError() +
                               ").");
}

bool GameWindow::IsFullScreen() const {
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains this bit, so one test covers both kinds of full
    // screen.
    return (SDL_GetWindowFlags(_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void GameWindow::SetSize(int width, int height) {
    if (width > 0 && height > 0)
        SDL_SetWindowSize(_window, width, height);
}

void GameWindow::Swap() {
    SDL_GL_SwapWindow(_window);
}

// Returns tightly packed RGB rows, top row first. Call it after drawing and before Swap, since the
// back buffer's content is undefined once swapped.
std::vector<std::uint8_t> GameWindow::ReadBackBuffer(const glm::ivec2& size) const {
    if (size.x <= 0 || size.y <= 0)
        return {};
    const auto rowBytes = static_cast<std::size_t>(size.x) * 3;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(size.y));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // The default alignment of 4 pads rows: at width 5, a row of 15 bytes would take 16, and the
    // read would run past the end of pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL counts rows from the bottom, pictures from the top.
    std::vector<std::uint8_t> row(rowBytes);
    // Swaps rows from both ends towards the middle; with an odd height the middle row is already
    // in place.
    for (int top = 0, bottom = size.y - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels.data() + static_cast<std::size_t>(top) * rowBytes;
        std::uint8_t* b = pixels.data() + static_cast<std::size_t>(bottom) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
    return pixels;
}

}  // namespace engine
