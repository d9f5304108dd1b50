#include "app/desktop/PauseMenu.h"

#include <algorithm>

#include "app/desktop/DesktopSettings.h"
#include "app/desktop/HudBuilder.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"

namespace app {

namespace {

const glm::vec2 Centre{0.5f, 0.5f};
const glm::vec4 Plain{0.25f, 0.45f, 0.7f, 1.0f};
const glm::vec4 Go{0.3f, 0.65f, 0.3f, 1.0f};
const glm::vec4 Danger{0.75f, 0.3f, 0.3f, 1.0f};
// Distance between row centres, counted up from the panel's middle: row 3 lies at 450 and row -4
// at -600, inside the panel's 750 either way. Buttons 120 high leave gaps of 30.
constexpr float Row = 150.0f;

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

}  // namespace

// The settings are held by reference and must outlive the menu. Any action may be left empty,
// since each is tested before it is called.
PauseMenu::PauseMenu(engine::Engine& engine, DesktopSettings& settings, Actions actions)
    : _engine(engine), _settings(settings), _actions(std::move(actions)) {}

void PauseMenu::Build() {
    // The corner button stays on screen while the game runs.
    _corner = &HudBuilder::Canvas(_engine, "MenuCorner", HudBuilder::GuidanceOrder);
    HudBuilder::Button(*_corner, "Open", {1.0f, 1.0f}, {-30.0f, -30.0f}, {200.0f, 100.0f}, "Menu",
                       glm::vec4(0.2f, 0.2f, 0.25f, 0.9f))
        .OnClick.Subscribe([this] { Open(); });

    // A shade over the whole screen under the menu: the farm is still seen, but neither
    // its buttons nor the farmer take a press while the menu is open.
    _root = &HudBuilder::Canvas(_engine, "Menu", HudBuilder::MenuOrder);
    engine::GameObject& shade = HudBuilder::Panel(*_root, "Shade", {0.0f, 0.0f}, {0.0f, 0.0f},
                                                  {100000.0f, 100000.0f}, {0, 0, 0, 0.35f});
    engine::GameObject& panel = HudBuilder::Panel(*_root, "Panel", Centre, {0.0f, 0.0f},
                                                  {1000.0f, 1500.0f}, {0.1f, 0.1f, 0.15f, 1.0f});
    _panel = &panel;
    (void)shade;
    HudBuilder::Text(panel, "Title", Centre, {0.0f, 4.3f * Row}, {900.0f, 120.0f}, "Paused", 64);

    _rows =
        &HudBuilder::Panel(panel, "Rows", Centre, {0.0f, 0.0f}, {1000.0f, 1500.0f}, {0, 0, 0, 0});
    engine::GameObject& rows = *_rows;
    // The rows are children of the panel itself so that a script names them
    // "Menu/Panel/<button>".
    auto button = [&](const std::string& name, float row, float x, float width,
                      const std::string& text, glm::vec4 color) -> engine::Button& {
        return HudBuilder::Button(panel, name, Centre, {x, row * Row}, {width, 120.0f}, text,
                                  color);
    };
    auto label = [&](const std::string& name, float row) {
        return &HudBuilder::Text(rows, name, Centre, {0.0f, row * Row}, {560.0f, 120.0f}, "", 44);
    };
    button("Resume", 3.0f, 0.0f, 760.0f, "Resume", Go).OnClick.Subscribe([this] { Close(); });

    button("SoundDown", 2.0f, -380.0f, 140.0f, "-", Plain).OnClick.Subscribe([this] {
        Step(_settings.soundVolume, -1, 0, DesktopSettings::MaxVolume);
    });
    _sound = label("Sound", 2.0f);
    button("SoundUp", 2.0f, 380.0f, 140.0f, "+", Plain).OnClick.Subscribe([this] {
        Step(_settings.soundVolume, 1, 0, DesktopSettings::MaxVolume);
    });
    button("MusicDown", 1.0f, -380.0f, 140.0f, "-", Plain).OnClick.Subscribe([this] {
        Step(_settings.musicVolume, -1, 0, DesktopSettings::MaxVolume);
    });
    _music = label("Music", 1.0f);
    button("MusicUp", 1.0f, 380.0f, 140.0f, "+", Plain).OnClick.Subscribe([this] {
        Step(_settings.musicVolume, 1, 0, DesktopSettings::MaxVolume);
    });
    button("QualityDown", 0.0f, -380.0f, 140.0f, "-", Plain).OnClick.Subscribe([this] {
        StepQuality(-1);
    });
    _quality = label("Quality", 0.0f);
    button("QualityUp", 0.0f, 380.0f, 140.0f, "+", Plain).OnClick.Subscribe([this] {
        StepQuality(1);
    });
    engine::Button& fullScreen = button("FullScreen", -1.0f, 0.0f, 760.0f, "", Plain);
    _fullScreen = fullScreen.GetGameObject().GetComponent<engine::Label>();
    fullScreen.OnClick.Subscribe([this] {
        _settings.fullScreen = !_settings.fullScreen;
        Refresh();
        if (_actions.settingsChanged)
            _actions.settingsChanged();
    });
    engine::Button& marks = button("ColourMarks", -2.0f, 0.0f, 760.0f, "", Plain);
    _marks = marks.GetGameObject().GetComponent<engine::Label>();
    marks.OnClick.Subscribe([this] {
        _settings.colourMarks = !_settings.colourMarks;
        Refresh();
        if (_actions.settingsChanged)
            _actions.settingsChanged();
    });
    button("Reset", -3.0f, 0.0f, 760.0f, "Reset the farm", Danger).OnClick.Subscribe([this] {
        ShowConfirmation(true);
    });
    button("Quit", -4.0f, 0.0f, 760.0f, "Quit", Danger).OnClick.Subscribe([this] {
        if (_actions.quit)
            _actions.quit();
    });

    // The confirmation takes the menu's place, on an opaque panel of its own that keeps
    // every press; the menu is not drawn under it.
    _confirm = &HudBuilder::Panel(*_root, "Confirm", Centre, {0.0f, 0.0f}, {1000.0f, 1500.0f},
                                  {0.12f, 0.08f, 0.08f, 1.0f});
    HudBuilder::Text(*_confirm, "Question", Centre, {0.0f, 1.5f * Row}, {900.0f, 300.0f},
                     "Start the farm over?\nCoins, plots, upgrades and slimes are lost.", 44);
    HudBuilder::Button(*_confirm, "Yes", Centre, {-220.0f, -Row}, {380.0f, 120.0f}, "Yes, reset",
                       Danger)
        .OnClick.Subscribe([this] {
            ShowConfirmation(false);
            Close();
            if (_actions.resetFarm)
                _actions.resetFarm();
        });
    HudBuilder::Button(*_confirm, "No", Centre, {220.0f, -Row}, {380.0f, 120.0f}, "No", Go)
        .OnClick.Subscribe([this] { ShowConfirmation(false); });

    ShowConfirmation(false);
    _root->SetActive(_open);
    _corner->SetActive(!_open);
    Refresh();
}

void PauseMenu::Refresh() {
    // Build sets all the captions before it first calls Refresh, so this one pointer stands for
    // the rest. Before Build there is nothing to show.
    if (_sound == nullptr)
        return;
    _sound->SetText("Sound " + std::to_string(_settings.soundVolume));
    _music->SetText("Music " + std::to_string(_settings.musicVolume));
    _quality->SetText(_settings.quality == DesktopSettings::Automatic
                          ? std::string("Quality: Automatic")
                          : "Quality " + std::to_string(_settings.quality));
    _fullScreen->SetText("Full screen: " + OnOff(_settings.fullScreen));
    _marks->SetText("Colour marks: " + OnOff(_settings.colourMarks));
}

// Moves a setting by delta within least and most, both included. A press at the limit changes
// nothing and calls no action: 0 with delta -1 and least 0 is clamped back to 0.
void PauseMenu::Step(int& value, int delta, int least, int most) {
    const int stepped = std::clamp(value + delta, least, most);
    if (stepped == value)
        return;
    value = stepped;
    Refresh();
    if (_actions.settingsChanged)
        _actions.settingsChanged();
}

void PauseMenu::StepQuality(int delta) {
    if (_settings.quality != DesktopSettings::Automatic) {
        // Below the lowest fixed level lies Automatic again.
        Step(_settings.quality, delta, DesktopSettings::Automatic, DesktopSettings::MaxQuality);
        return;
    }
    // From Automatic a step starts at the level in use, so "+" never drops the picture to
    // the lowest level.
    int inUse = _actions.qualityInUse ? _actions.qualityInUse() : DesktopSettings::MaxQuality;
    inUse = std::clamp(inUse, 1, DesktopSettings::MaxQuality);
    _settings.quality = std::clamp(inUse + delta, 1, DesktopSettings::MaxQuality);
    Refresh();
    if (_actions.settingsChanged)
        _actions.settingsChanged();
}

void PauseMenu::ShowConfirmation(bool shown) {
    if (_confirm != nullptr)
        _confirm->SetActive(shown);
    if (_panel != nullptr)
        _panel->SetActive(!shown);
}

void PauseMenu::Open() {
    if (_open)
        return;
    _open = true;
    // Game time stops; real time, and with it the services client's retries and
    // stopwatches, goes on. The menu holds a reason of its own rather than setting the
    // scale, so an overlay that covers and uncovers the game meanwhile cannot start the
    // game behind the menu, nor closing the menu start it under the overlay.
    _engine.GetTime().HoldPause(TimeReason);
    if (_root != nullptr)
        _root->SetActive(true);
    if (_corner != nullptr)
        _corner->SetActive(false);
    ShowConfirmation(false);
    Refresh();
}

void PauseMenu::Close() {
    if (!_open)
        return;
    _open = false;
    _engine.GetTime().ReleasePause(TimeReason);
    if (_root != nullptr)
        _root->SetActive(false);
    if (_corner != nullptr)
        _corner->SetActive(true);
}

}  // namespace app
