#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/ContextStatic.h"
#include "engine/core/Ref.h"

namespace engine {
class Button;
class Image;
class Label;
class Panel;
}  // namespace engine

class CameraController;
class GameController;
class PlayerController;
class WayPointer;

// The game's screen widgets: coins, the carried-slime counters with their colour images,
// the upgrade panel and the tutorial panel. It holds no game state: the farmer, the barn,
// the plots and the tutorial pointer write its labels and switch its widgets. Showing and
// hiding a widget is activating and deactivating its scene object.
class UIController : public engine::ComponentBase<UIController> {
public:
    // --- Scene data ----------------------------------------------------------------------
    engine::Panel* PanelDevelopment = nullptr;
    engine::Button* buttonGunDev = nullptr;
    engine::Button* buttonPlayerDev = nullptr;
    engine::Button* buttonExitPanel = nullptr;
    engine::Button* buttonCapacityDev = nullptr;
    engine::Image* ImagePlayerInactive = nullptr;
    engine::Image* ImageGunInactive = nullptr;
    engine::Panel* PanelInGame = nullptr;
    engine::Label* textCoinAmount = nullptr;
    engine::Image* imageBlueSlime = nullptr;
    engine::Image* imagePurpleSlime = nullptr;
    engine::Image* imageRedSlime = nullptr;
    engine::Label* textCyanSlime = nullptr;
    engine::Label* textBlueSlime = nullptr;
    engine::Label* textPurpleSlime = nullptr;
    engine::Label* textRedSlime = nullptr;
    engine::Panel* PanelTutorial = nullptr;
    engine::Label* textMountain = nullptr;
    engine::Label* textBarn = nullptr;
    engine::Label* textUpgrade = nullptr;
    engine::Label* textUpgradeGunCost = nullptr;
    engine::Label* textUpgradePlayerCost = nullptr;
    engine::Label* textUpgradeCapacity = nullptr;
    engine::Label* textGunLevel = nullptr;
    engine::Label* textPlayerLevel = nullptr;
    engine::Label* textCapacityLevel = nullptr;

    // Taken at the first frame from the singletons.
    engine::Ref<PlayerController> Player;
    engine::Ref<GameController> GC;
    engine::Ref<CameraController> Camera;
    engine::Ref<WayPointer> WP;

    // The HUD of the scene; the first live one wins, and a destroyed one counts as none.
    static inline engine::ContextStatic<engine::Ref<UIController>, "UIController.instance">
        instance;

    // --- Operations ----------------------------------------------------------------------
    void OpenUpgradePanel();
    void CloseUpgradePanel();
    void OpenTutorialPanel();
    void CloseTutorialPanel();

    // The upgrade buttons' handlers: they forward to the farmer.
    void GunUpgradeButton();
    void PlayerUpgradeButton();
    void CapacityUpgradeButton();

    void TutorialOpenMountain();
    void TutorialCloseMountain();
    void TutorialOpenBarn();
    void TutorialCloseBarn();
    void TutorialOpenUpgrade();
    void TutorialCloseUpgrade();

    void OpenPlayerUpgradeButton();
    void ClosePlayerUpgradeButton();
    void OpenGunUpgradeButton();
    void CloseGunUpgradeButton();
    void OpenInactivePlayerImage();
    void CloseInactivePlayerImage();
    void OpenInactiveGunImage();
    void CloseInactiveGunImage();

    // Shows the image (or label) when the flag is true, hides it when false.
    void SetSlimeImages(engine::Image* image, bool boolean);
    void SetSlimeText(engine::Label* text, bool boolean);
    // Sets the label's text.
    void Display(const std::string& objectToDisplay, engine::Label* text);

    // Shows a number in decimal on a label; a label the scene did not set is skipped. The
    // farmer, the barn and the plots write the HUD's numbers through it.
    static void ShowNumber(engine::Label* label, long long value);

    // --- Engine hooks --------------------------------------------------------------------
    void Awake() override;
    void Start() override;

private:
    // Activates or deactivates the widget's scene object; a widget the scene did not set is
    // skipped.
    static void Show(engine::Component* widget, bool shown);
    // The farmer the upgrade buttons act on.
    PlayerController* Farmer() const;
};
