/*
 * Fills the HUD's numbers once from the saved data and then changes them when other components
 * ask. Calls that show or hide a widget end in Show, and numbers go through ShowNumber; both
 * accept a widget the scene did not set. Upgrade presses travel the other way, through Farmer to
 * the player, which does the buying. The references taken in Start come from singletons, so any of
 * them may be empty.
 */
#include "game/UIController.h"

#include <string>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"

// Registers before the first frame, so that components reading the instance in their Start, as the
// slimes do, can find the HUD.
void UIController::Awake() {
    if (!instance)
        instance = this;
}

void UIController::Start() {
    WP = WayPointer::instance.Get();
    Player = PlayerController::instance.Get();
    GC = GameController::instance.Get();
    Camera = CameraController::instance.Get();

    GameController* gc = GC.Get();
    if (gc == nullptr) {
        platform::Log::Error(
            "UIController: the scene has no GameController; the HUD keeps the scene's texts.");
        return;
    }
    // The numbers come from the registry's data rather than from the farmer, so they do not depend
    // on whether the farmer's Start has already run.
    const Data& data = gc->data;
    ShowNumber(textUpgradeCapacity, data.capacityUpgradeCost);
    ShowNumber(textCoinAmount, data.coinAmount);
    ShowNumber(textUpgradeGunCost, data.gunUpgradeCost);
    ShowNumber(textUpgradePlayerCost, data.playerUpgradeCost);
    ShowNumber(textPlayerLevel, data.playerLevel);
    ShowNumber(textGunLevel, data.gunLevel);
    ShowNumber(textCapacityLevel, data.capacityLevel);
}

// Falls back to the singleton while Player is empty. The result can still be null, so the button
// handlers check it and a press without a farmer does nothing.
PlayerController* UIController::Farmer() const {
    // A press can come before the HUD's first frame has taken its references.
    if (PlayerController* player = Player.Get(); player != nullptr)
        return player;
    return PlayerController::instance.Get();
}

// The wide parameter takes the 32-bit game values without loss; 1250 is shown as "1250", with no
// grouping.
void UIController::ShowNumber(engine::Label* label, long long value) {
    if (label != nullptr)
        label->SetText(std::to_string(value));
}

void UIController::Show(engine::Component* widget, bool shown) {
    if (widget != nullptr)
        widget->GetGameObject().SetActive(shown);
}

void UIController::OpenUpgradePanel() {
    Show(PanelDevelopment, true);
}

void UIController::CloseUpgradePanel() {
    Show(PanelDevelopment, false);
}

void UIController::OpenTutorialPanel() {
    Show(PanelTutorial, true);
}

void UIController::CloseTutorialPanel() {
    Show(PanelTutorial, false);
}

void UIController::GunUpgradeButton() {
    if (PlayerController* player = Farmer(); player != nullptr)
        player->UpgradeGun();
}

void UIController::PlayerUpgradeButton() {
    if (PlayerController* player = Farmer(); player != nullptr)
        player->UpgradePlayer();
}

void UIController::CapacityUpgradeButton() {
    if (PlayerController* player = Farmer(); player != nullptr)
        player->UpgradeCapacity();
}

// The three tutorial texts are switched independently: opening one does not close another, so the
// caller has to close the previous step's text.
void UIController::TutorialOpenMountain() {
    Show(textMountain, true);
}

void UIController::TutorialCloseMountain() {
    Show(textMountain, false);
}

void UIController::TutorialOpenBarn() {
    Show(textBarn, true);
}

void UIController::TutorialCloseBarn() {
    Show(textBarn, false);
}

void UIController::TutorialOpenUpgrade() {
    Show(textUpgrade, true);
}

void UIController::TutorialCloseUpgrade() {
    Show(textUpgrade, false);
}

void UIController::OpenPlayerUpgradeButton() {
    Show(buttonPlayerDev, true);
}

void UIController::ClosePlayerUpgradeButton() {
    Show(buttonPlayerDev, false);
}

void UIController::OpenGunUpgradeButton() {
    Show(buttonGunDev, true);
}

void UIController::CloseGunUpgradeButton() {
    Show(buttonGunDev, false);
}

// The inactive image and its upgrade button are separate switches; a caller that swaps one for the
// other must call both.
void UIController::OpenInactivePlayerImage() {
    Show(ImagePlayerInactive, true);
}

void UIController::CloseInactivePlayerImage() {
    Show(ImagePlayerInactive, false);
}

void UIController::OpenInactiveGunImage() {
    Show(ImageGunInactive, true);
}

void UIController::CloseInactiveGunImage() {
    Show(ImageGunInactive, false);
}

void UIController::SetSlimeImages(engine::Image* image, bool boolean) {
    Show(image, boolean);
}

void UIController::SetSlimeText(engine::Label* text, bool boolean) {
    Show(text, boolean);
}

// Changes the text alone; a hidden label stays hidden until SetSlimeText or another call shows it.
void UIController::Display(const std::string& objectToDisplay, engine::Label* text) {
    if (text != nullptr)
        text->SetText(objectToDisplay);
}
