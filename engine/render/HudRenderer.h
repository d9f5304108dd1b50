#pragma once

#include <SDL.h>
#include <glm/glm.hpp>

#include "engine/render/HudLayout.h"
#include "engine/render/StatusOverlay.h"

struct ImDrawList;
struct ImVec2;
struct ImFont;
struct ImGuiContext;

namespace engine {

class Engine;

// Draws the game's HUD with Dear ImGui over the rendered world. ImGui is only the pen:
// what is where comes from the widget model (HudLayout), and the buttons are pressed
// through the input system, so the windowed game plays exactly as the headless one does.
// Everything goes into ImGui's background draw list, one texture and one clip rectangle,
// so the whole HUD costs a draw call or two.
class HudRenderer {
public:
    // Needs the window's current OpenGL 3.3 core context.
    HudRenderer(SDL_Window* window, SDL_GLContext context);
    ~HudRenderer();
    HudRenderer(const HudRenderer&) = delete;
    HudRenderer& operator=(const HudRenderer&) = delete;

    // Whether ImGui and its backends started; a renderer that did not draws nothing.
    bool IsReady() const { return _ready; }

    // Every SDL event goes here first (ImGui's own input state).
    void ProcessEvent(const SDL_Event& event);
    // Draws every shown screen-space canvas of the scene, world-space canvases (plot
    // prices) at their object's projected position, the joystick while dragged, and the
    // overlay when not null; over the whole drawable (window pixels), at full resolution,
    // into the currently bound framebuffer 0.
    void Draw(Engine& engine, const glm::mat4& viewProjection, const glm::ivec2& drawableSize,
              const StatusOverlay* overlay);
    // The shapes that tell the slime colours apart without colour (on by default).
    void SetColourMarksShown(bool shown) { _marksShown = shown; }

    // GL draw calls the last Draw issued.
    int LastDrawCalls() const { return _lastDrawCalls; }

private:
    void Paint(ImDrawList& list, const HudLayout::Item& item, float screenHeight) const;
    void PaintText(ImDrawList& list, const HudLayout::Item& item, float screenHeight) const;
    // A colour mark of the shape (0-3) in the circle of radius r around centre.
    void PaintMark(ImDrawList& list, const ImVec2& centre, float r, int shape) const;
    void PaintOverlay(ImDrawList& list, const StatusOverlay& overlay,
                      const glm::vec2& screenSize) const;

    SDL_Window* _window = nullptr;
    ImGuiContext* _context = nullptr;
    ImFont* _font = nullptr;
    bool _sdlBackend = false;
    bool _glBackend = false;
    bool _ready = false;
    int _lastDrawCalls = 0;
    bool _marksShown = true;
};

}  // namespace engine
