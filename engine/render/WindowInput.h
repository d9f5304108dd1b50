#pragma once

#include <array>
#include <map>

#include <SDL.h>
#include <glm/glm.hpp>

#include "engine/core/Event.h"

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
//
// A gamepad (SDL's game controller) steers as the keys do: its left stick, outside a dead
// zone, holds the pointer with the joystick pushed as far as the stick. Its D-pad moves the
// focus through the buttons that can be pressed, A presses the focused one, B and Start
// are Escape. Pads may come and go while the game runs; one that goes lets go of the
// stick.
class WindowInput {
public:
    explicit WindowInput(Engine& engine);
    ~WindowInput();
    WindowInput(const WindowInput&) = delete;
    WindowInput& operator=(const WindowInput&) = delete;

    // One SDL event (mouse, touch, keyboard) into the engine's input queue; windowSize in
    // window pixels.
    void Handle(const SDL_Event& event, const glm::ivec2& windowSize);
    // Once before each Engine::Frame: turns held movement keys into the held pointer and
    // stick values.
    void BeforeFrame();
    // Toggled by F3 (the key "f3" of the input system).
    bool OverlayShown() const { return _overlayShown; }

    // The share of the stick's travel around its centre that counts as not pushed.
    static constexpr float StickDeadZone = 0.25f;
    // A stick's position (-1..1 each, SDL's y down) to the joystick's values (y up), with the
    // dead zone taken out; zero inside it.
    static glm::vec2 StickValues(float x, float y);

private:
    enum Key { Up, Down, Left, Right, KeyCount };
    // Up, down, left and right, once for the letters and once for the arrows.
    using HeldKeys = std::array<bool, 2 * KeyCount>;

    void HandleKey(const SDL_KeyboardEvent& key, bool down);
    void HandlePad(const SDL_Event& event);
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
    // The left stick of the pad that moved it last, SDL's -1..1, y down.
    glm::vec2 _stick{0.0f};
    SDL_JoystickID _stickPad = -1;
    bool _overlayShown = false;
    Subscription _keyPressed;
    // The pads opened, by instance id.
    std::map<SDL_JoystickID, SDL_GameController*> _pads;
};

}  // namespace engine
