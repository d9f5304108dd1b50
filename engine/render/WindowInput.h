#pragma once

#include <array>

#include <SDL.h>
#include <glm/glm.hpp>

namespace engine {

class Engine;

// Turns the window's mouse, touch and keyboard events into the game's input, so the
// windowed game is played through the same input system as a script plays the headless
// one. There is one pointer: the left mouse button or the first finger, whichever went
// down first. WASD and the arrow keys hold the pointer too, with the joystick pushed in
// the keys' direction, so the farmer's movement rules apply unchanged.
//
// A mouse or finger press takes the pointer over from the keys (the keys' hold ends and a
// new press starts where the player pressed); while it lasts the keys are ignored, and
// keys still held when it ends take the pointer back in the next frame. Key holds never
// press a HUD button, whatever lies under the pointer's last position.
class WindowInput {
public:
    explicit WindowInput(Engine& engine);

    // One SDL event (mouse, touch, keyboard) into the engine's input queue; windowSize in
    // window pixels.
    void Handle(const SDL_Event& event, const glm::ivec2& windowSize);
    // Once before each Engine::Frame: turns held movement keys into the held pointer and
    // stick values.
    void BeforeFrame();
    // Toggled by F3.
    bool OverlayShown() const { return _overlayShown; }

private:
    enum Key { Up, Down, Left, Right, KeyCount };
    // Up, down, left and right, once for the letters and once for the arrows.
    using HeldKeys = std::array<bool, 2 * KeyCount>;

    void HandleKey(const SDL_KeyboardEvent& key, bool down);
    void PointerDown(const glm::vec2& position);
    void PointerUp(const glm::vec2& position);
    void ReleaseEverything();
    // Window pixels (top left, y down) to the input system's (bottom left, y up).
    glm::vec2 Flip(float x, float y) const;
    // Where the joystick appears while the keys steer.
    glm::vec2 KeyStickCentre() const;

    Engine* _engine;
    glm::vec2 _windowSize{0.0f};
    HeldKeys _keys{};
    bool _mouseDown = false;
    bool _fingerDown = false;
    SDL_FingerID _finger = 0;
    bool _keysHold = false;
    glm::vec2 _keyDirection{0.0f};
    bool _overlayShown = false;
};

}  // namespace engine
