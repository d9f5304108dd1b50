#pragma once

#include <deque>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/StageHandler.h"

namespace engine {

class Button;
class Engine;
class Joystick;

// The player's input as the game sees it: one pointer (mouse or finger), the on-screen
// joysticks and button presses. The application queues raw events between frames; at the
// start of the next frame (the input stage) they become that frame's state, in the order
// they were queued, so every Update of a frame sees the same input. Screen positions are
// in pixels from the bottom left corner, y upwards.
//
// No press is lost to a short click: a press and a release queued for the same frame
// give a frame with the pointer pressed (and held) and the release in the next frame;
// whatever was queued after such a release waits for it as well, so the order holds.
class InputSystem {
public:
    static constexpr glm::vec2 DefaultScreenSize{1080.0f, 1920.0f};

    // The engine's input system, created and hooked into the frame on first use.
    static InputSystem& Of(Engine& engine);
    // Called by Engine::SetSystem: plugs the system into the frame.
    void Install(Engine& engine);

    // --- Queued between frames ------------------------------------------------------------
    // Without a position, at the pointer's last position (scripts and the keyboard give
    // none); such a press only ever reaches the joysticks and the game.
    void QueuePointerDown();
    // A press on the screen at a position (the window's mouse or finger). Over a button
    // that can be pressed (the topmost, on a shown screen-space canvas) it presses that
    // button and the button keeps the pointer until its release: the game sees no press,
    // no hold and no release, and the joysticks do not move. A press on a shown panel
    // (one that is not fully transparent) is kept by the panel in the same way, so the
    // farmer never moves from it. Elsewhere it is an ordinary press at that position.
    void QueuePointerDown(const glm::vec2& position);
    void QueuePointerMove(const glm::vec2& position);
    void QueuePointerUp();
    void QueuePointerUp(const glm::vec2& position);
    // Sets every active joystick's values, as a script does instead of dragging.
    void QueueStick(float horizontal, float vertical);
    // A button by object path ("Canvas/Shop/Buy") or by object name; the first active one
    // of that name wins. An unknown name is reported when the press is due.
    void QueueButtonPress(std::string nameOrPath);
    void QueueButtonPress(Button& button);
    // A key of the keyboard or the gamepad by name ("escape"); it reaches KeyPressed in
    // its place among the other queued events.
    void QueueKey(std::string name);
    // A gamepad moving through the buttons: the focus goes to the nearest button that can
    // be pressed in the direction (screen pixels, y up), or to the first one when none has
    // it; a focus press presses the focused button (or first gives the focus).
    void QueueFocusMove(const glm::vec2& direction);
    void QueueFocusPress();
    std::size_t PendingCount() const { return _queue.size(); }

    // Raised after a press (from the pointer or queued by name) reached a button's handlers.
    Event<Button&> ButtonPressed;
    // Raised for each queued key, in the input stage.
    Event<const std::string&> KeyPressed;

    // --- This frame's state ---------------------------------------------------------------
    bool PointerPressedThisFrame() const { return _pressed; }
    bool PointerHeld() const { return _held; }
    bool PointerReleasedThisFrame() const { return _released; }
    // The button the gamepad has the focus on, while it can be pressed; nullptr if none.
    Button* Focused() const;

    // Whether a press that went to a button or a panel holds the pointer now.
    bool PointerOnButton() const { return _onButton; }
    const glm::vec2& PointerPosition() const { return _position; }

    // The size of the screen (window) in pixels; the application keeps it current.
    const glm::vec2& ScreenSize() const { return _screenSize; }
    // Sizes that are not positive are ignored.
    void SetScreenSize(const glm::vec2& size);

    void Add(Joystick& joystick);

    // Turns the queued events into this frame's state; the input stage calls it.
    void Snapshot();

private:
    struct Queued {
        enum class Kind { Down, Move, Up, Stick, Press, Key, FocusMove, FocusPress };
        Kind kind = Kind::Move;
        bool hasPosition = false;
        glm::vec2 value{0.0f};
        std::string buttonName;
        Ref<Button> button;
        bool byName = false;
    };

    explicit InputSystem(Engine& engine) : _engine(&engine) {}

    // False when the event has to wait for the next frame.
    bool Apply(const Queued& event);
    void PressButton(const Queued& event);
    Button* FindButton(const std::string& nameOrPath) const;
    // What a press at the position reaches on the shown screen-space canvases: the topmost
    // button that can be pressed, or a visible panel drawn over whatever lies beneath.
    struct Hit {
        Button* button = nullptr;
        bool panel = false;
    };
    Hit HitAt(const glm::vec2& position) const;
    // The buttons a player could press now: pressable, on a shown screen-space canvas, and
    // not under a panel drawn over them.
    std::vector<Button*> ReachableButtons() const;
    void MoveFocus(const glm::vec2& direction);
    template <class F>
    void ForEachJoystick(F&& action);

    Engine* _engine;
    StageHandler _stage;
    std::deque<Queued> _queue;
    std::vector<Ref<Joystick>> _joysticks;
    Ref<Button> _focused;
    glm::vec2 _screenSize = DefaultScreenSize;
    glm::vec2 _position = DefaultScreenSize * 0.5f;
    bool _pressed = false;
    bool _held = false;
    bool _released = false;
    bool _onButton = false;
};

}  // namespace engine
