#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <glm/glm.hpp>

namespace engine {

// The game's desktop window: SDL's video subsystem, one resizable window and its OpenGL
// 3.3 core context. Under Xvfb with Mesa this gives the llvmpipe software renderer, which
// is how the tests and the benchmark see the game.
class GameWindow {
public:
    static constexpr int DefaultWidth = 1280;
    static constexpr int DefaultHeight = 720;

    // Opens the window with its context current; nullptr with the reason when there is no
    // display or no OpenGL 3.3 core context to be had.
    [[nodiscard]] static std::unique_ptr<GameWindow> Open(const std::string& title, int width,
                                                          int height, std::string& error);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    SDL_Window* Window() const { return _window; }
    SDL_GLContext Context() const { return _context; }
    // The window's size in window pixels (what the pointer and the HUD layout count).
    glm::ivec2 WindowSize() const;
    // The framebuffer's size in pixels (more than the window's on a high-density screen).
    glm::ivec2 DrawableSize() const;
    // The display's refresh rate, or 60 when the system does not say.
    int RefreshRate() const;
    // 0 off, 1 or more on; false when the driver refuses.
    bool SetSwapInterval(int interval);

    // Full screen at the desktop's resolution, or back to the window.
    void SetFullScreen(bool fullScreen);
    bool IsFullScreen() const;
    // Window pixels; sizes that are not positive are ignored.
    void SetSize(int width, int height);

    void Swap();
    // The picture in the back buffer as RGB rows from the top, before it is swapped.
    std::vector<std::uint8_t> ReadBackBuffer(const glm::ivec2& size) const;

private:
    GameWindow() = default;

    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    bool _videoStarted = false;
    bool _padsStarted = false;
};

}  // namespace engine
