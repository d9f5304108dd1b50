#pragma once

#include <functional>
#include <string>

namespace engine {
class Engine;
class GameObject;
class Label;
}  // namespace engine

namespace app {

struct DesktopSettings;

// The pause menu: Resume; sound and music volume; graphics quality (Automatic or a fixed
// level); full screen; colour-blind marks; reset the farm (after a confirmation); quit.
// It is opened by Escape, the gamepad's Start or the small Menu button in the HUD's top
// right corner. While it is open the game's time stands still (time scale 0); that is not
// an application pause, so the services client goes on as before.
//
// Its buttons live in the widget model like the farm's, so a click, a gamepad or a
// script's "press Menu/Panel/SoundDown" all reach them the same way.
class PauseMenu {
public:
    struct Actions {
        // A setting changed (already in the settings): store and apply it.
        std::function<void()> settingsChanged;
        // The player confirmed starting the farm over.
        std::function<void()> resetFarm;
        std::function<void()> quit;
        // The quality level the world is drawn at now (1-10), where a step from
        // Automatic starts; the highest without it.
        std::function<int()> qualityInUse;
    };

    // The reason the menu holds game time still with while it is open.
    static constexpr const char* TimeReason = "pause menu";

    PauseMenu(engine::Engine& engine, DesktopSettings& settings, Actions actions);
    PauseMenu(const PauseMenu&) = delete;
    PauseMenu& operator=(const PauseMenu&) = delete;

    // Builds the menu's widgets in the current scene (again after a new scene loaded).
    void Build();

    bool IsOpen() const { return _open; }
    void Open();
    void Close();
    void Toggle() { _open ? Close() : Open(); }
    // Shows the settings' current values.
    void Refresh();

private:
    void Step(int& value, int delta, int least, int most);
    void StepQuality(int delta);
    void ShowConfirmation(bool shown);

    engine::Engine& _engine;
    DesktopSettings& _settings;
    Actions _actions;
    engine::GameObject* _root = nullptr;
    engine::GameObject* _corner = nullptr;
    engine::GameObject* _panel = nullptr;
    engine::GameObject* _rows = nullptr;
    engine::GameObject* _confirm = nullptr;
    engine::Label* _sound = nullptr;
    engine::Label* _music = nullptr;
    engine::Label* _quality = nullptr;
    engine::Label* _fullScreen = nullptr;
    engine::Label* _marks = nullptr;
    bool _open = false;
};

}  // namespace app
