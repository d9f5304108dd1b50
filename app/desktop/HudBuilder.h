#pragma once

#include <string>

#include <glm/glm.hpp>

namespace engine {
class Button;
class Engine;
class GameObject;
class Label;
}  // namespace engine

namespace app {

// Builds the desktop build's own widgets (menu, notices, hints) in the engine's widget
// model, so they are drawn by the same HUD renderer and pressed through the same input
// system as the farm's scene widgets. Positions are reference pixels of the portrait
// 1080 x 1920 layout, relative to the parent's anchor point.
class HudBuilder {
public:
    // A screen-space canvas, drawn over the canvases of lower sorting orders (the farm's
    // HUD has 0 and 1).
    static engine::GameObject& Canvas(engine::Engine& engine, const std::string& name,
                                      int sortingOrder);
    // The desktop's layers: its hints over the farm's HUD, its menu over everything.
    static constexpr int GuidanceOrder = 5;
    static constexpr int MenuOrder = 100;
    // A rectangle of the given colour; a transparent one only groups.
    static engine::GameObject& Panel(engine::GameObject& parent, const std::string& name,
                                     glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
                                     glm::vec4 color);
    static engine::Label& Text(engine::GameObject& parent, const std::string& name,
                               glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
                               const std::string& text, float fontSize);
    static engine::Button& Button(engine::GameObject& parent, const std::string& name,
                                  glm::vec2 anchor, glm::vec2 offset, glm::vec2 size,
                                  const std::string& text, glm::vec4 color);
};

}  // namespace app
