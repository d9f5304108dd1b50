#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/desktop/DesktopSettings.h"
#include "engine/core/Event.h"

namespace engine {
class Engine;
}
namespace platform {
class IPreferences;
class ISoundPlayer;
}  // namespace platform

namespace app {

class EarnedSlimes;
class FarmSounds;
class FarmWatch;
class Guidance;
class IDesktopWindow;
class PauseMenu;
class PlotGates;

// The desktop build's features around the farm, for one run: the settings and the pause
// menu, the keys that open it, the slimes kept across restarts and starting the farm over.
// None of them changes a rule of the farm or of the services client.
class DesktopGame {
public:
    // `window` and `sound` are null for a headless run. `stop` ends the run as closing the
    // window does. `reloadScene` loads the farm's scene afresh (after a reset); false when
    // it could not.
    DesktopGame(engine::Engine& engine, platform::IPreferences& preferences, IDesktopWindow* window,
                platform::ISoundPlayer* sound, std::atomic<bool>& stop,
                std::function<bool()> reloadScene);
    ~DesktopGame();
    DesktopGame(const DesktopGame&) = delete;
    DesktopGame& operator=(const DesktopGame&) = delete;

    // After the scene has loaded (each time): the desktop widgets join it and the stored
    // settings reach the window.
    void SceneLoaded();
    // A key of the keyboard or the gamepad by name: "escape", "f11". The keys queued in
    // the input system come here in the input stage.
    void Key(std::string_view name);
    // The window's new size in window pixels (remembered unless it is full screen).
    void WindowResized(int width, int height, bool fullScreen);
    // Once after every frame.
    void AfterFrame();

    const DesktopSettings& Settings() const { return _settings; }
    bool MenuOpen() const;
    // desktop {menuOpen, timeScale, gameTime, notice, hint, barnCounts, walkInHere, farmer,
    // settings {...}}
    void Contribute(nlohmann::json& state) const;

    // Deletes the farm's saved progress: the farm's keys, its plots' keys and the kept
    // slimes. The install's identity, the services client's queued reports and the
    // desktop settings stay.
    // All in one commit; false (with the failure logged) when nothing was deleted.
    [[nodiscard]] static bool ForgetFarm(engine::Engine& engine,
                                         platform::IPreferences& preferences);

private:
    void ApplySettings();
    void ResetFarm();

    engine::Engine& _engine;
    platform::IPreferences& _preferences;
    IDesktopWindow* _window;
    std::atomic<bool>& _stop;
    std::function<bool()> _reloadScene;
    DesktopSettings _settings;
    std::unique_ptr<EarnedSlimes> _earned;
    std::unique_ptr<PauseMenu> _menu;
    std::unique_ptr<FarmWatch> _watch;
    std::unique_ptr<FarmSounds> _sounds;
    std::unique_ptr<Guidance> _guidance;
    std::unique_ptr<PlotGates> _gates;
    bool _resetPending = false;
    engine::Subscription _keyPressed;
};

}  // namespace app
