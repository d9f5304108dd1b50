#include "app/desktop/Guidance.h"

#include <algorithm>

#include "app/desktop/DesktopSettings.h"
#include "app/desktop/HudBuilder.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Widget.h"
#include "game/BarnController.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"

namespace app {

namespace {

constexpr const char* ColourNames[4] = {"cyan", "blue", "purple", "red"};
const glm::vec4 Full{1.0f, 0.6f, 0.2f, 1.0f};
const glm::vec4 Plain{1.0f, 1.0f, 1.0f, 0.85f};

// Works on the first letter only, which must be a lower-case ASCII letter: 'c' - 'a' + 'A' is 'C'.
// The name must not be empty.
std::string Capitalised(const char* name) {
    std::string text = name;
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Land the tutorial gives away, and why it does.
std::string Gift(int plots, const std::string& why) {
    return std::to_string(plots) +
           (plots == 1 ? " plot is yours: the tutorial gives it "
                       : " plots are yours: the "
                         "tutorial gives them ") +
           why + ".";
}

bool Shown(const engine::Component* widget) {
    return widget != nullptr && widget->GetGameObject().ActiveInHierarchy();
}

// A line under a button of the upgrade panel: the button's own rectangle, moved down.
void Describe(engine::Button* button, const std::string& text) {
    if (button == nullptr)
        return;
    const auto* widget = button->GetGameObject().GetComponent<engine::Widget>();
    engine::GameObject* panel = button->GetGameObject().Parent();
    if (widget == nullptr || panel == nullptr)
        return;
    // Made a child of the button's parent, not of the button, so the copied anchor refers to the
    // same rectangle and the line hides together with the panel.
    engine::GameObject& line = panel->CreateChild(button->GetGameObject().Name() + "Description");
    auto& w = line.AddComponent<engine::Widget>();
    w.SetAnchor(widget->Anchor());
    w.SetPivot(widget->Pivot());
    // Half the button's height plus 16: for a button 100 high the line sits 66 below the button's
    // own offset.
    w.SetOffset(widget->Offset() + glm::vec2(0.0f, -0.5f * widget->Size().y - 16.0f));
    w.SetSize({widget->Size().x + 120.0f, 32.0f});
    auto& label = line.AddComponent<engine::Label>();
    label.SetText(text);
    label.SetFontSize(26.0f);
    label.SetColor({0.85f, 0.9f, 1.0f, 1.0f});
}

}  // namespace

void Guidance::SceneLoaded(DesktopSettings& settings) {
    _melt.SceneLoaded();
    engine::GameObject& canvas = HudBuilder::Canvas(_engine, "Guidance", HudBuilder::GuidanceOrder);

    // The notice line, under the coins and the counters' column.
    engine::GameObject& notice = HudBuilder::Panel(canvas, "Notice", {0.5f, 1.0f}, {0.0f, -150.0f},
                                                   {1300.0f, 110.0f}, {0.05f, 0.05f, 0.1f, 0.75f});
    _noticeLabel =
        &HudBuilder::Text(notice, "Text", {0.5f, 0.5f}, {0.0f, 0.0f}, {1260.0f, 100.0f}, "", 42);
    notice.SetActive(false);
    _notice = &notice;
    _noticeLeft = 0.0f;

    // "/ 5" beside each counter, as the counters are laid out in the HUD.
    _capacityRoot = nullptr;
    _capacity.fill(nullptr);
    _buttonImages.fill(nullptr);
    if (const UIController* ui = UIController::instance.Get()) {
        const engine::Label* counters[4] = {ui->textCyanSlime, ui->textBlueSlime,
                                            ui->textPurpleSlime, ui->textRedSlime};
        // The corner's numbers on a backing, legible over grass, water and sand alike.
        const glm::vec4 backing{0.05f, 0.05f, 0.1f, 0.55f};
        for (engine::Label* label : {ui->textCoinAmount, ui->textCyanSlime, ui->textBlueSlime,
                                     ui->textPurpleSlime, ui->textRedSlime}) {
            if (label != nullptr)
                label->SetBacking(backing);
        }
        engine::GameObject& root = canvas.CreateChild("Capacity");
        _capacityRoot = &root;
        for (int c = 0; c < 4; ++c) {
            const auto* widget = counters[c] != nullptr
                                     ? counters[c]->GetGameObject().GetComponent<engine::Widget>()
                                     : nullptr;
            if (widget == nullptr)
                continue;
            engine::Label& label = HudBuilder::Text(
                root, ColourNames[c], widget->Anchor(), widget->Offset() + glm::vec2(90.0f, 0.0f),
                {300.0f, widget->Size().y}, "", counters[c]->FontSize() * 0.8f);
            label.SetAlignment(engine::TextAlignment::MiddleLeft);
            _capacity[static_cast<std::size_t>(c)] = &label;
        }

        // The upgrade panel: what each upgrade does, and whether the coins reach.
        Describe(ui->buttonGunDev, "Melts mountains faster");
        Describe(ui->buttonPlayerDev, "The farmer walks faster");
        Describe(ui->buttonCapacityDev, "Carry one more slime of each colour");
        const engine::Button* buttons[3] = {ui->buttonGunDev, ui->buttonPlayerDev,
                                            ui->buttonCapacityDev};
        for (int k = 0; k < 3; ++k) {
            engine::Image* image = buttons[k] != nullptr
                                       ? buttons[k]->GetGameObject().GetComponent<engine::Image>()
                                       : nullptr;
            _buttonImages[static_cast<std::size_t>(k)] = image;
            if (image != nullptr)
                _buttonColours[static_cast<std::size_t>(k)] = image->Color();
        }
    }

    // Every plot's sign says how it is bought.
    for (engine::GameObject* object : _engine.AllObjects()) {
        const auto* plot = object->GetComponent<GroundData>();
        if (plot == nullptr || plot->canvas == nullptr)
            continue;
        engine::GameObject& sign = plot->canvas->GetGameObject();
        if (sign.FindChild("HowToBuy") != nullptr)
            continue;
        engine::Label& how = HudBuilder::Text(sign, "HowToBuy", {0.5f, 0.5f}, {0.0f, -62.0f},
                                              {420.0f, 50.0f}, "coins - walk in at the gate", 30);
        how.SetColor({1.0f, 0.95f, 0.7f, 1.0f});
    }

    // Over the barn, the slimes that wait toward the next five.
    _barnCounts = nullptr;
    _barnRoot = nullptr;
    _barn = _engine.FindFirstActive<BarnController>();
    if (const BarnController* barn = _barn.Get()) {
        engine::GameObject& root = _engine.CreateObject("BarnCounts");
        root.GetTransform().SetPosition(barn->GetTransform().Position() +
                                        glm::vec3(0.0f, 9.0f, 0.0f));
        root.AddComponent<engine::Canvas>().SetWorldSpace(true);
        _barnCounts =
            &HudBuilder::Text(root, "Counts", {0.5f, 0.5f}, {0.0f, 0.0f}, {900.0f, 70.0f}, "", 40);
        _barnRoot = &root;
    }

    // The tutorial's arrow, drawn beside the farmer in place of the high one.
    _guideArrow = nullptr;
    if (WayPointer* pointer = WayPointer::instance.Get()) {
        if (auto* high = pointer->GetGameObject().GetComponent<engine::MeshRenderer>()) {
            engine::GameObject& arrow = _engine.CreateObject("GuideArrow");
            arrow.AddComponent<engine::MeshRenderer>(high->MeshName(), high->Color());
            arrow.GetTransform().SetLocalScale(glm::vec3(0.7f));
            high->SetEnabled(false);
            _guideArrow = &arrow;
            UpdateGuideArrow();
        }
    }

    // The controls, once.
    _controls = nullptr;
    _controlsLabel = nullptr;
    _controlsLeft = 0.0f;
    if (!settings.controlsHintShown) {
#ifdef __EMSCRIPTEN__
        // In the browser the game is mostly played on a phone, held upright: the hint
        // speaks of touch and fits the narrow screen.
        engine::GameObject& hint =
            HudBuilder::Panel(canvas, "Controls", {0.5f, 0.0f}, {0.0f, 40.0f}, {1300.0f, 280.0f},
                              {0.05f, 0.05f, 0.1f, 0.8f});
        _controlsLabel =
            &HudBuilder::Text(hint, "Text", {0.5f, 0.5f}, {0.0f, 0.0f}, {1260.0f, 260.0f},
                              "Catch: walk into the slimes to catch them\n"
                              "Walk: touch and drag anywhere,\n"
                              "the joystick appears under your finger\n"
                              "Tap the buttons; Menu pauses the game",
                              42);
#else
        engine::GameObject& hint =
            HudBuilder::Panel(canvas, "Controls", {0.5f, 0.0f}, {0.0f, 40.0f}, {1500.0f, 280.0f},
                              {0.05f, 0.05f, 0.1f, 0.8f});
        _controlsLabel =
            &HudBuilder::Text(hint, "Text", {0.5f, 0.5f}, {0.0f, 0.0f}, {1460.0f, 260.0f},
                              "Catch: walk into the slimes to catch them\n"
                              "Walk: WASD or the arrow keys, or press and drag with the mouse\n"
                              "Gamepad: left stick to walk, A to press, Start for the menu\n"
                              "Escape: menu    F11: full screen",
                              38);
#endif
        _controls = &hint;
        _controlsLeft = ControlsHintSeconds;
        settings.controlsHintShown = true;
    }
}

std::string Guidance::Hint() const {
    return _controls && _controls->ActiveSelf() && _controlsLabel != nullptr
               ? _controlsLabel->Text()
               : std::string();
}

// The label keeps its last text after the notice is hidden, so the panel's active state decides
// whether there is a notice at all.
std::string Guidance::Notice() const {
    return _notice && _notice->ActiveSelf() && _noticeLabel != nullptr ? _noticeLabel->Text()
                                                                       : std::string();
}

// The label belongs to the root object, so it is read only while that root is still there.
std::string Guidance::BarnCounts() const {
    return _barnCounts != nullptr && _barnRoot ? _barnCounts->Text() : std::string();
}

// Replaces whatever is showing and starts the full time again. Before SceneLoaded has built the
// notice this does nothing.
void Guidance::Show(const std::string& text) {
    if (!_notice || _noticeLabel == nullptr)
        return;
    _noticeLabel->SetText(text);
    _notice->SetActive(true);
    _noticeLeft = NoticeSeconds;
}

void Guidance::Update(const std::vector<FarmHappening>& happened, float realDeltaTime,
                      float gameDeltaTime) {
    using Kind = FarmHappening::Kind;
    const PlayerController* farmer = PlayerController::instance.Get();
    for (const FarmHappening& h : happened) {
        switch (h.kind) {
            case Kind::Refused:
                Show("The gun is full: it holds " + std::to_string(h.amount) + " " +
                     ColourNames[h.colour] + " slimes. Take them to the barn.");
                break;
            case Kind::CoinsPaid:
                Show("+" + std::to_string(h.amount) +
                     " coins: every five slimes of one colour "
                     "pay at the barn.");
                break;
            case Kind::LandGivenAway:
                Show("New land! " + Gift(h.amount, "for five slimes of one colour"));
                break;
            case Kind::LandGivenAtStart:
                Show(Gift(h.amount, "on a later start"));
                break;
            case Kind::LandUnlocked:
                Show(Capitalised(ColourNames[h.colour]) + " land is open: its slimes count now.");
                break;
            case Kind::PlotBought:
                Show("Plot bought.");
                break;
            default:
                break;
        }
    }
    if (_melt.Update(gameDeltaTime))
        Show("A mountain melts only while the farmer stands in it until the ring is full.");
    if (_notice && _noticeLeft > 0.0f) {
        _noticeLeft -= realDeltaTime;
        if (_noticeLeft <= 0.0f)
            _notice->SetActive(false);
    }
    if (_controls && _controlsLeft > 0.0f) {
        _controlsLeft -= realDeltaTime;
        if (_controlsLeft <= 0.0f)
            _controls->SetActive(false);
    }
    if (farmer != nullptr) {
        UpdateCapacity();
        UpdateUpgradeButtons();
    }
    UpdateBarnCounts();
    UpdateGuideArrow();
    UpdateTutorialHint();
}

void Guidance::UpdateTutorialHint() {
    UIController* ui = UIController::instance.Get();
    if (ui == nullptr || ui->PanelTutorial == nullptr)
        return;
    const bool drawn = !Shown(ui->PanelDevelopment);
    ui->PanelTutorial->SetEnabled(drawn);
    for (engine::Label* hint : {ui->textMountain, ui->textBarn, ui->textUpgrade}) {
        if (hint != nullptr)
            hint->SetEnabled(drawn);
    }
}

void Guidance::UpdateGuideArrow() {
    engine::GameObject* arrow = _guideArrow.Get();
    if (arrow == nullptr)
        return;
    const WayPointer* pointer = WayPointer::instance.Get();
    const PlayerController* farmer = PlayerController::instance.Get();
    if (pointer == nullptr || pointer->GetGameObject().IsMarkedForDestroy() || farmer == nullptr) {
        // The tutorial is over: its arrow has gone, and so does this one.
        _engine.Destroy(*arrow);
        _guideArrow = nullptr;
        return;
    }
    glm::vec3 forward = pointer->GetTransform().Forward();
    forward.y = 0.0f;
    if (glm::dot(forward, forward) < 1e-6f)
        forward = glm::vec3(0.0f, 0.0f, 1.0f);
    forward = glm::normalize(forward);
    // Low and close, so that on the screen it stays near the farmer, clear of the
    // tutorial's panel above and the HUD's corners.
    const glm::vec3 at =
        farmer->GetTransform().Position() + forward * 2.4f + glm::vec3(0.0f, 0.1f, 0.0f);
    arrow->GetTransform().SetPosition(at);
    arrow->GetTransform().LookAt(at + forward);
}

// Needs a farmer; Update makes sure of it.
void Guidance::UpdateCapacity() {
    const PlayerController* farmer = PlayerController::instance.Get();
    const UIController* ui = UIController::instance.Get();
    if (ui == nullptr)
        return;
    const engine::Label* counters[4] = {ui->textCyanSlime, ui->textBlueSlime, ui->textPurpleSlime,
                                        ui->textRedSlime};
    for (std::size_t c = 0; c < 4; ++c) {
        engine::Label* label = _capacity[c];
        if (label == nullptr)
            continue;
        // The label follows its counter on and off, so no limit stands beside a colour whose
        // counter is hidden.
        const bool shown = Shown(counters[c]);
        label->GetGameObject().SetActive(shown);
        if (!shown || c >= farmer->CollectedSlimes.size())
            continue;
        // At or above the limit counts as full. With a limit of 5 the text is then "/ 5  full" in
        // the Full colour, otherwise "/ 5" in Plain.
        const bool full = farmer->CollectedSlimes[c] >= farmer->maxSlimeCount;
        label->SetText("/ " + std::to_string(farmer->maxSlimeCount) + (full ? "  full" : ""));
        label->SetColor(full ? Full : Plain);
    }
}

void Guidance::UpdateUpgradeButtons() {
    const PlayerController* farmer = PlayerController::instance.Get();
    // Same order as the button arrays filled in SceneLoaded, as k indexes all of them.
    const int prices[3] = {farmer->gunUpgradeCost, farmer->playerUpgradeCost,
                           farmer->maxCapacityCost};
    for (std::size_t k = 0; k < 3; ++k) {
        engine::Image* image = _buttonImages[k];
        if (image == nullptr)
            continue;
        // Still pressable (a press with too few coins does nothing and shows nothing, as
        // on the phone), but greyed while the coins do not reach.
        const bool affordable = farmer->coinAmount >= prices[k];
        const glm::vec4& colour = _buttonColours[k];
        // The average of the channels, darkened to 60 percent: (1.0, 0.5, 0.0) averages 0.5 and
        // becomes a grey of 0.3. The alpha is kept.
        const float grey = (colour.r + colour.g + colour.b) / 3.0f * 0.6f;
        image->SetColor(affordable ? colour : glm::vec4(grey, grey, grey, colour.a));
    }
}

void Guidance::UpdateBarnCounts() {
    if (_barnCounts == nullptr || !_barnRoot)
        return;
    const BarnController* barn = _barn.Get();
    if (barn == nullptr)
        return;
    // Tier zero is matched with cyan, one with blue, two with purple and three with red, following
    // ColourNames.
    const BarnController::SlimeList* tiers[4] = {&barn->TierZeroPopulation,
                                                 &barn->TierOnePopulation, &barn->TierTwoPopulation,
                                                 &barn->TierThreePopulation};
    std::string text;
    for (int c = 0; c < 4; ++c) {
        // A list can still hold references to slimes that are gone, so its size could be too high;
        // only those that resolve are counted.
        const auto live = std::count_if(tiers[c]->begin(), tiers[c]->end(),
                                        [](const auto& ref) { return ref.Get() != nullptr; });
        if (live == 0)
            continue;
        // Colours with nothing waiting are left out. Three cyan and one red read "In the barn:
        // Cyan 3/5   Red 1/5".
        text += (text.empty() ? "" : "   ") + Capitalised(ColourNames[c]) + " " +
                std::to_string(live) + "/5";
    }
    // With nothing waiting the whole line is blank, without its heading.
    _barnCounts->SetText(text.empty() ? std::string() : "In the barn: " + text);
}

}  // namespace app
