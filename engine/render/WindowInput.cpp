#include "engine/render/WindowInput.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Widget.h"

namespace engine {

WindowInput::WindowInput(Engine& engine) : _engine(&engine) {
    // F3 arrives as a key of the input system, so a script can show the overlay as well.
    _keyPressed =
        InputSystem::Of(engine).KeyPressed.SubscribeScoped([this](const std::string& key) {
            if (key == "f3")
                _overlayShown = !_overlayShown;
        });
}

// Each pad in the map has exactly one open to give back, because HandlePad closes a repeated open
// straight away.
WindowInput::~WindowInput() {
    for (auto& [id, pad] : _pads)
        SDL_GameControllerClose(pad);
}

glm::vec2 WindowInput::StickValues(float x, float y) {
    glm::vec2 v(x, -y);
    const float length = glm::length(v);
    // Beyond this test the length is above 0.25, so the division by it below is never by zero.
    if (!(length > StickDeadZone))
        return glm::vec2(0.0f);
    // Past the dead zone the push grows from nothing, so the farmer starts gently.
    const float pushed = std::min(1.0f, (length - StickDeadZone) / (1.0f - StickDeadZone));
    // A push of x 0.625, y 0 gives (0.625 - 0.25) / 0.75, so half speed to the right. A corner
    // push of (1, 1) is longer than 1, and the cap brings it back to length 1.
    return v / length * pushed;
}

void WindowInput::HandlePad(const SDL_Event& event) {
    InputSystem& input = InputSystem::Of(*_engine);
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // In this event "which" is a device index, while the other pad events carry an
            // instance id, so the id for the map is read from the opened pad. SDL counts the opens
            // of a pad; closing a repeated one drops only the extra count and the stored handle
            // stays valid.
            if (SDL_GameController* pad = SDL_GameControllerOpen(event.cdevice.which)) {
                const SDL_JoystickID id =
                    SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                if (_pads.count(id) != 0)
                    SDL_GameControllerClose(pad);
                else
                    _pads[id] = pad;
            }
            return;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = _pads.find(event.cdevice.which); it != _pads.end()) {
                SDL_GameControllerClose(it->second);
                _pads.erase(it);
            }
            // The last tilt must not go on steering after its pad has gone. Removing a different
            // pad leaves the stick as it is.
            if (event.cdevice.which == _stickPad) {
                _stick = glm::vec2(0.0f);
                _stickPad = -1;
            }
            return;
        case SDL_CONTROLLERAXISMOTION: {
            // SDL's axis runs from -32768 to 32767, so the lowest value would fall just below -1
            // without the limit. Each event brings one axis; the other keeps its last value.
            const float value = std::max(-1.0f, event.caxis.value / 32767.0f);
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                _stick.x = value;
                _stickPad = event.caxis.which;
            } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                _stick.y = value;
                _stickPad = event.caxis.which;
            }
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            switch (event.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_UP:
                    input.QueueFocusMove({0.0f, 1.0f});
                    return;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                    input.QueueFocusMove({0.0f, -1.0f});
                    return;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                    input.QueueFocusMove({-1.0f, 0.0f});
                    return;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                    input.QueueFocusMove({1.0f, 0.0f});
                    return;
                case SDL_CONTROLLER_BUTTON_A:
                    input.QueueFocusPress();
                    return;
                case SDL_CONTROLLER_BUTTON_B:
                case SDL_CONTROLLER_BUTTON_START:
                    input.QueueKey("escape");
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

void WindowInput::Handle(const SDL_Event& event, const glm::ivec2& windowSize) {
    // The size is stored before the event is looked at, because Flip and the finger positions
    // below depend on it. An empty size keeps the last good one.
    if (windowSize.x > 0 && windowSize.y > 0) {
        _windowSize = glm::vec2(windowSize);
        InputSystem::Of(*_engine).SetScreenSize(_windowSize);
    }
    InputSystem& input = InputSystem::Of(*_engine);
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            // SDL also reports a finger as a mouse; the finger's own events stand for it.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                return;
            // A second press while the pointer is down is dropped without setting a flag, so the
            // checks on release drop its release as well.
            if (_mouseDown || _fingerDown)
                return;
            _mouseDown = true;
            PointerDown(
                Flip(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            return;
        case SDL_MOUSEMOTION:
            // Only a pressed mouse is the pointer: a touch screen has no hover either.
            if (event.motion.which == SDL_TOUCH_MOUSEID || !_mouseDown)
                return;
            input.QueuePointerMove(
                Flip(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)));
            return;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT ||
                !_mouseDown)
                return;
            _mouseDown = false;
            PointerUp(Flip(static_cast<float>(event.button.x), static_cast<float>(event.button.y)));
            return;
        case SDL_FINGERDOWN:
            if (_mouseDown || _fingerDown)
                return;
            _fingerDown = true;
            // Remembering the id lets only this finger move or release the pointer; other fingers
            // are ignored until it lifts.
            _finger = event.tfinger.fingerId;
            // SDL gives finger positions as shares of the window, so they are scaled to pixels
            // first: (0.5, 0.25) in an 800x600 window is (400, 150), which Flip turns into (400,
            // 450).
            PointerDown(Flip(event.tfinger.x * _windowSize.x, event.tfinger.y * _windowSize.y));
            return;
        case SDL_FINGERMOTION:
            if (!_fingerDown || event.tfinger.fingerId != _finger)
                return;
            input.QueuePointerMove(
                Flip(event.tfinger.x * _windowSize.x, event.tfinger.y * _windowSize.y));
            return;
        case SDL_FINGERUP:
            if (!_fingerDown || event.tfinger.fingerId != _finger)
                return;
            _fingerDown = false;
            PointerUp(Flip(event.tfinger.x * _windowSize.x, event.tfinger.y * _windowSize.y));
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            HandleKey(event.key, event.type == SDL_KEYDOWN);
            return;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERBUTTONDOWN:
            HandlePad(event);
            return;
        case SDL_WINDOWEVENT:
            // Without focus the window hears no releases, so nothing may stay held.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                ReleaseEverything();
            return;
        default:
            return;
    }
}

void WindowInput::HandleKey(const SDL_KeyboardEvent& key, bool down) {
    // Scancodes name the keys by their place, so the keys under the left hand steer on
    // every keyboard layout.
    int index = -1;
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_W:
            index = Up;
            break;
        case SDL_SCANCODE_S:
            index = Down;
            break;
        case SDL_SCANCODE_A:
            index = Left;
            break;
        case SDL_SCANCODE_D:
            index = Right;
            break;
        case SDL_SCANCODE_UP:
            index = KeyCount + Up;
            break;
        case SDL_SCANCODE_DOWN:
            index = KeyCount + Down;
            break;
        case SDL_SCANCODE_LEFT:
            index = KeyCount + Left;
            break;
        case SDL_SCANCODE_RIGHT:
            index = KeyCount + Right;
            break;
        case SDL_SCANCODE_F3:
            if (down && key.repeat == 0)
                InputSystem::Of(*_engine).QueueKey("f3");
            return;
        default:
            return;
    }
    _keys[static_cast<std::size_t>(index)] = down;
}

// Handle sets _mouseDown or _fingerDown before calling this, which keeps BeforeFrame from starting
// a key hold until the release.
void WindowInput::PointerDown(const glm::vec2& position) {
    InputSystem& input = InputSystem::Of(*_engine);
    if (_keysHold) {
        // The keys let go first, so the press is a press of its own, where the player
        // pressed, and may reach a button.
        input.QueuePointerUp();
        _keysHold = false;
    }
    input.QueuePointerDown(position);
}

void WindowInput::PointerUp(const glm::vec2& position) {
    InputSystem::Of(*_engine).QueuePointerUp(position);
}

// A hold by keys or stick is not ended here: _keysHold stays set, and the next BeforeFrame finds
// nothing held and queues the release. Only a mouse or finger press needs its release queued at
// once, since BeforeFrame does nothing while one is down.
void WindowInput::ReleaseEverything() {
    _keys.fill(false);
    _stick = glm::vec2(0.0f);
    if (_mouseDown || _fingerDown) {
        _mouseDown = false;
        _fingerDown = false;
        InputSystem::Of(*_engine).QueuePointerUp();
    }
}

void WindowInput::BeforeFrame() {
    InputSystem& input = InputSystem::Of(*_engine);
    // No key hold can be open at this point, because PointerDown ended it when the press came.
    if (_mouseDown || _fingerDown)
        return;
    const glm::vec2 stick = StickValues(_stick.x, _stick.y);
    const bool stickPushed = stick != glm::vec2(0.0f);
    const bool anyHeld =
        stickPushed || std::any_of(_keys.begin(), _keys.end(), [](bool k) { return k; });
    if (!anyHeld) {
        if (_keysHold) {
            input.QueuePointerUp();
            _keysHold = false;
        }
        return;
    }
    auto held = [&](int key) {
        return _keys[static_cast<std::size_t>(key)] ||
               _keys[static_cast<std::size_t>(KeyCount + key)];
    };
    // Opposite keys cancel out: left and right together give 0 but still count as held, so the
    // pointer stays down with the stick centred. W with D gives (1, 1), which is normalized to
    // about (0.71, 0.71).
    glm::vec2 direction(static_cast<float>(held(Right)) - static_cast<float>(held(Left)),
                        static_cast<float>(held(Up)) - static_cast<float>(held(Down)));
    // A diagonal is as fast as a straight push, as on the joystick.
    if (direction != glm::vec2(0.0f))
        direction = glm::normalize(direction);
    // A pushed stick steers as far as it is pushed, over the keys.
    if (stickPushed)
        direction = stick;
    if (!_keysHold) {
        // The press carries no position, so it reaches no button; the move before it only
        // puts the joystick where it is drawn.
        input.QueuePointerMove(KeyStickCentre());
        input.QueuePointerDown();
        // Sent at the start of every hold, even if the direction equals _keyDirection, since that
        // field still has the value of the previous hold.
        input.QueueStick(direction.x, direction.y);
        _keysHold = true;
        _keyDirection = direction;
    } else if (direction != _keyDirection) {
        input.QueueStick(direction.x, direction.y);
        _keyDirection = direction;
    }
}

// In a window 600 high, a point 20 below the top edge becomes y 580.
glm::vec2 WindowInput::Flip(float x, float y) const {
    return {x, _windowSize.y - y};
}

// Worked out anew at the start of each hold, so it follows the current screen size. On an 800x600
// screen the fallback point is (400, 120).
glm::vec2 WindowInput::KeyStickCentre() const {
    const glm::vec2 screen = InputSystem::Of(*_engine).ScreenSize();
    // The joystick's own widget marks its resting place; without one, low in the middle.
    if (const Joystick* joystick = _engine->FindFirstActive<Joystick>()) {
        if (const Widget* widget = joystick->GetGameObject().GetComponent<Widget>())
            return widget->ScreenRect(screen).Center();
    }
    return {screen.x * 0.5f, screen.y * 0.2f};
}

}  // namespace engine
