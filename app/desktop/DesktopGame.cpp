#include "app/desktop/DesktopGame.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/desktop/ColourMarks.h"
#include "app/desktop/EarnedSlimes.h"
#include "app/desktop/FarmSounds.h"
#include "app/desktop/FarmWatch.h"
#include "app/desktop/Guidance.h"
#include "app/desktop/IDesktopWindow.h"
#include "app/desktop/PauseMenu.h"
#include "app/desktop/PlotGates.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Panel.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "platform/IPreferences.h"
#include "platform/Log.h"
#include "platform/PreferencesBatch.h"

namespace app {

namespace {

// The farm's own progress keys.
constexpr const char* FarmKeys[] = {
    "coinAmount",  "gunUpgradeCost",      "playerUpgradeCost", "gunPower",    "playerSpeed",
    "maxCapacity", "capacityUpgradeCost", "gunLevel",          "playerLevel", "capacityLevel",
    "firstTime"};

}  // namespace

DesktopGame::DesktopGame(engine::Engine& engine, platform::IPreferences& preferences,
                         IDesktopWindow* window, platform::ISoundPlayer* sound,
                         std::atomic<bool>& stop, std::function<bool()> reloadScene)
    : _engine(engine),
      _preferences(preferences),
      _window(window),
      _stop(stop),
      _reloadScene(std::move(reloadScene)),
      _settings(DesktopSettings::Load(preferences)),
      _earned(std::make_unique<EarnedSlimes>(engine, preferences)),
      _watch(std::make_unique<FarmWatch>(engine, preferences)),
      _guidance(std::make_unique<Guidance>(engine)),
      _gates(std::make_unique<PlotGates>(engine)) {
    if (sound != nullptr)
        _sounds = std::make_unique<FarmSounds>(*sound);
    PauseMenu::Actions actions;
    actions.settingsChanged = [this] {
        _settings.Store(_preferences);
        ApplySettings();
    };
    actions.resetFarm = [this] { _resetPending = true; };
    actions.quit = [this] { _stop = true; };
    actions.qualityInUse = [this] {
        return _window != nullptr ? _window->QualityInUse() : DesktopSettings::MaxQuality;
    };
    _menu = std::make_unique<PauseMenu>(engine, _settings, std::move(actions));
    _keyPressed = engine::InputSystem::Of(engine).KeyPressed.SubscribeScoped(
        [this](const std::string& key) { Key(key); });
    if (_window != nullptr) {
        if (_settings.windowWidth > 0 && !_settings.fullScreen)
            _window->SetWindowSize(_settings.windowWidth, _settings.windowHeight);
    }
}

DesktopGame::~DesktopGame() = default;

bool DesktopGame::MenuOpen() const {
    return _menu->IsOpen();
}

void DesktopGame::SceneLoaded() {
    ColourMarks::Attach(_engine);
    const bool hintShown = _settings.controlsHintShown;
    _guidance->SceneLoaded(_settings);
    if (_settings.controlsHintShown != hintShown)
        _settings.Store(_preferences);
    _gates->SceneLoaded();
    _menu->Build();
    _watch->SceneLoaded();
    ApplySettings();
}

// Sound volumes come first because a run without a window returns right after them.
void DesktopGame::ApplySettings() {
    if (_sounds)
        _sounds->SetVolumes(_settings.soundVolume, _settings.musicVolume);
    if (_window == nullptr)
        return;
    _window->SetFullScreen(_settings.fullScreen);
    _window->SetFixedQuality(_settings.quality);
    _window->SetColourMarksShown(_settings.colourMarks);
}

void DesktopGame::Key(std::string_view name) {
    if (name == "escape") {
        // Escape closes what is open, innermost first: the upgrade panel (as its exit
        // button does, the only other way it closes) before the menu is offered.
        UIController* ui = UIController::instance.Get();
        // With the panel open, the first Escape closes it and the second opens the menu. While the
        // menu is open, Escape goes to the menu even if the panel is open too.
        if (!_menu->IsOpen() && ui != nullptr && ui->PanelDevelopment != nullptr &&
            ui->PanelDevelopment->GetGameObject().ActiveSelf()) {
            ui->CloseUpgradePanel();
            return;
        }
        _menu->Toggle();
    } else if (name == "f11") {
        _settings.fullScreen = !_settings.fullScreen;
        _settings.Store(_preferences);
        // This change did not come from the menu, so the menu is told to show the new value.
        _menu->Refresh();
        ApplySettings();
    }
}

// A full-screen size would overwrite the size to return to, and one outside the limits would be
// refused by the next Load, so neither is kept. An unchanged size is not written again. Only the
// two size keys are written, not all settings.
void DesktopGame::WindowResized(int width, int height, bool fullScreen) {
    if (fullScreen || width < DesktopSettings::MinWindowSide ||
        height < DesktopSettings::MinWindowSide || width > DesktopSettings::MaxWindowSide ||
        height > DesktopSettings::MaxWindowSide)
        return;
    if (width == _settings.windowWidth && height == _settings.windowHeight)
        return;
    _settings.windowWidth = width;
    _settings.windowHeight = height;
    _preferences.SetInt(DesktopSettings::WindowWidthKey, width);
    _preferences.SetInt(DesktopSettings::WindowHeightKey, height);
}

void DesktopGame::AfterFrame() {
    if (_resetPending) {
        _resetPending = false;
        ResetFarm();
        return;
    }
    _earned->AfterFrame();
    const std::vector<FarmHappening> happened = _watch->Collect();
    _guidance->Update(happened, _engine.GetTime().UnscaledDeltaTime(),
                      _engine.GetTime().DeltaTime());
    if (const std::string said = _gates->Update(_engine.GetTime().UnscaledDeltaTime());
        !said.empty())
        _guidance->Show(said);
    if (_sounds)
        _sounds->Play(happened, *_watch, !_menu->IsOpen());
}

bool DesktopGame::ForgetFarm(engine::Engine& engine, platform::IPreferences& preferences) {
    // One commit: a game killed while the farm starts over finds the old farm or none, never
    // its coins gone with its upgrades or plots kept.
    platform::PreferencesBatch batch;
    for (const char* key : FarmKeys)
        batch.DeleteKey(key);
    // Every plot of the scene, bought or not, shown or not.
    for (const engine::GameObject* object : engine.AllObjects()) {
        if (const auto* plot = object->GetComponent<GroundData>())
            batch.DeleteKey("H" + plot->horizontalIndex + "V" + plot->verticalIndex);
    }
    EarnedSlimes::Forget(batch);
    if (!preferences.Commit(batch))
        return false;
    preferences.Save();
    return true;
}

void DesktopGame::ResetFarm() {
    if (!ForgetFarm(_engine, _preferences)) {
        platform::Log::Error(
            "The farm's progress could not be deleted; the farm goes on as it was.");
        return;
    }
    if (!_reloadScene || !_reloadScene()) {
        platform::Log::Error(
            "The farm's progress is deleted, but its scene could not be loaded again; the "
            "farm starts over at the next start.");
        return;
    }
    _earned->Rearm();
    SceneLoaded();
    platform::Log::Info("The farm starts over.");
}

void DesktopGame::Contribute(nlohmann::json& state) const {
    nlohmann::json settings = {{"soundVolume", _settings.soundVolume},
                               {"musicVolume", _settings.musicVolume},
                               {"quality", _settings.quality},
                               {"fullScreen", _settings.fullScreen},
                               {"colourMarks", _settings.colourMarks}};
    // Where the farmer stands, for a test that looks at the screen around it.
    nlohmann::json farmer = nullptr;
    if (const PlayerController* player = PlayerController::instance.Get()) {
        const glm::vec3 p = player->GetTransform().Position();
        farmer = {p.x, p.y, p.z};
    }
    state["desktop"] = {{"menuOpen", _menu->IsOpen()},
                        {"timeScale", _engine.GetTime().TimeScale()},
                        {"gameTime", _engine.GetTime().GameTime()},
                        {"notice", _guidance->Notice()},
                        {"hint", _guidance->Hint()},
                        {"barnCounts", _guidance->BarnCounts()},
                        {"walkInHere", _gates->Hinted()},
                        {"farmer", farmer},
                        {"settings", settings}};
}

}  // namespace app
