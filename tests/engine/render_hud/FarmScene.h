#pragma once

#include <gtest/gtest.h>

#include <string>

#include <SDL.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "app/Application.h"
#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/ServicesWiring.h"
#include "engine/core/Engine.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/render/WindowInput.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/InputSystem.h"
#include "foundation/routines/CoroutineController.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/host/KesGmControllerBase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace hudtest {

// One second of game time is Frames(60).
constexpr float Dt = 1.0f / 60.0f;
constexpr glm::ivec2 Window{1280, 720};

// Hand-filled SDL events, as the window would send them; SDL itself is never started.
inline SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT,
                             Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    // SDL_TOUCH_MOUSEID here marks a mouse event that SDL derived from a touch.
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}
inline SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// Touch positions are fractions of the window: 0.5, 0.5 is the pixel 640, 360 of Window.
inline SDL_Event Finger(Uint32 type, float x, float y, SDL_FingerID finger = 1) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
inline SDL_Event Key(Uint32 type, SDL_Scancode code, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    return e;
}

// The value runs from -1 to 1; -0.9 becomes -29490, the fraction cut off. Scaling by 32767 keeps 1
// inside Sint16, which ends there.
inline SDL_Event PadAxis(SDL_JoystickID pad, SDL_GameControllerAxis axis, float value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = pad;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value * 32767.0f);
    return e;
}
inline SDL_Event PadButton(SDL_JoystickID pad, SDL_GameControllerButton button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = pad;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}
// For a removal SDL puts the instance id in which, the same number PadAxis and PadButton carry.
inline SDL_Event PadRemoved(SDL_JoystickID pad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    e.cdevice.which = pad;
    return e;
}

// The farm's own scene file on a first run, in memory, with the window's input in front
// of it.
class FarmScene : public ::testing::Test {
protected:
    FarmScene() {
        platform::Platform::Current().preferences = &prefs;
        app::RegisterEngineComponents(components);
        app::RegisterGameComponents(components);
        app::ServicesWiring::RegisterComponents(components);
    }
    // Clears the global pointer before prefs dies; the engine's objects are destroyed after this,
    // with no preferences set.
    ~FarmScene() override { platform::Platform::Current().preferences = nullptr; }

    void Start(int frames) {
        engine::SceneData scene;
        std::string error;
        ASSERT_TRUE(engine::SceneLoader(components)
                        .LoadFile(app::Application::DefaultScenePath(), scene, error))
            << error;
        engine.AdoptTemplates(std::move(scene.templates));
        app::ServicesWiring::InstallFactories();
        EXPECT_TRUE(engine.LoadScene(std::move(scene.objects)));
        ASSERT_TRUE(engine::NavigationWorld::Of(engine).Build());
        Frames(frames);
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            window.BeforeFrame();
            engine.Frame(Dt);
        }
    }

    void Send(const SDL_Event& event) { window.Handle(event, Window); }

    tests::LogCapture log;
    tests::MemoryPreferences prefs;
    engine::ComponentRegistry components;
    engine::Engine engine;
    // Initialised from engine, so it must stay declared after it.
    engine::WindowInput window{engine};
};

}  // namespace hudtest
