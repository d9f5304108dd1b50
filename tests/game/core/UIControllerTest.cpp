/*
 * Drives the HUD controller through its methods and button presses and checks the labels, the
 * visibility of widgets and the farmer's numbers that result. A test first writes saved values if
 * it needs them, then builds the registry, the HUD and sometimes a farmer, and runs a frame before
 * it looks at anything. Purchases go from a button through the controller to the farmer's coins
 * and level, then back to the price and coin labels. The last case runs the same controller with
 * no widgets at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/game/core/GameFixture.h"

namespace {

class UIControllerTest : public gametest::GameFixture {
protected:
    // Asks the object that carries the widget, because visibility is switched on the object and
    // not on the component.
    static bool Shown(const engine::Component* widget) {
        return widget->GetGameObject().ActiveSelf();
    }
};

TEST_F(UIControllerTest, AFirstRunShowsZeroCoinsAndPricesOfTen) {
    // Nothing is saved beforehand, so the values checked below are the defaults of a new game.
    Registry();
    UIController& ui = Hud();
    Frames(1);
    EXPECT_EQ(ui.textCoinAmount->Text(), "0");
    EXPECT_EQ(ui.textUpgradeGunCost->Text(), "10");
    EXPECT_EQ(ui.textUpgradePlayerCost->Text(), "10");
    EXPECT_EQ(ui.textUpgradeCapacity->Text(), "10");
    EXPECT_EQ(ui.textGunLevel->Text(), "0");
    EXPECT_EQ(ui.textPlayerLevel->Text(), "0");
    EXPECT_EQ(ui.textCapacityLevel->Text(), "0");
    // The counters keep the scene's text until the first catch or barn visit.
    EXPECT_EQ(ui.textCyanSlime->Text(), "scene");
}

TEST_F(UIControllerTest, TheFirstFrameShowsTheSavedProgress) {
    // The seven values differ from one another, so a label wired to the wrong key would show a
    // wrong number. They are stored before the registry and HUD exist, so they are in place for
    // the first frame.
    prefs.store.SetInt("coinAmount", 1234);
    prefs.store.SetInt("gunUpgradeCost", 90);
    prefs.store.SetInt("playerUpgradeCost", 110);
    prefs.store.SetInt("capacityUpgradeCost", 50);
    prefs.store.SetInt("gunLevel", 2);
    prefs.store.SetInt("playerLevel", 3);
    prefs.store.SetInt("capacityLevel", 4);
    Registry();
    UIController& ui = Hud();
    Frames(1);
    EXPECT_EQ(ui.textCoinAmount->Text(), "1234");
    EXPECT_EQ(ui.textUpgradeGunCost->Text(), "90");
    EXPECT_EQ(ui.textUpgradePlayerCost->Text(), "110");
    EXPECT_EQ(ui.textUpgradeCapacity->Text(), "50");
    EXPECT_EQ(ui.textGunLevel->Text(), "2");
    EXPECT_EQ(ui.textPlayerLevel->Text(), "3");
    EXPECT_EQ(ui.textCapacityLevel->Text(), "4");
}

TEST_F(UIControllerTest, EachOpenAndCloseSwitchesItsOwnWidget) {
    Registry();
    UIController& ui = Hud();
    Frames(1);
    // One row of the table: how to show a widget, how to hide it, and the widget that should
    // react. The closures capture the HUD by reference and must not outlive this test.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
        engine::Component* widget;
    };
    const std::vector<Case> cases = {
        {"upgrade panel", [&] { ui.OpenUpgradePanel(); }, [&] { ui.CloseUpgradePanel(); },
         ui.PanelDevelopment},
        {"tutorial panel", [&] { ui.OpenTutorialPanel(); }, [&] { ui.CloseTutorialPanel(); },
         ui.PanelTutorial},
        {"mountain hint", [&] { ui.TutorialOpenMountain(); }, [&] { ui.TutorialCloseMountain(); },
         ui.textMountain},
        {"barn hint", [&] { ui.TutorialOpenBarn(); }, [&] { ui.TutorialCloseBarn(); }, ui.textBarn},
        {"upgrade hint", [&] { ui.TutorialOpenUpgrade(); }, [&] { ui.TutorialCloseUpgrade(); },
         ui.textUpgrade},
        {"speed button", [&] { ui.OpenPlayerUpgradeButton(); },
         [&] { ui.ClosePlayerUpgradeButton(); }, ui.buttonPlayerDev},
        {"gun button", [&] { ui.OpenGunUpgradeButton(); }, [&] { ui.CloseGunUpgradeButton(); },
         ui.buttonGunDev},
        {"inactive speed image", [&] { ui.OpenInactivePlayerImage(); },
         [&] { ui.CloseInactivePlayerImage(); }, ui.ImagePlayerInactive},
        {"inactive gun image", [&] { ui.OpenInactiveGunImage(); },
         [&] { ui.CloseInactiveGunImage(); }, ui.ImageGunInactive},
        {"purple image", [&] { ui.SetSlimeImages(ui.imagePurpleSlime, true); },
         [&] { ui.SetSlimeImages(ui.imagePurpleSlime, false); }, ui.imagePurpleSlime},
        {"red label", [&] { ui.SetSlimeText(ui.textRedSlime, true); },
         [&] { ui.SetSlimeText(ui.textRedSlime, false); }, ui.textRedSlime},
    };
    // Lists the names of the active direct children of the HUD object in child order. Two lists
    // are equal only if the same names are showing, so a side effect on another child is noticed.
    auto shownWidgets = [&] {
        std::vector<std::string> shown;
        for (engine::GameObject* child : ui.GetGameObject().Children()) {
            if (child->ActiveSelf())
                shown.push_back(child->Name());
        }
        return shown;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing first gives a known starting point. A widget that the scene already shows would
        // otherwise add nothing on opening, and the count below would fail.
        c.close();
        const std::vector<std::string> before = shownWidgets();
        c.open();
        EXPECT_TRUE(Shown(c.widget));
        std::vector<std::string> after = shownWidgets();
        EXPECT_EQ(after.size(), before.size() + 1) << "only its own widget changes";
        c.close();
        EXPECT_FALSE(Shown(c.widget));
        // Comparing names and not just the count also catches a close that hides the wrong widget.
        EXPECT_EQ(shownWidgets(), before);
    }
    // The barn hint was left closed by its row above, so the text is written while the label is
    // hidden.
    ui.Display("hello", ui.textBarn);
    EXPECT_EQ(ui.textBarn->Text(), "hello");
}

// Follows the price steps: 60 coins less 10 leaves 50, the next price is 50 and leaves 0, and the
// third price is 90.
TEST_F(UIControllerTest, TheGunButtonTwiceWithSixtyCoinsBuysTwoUpgrades) {
    Floor();
    Registry();
    UIController& ui = Hud();
    PlayerController& farmer = Farmer();
    Frames(1);
    // Set after the first frame, when the saved progress has already been read.
    farmer.coinAmount = 60;
    // A true result means the press was accepted, not that something was bought: the third press
    // below also returns true with no coins left.
    ASSERT_TRUE(ui.buttonGunDev->Press());
    EXPECT_EQ(farmer.coinAmount, 50);
    EXPECT_EQ(ui.textUpgradeGunCost->Text(), "50");
    ASSERT_TRUE(ui.buttonGunDev->Press());
    EXPECT_EQ(farmer.coinAmount, 0);
    EXPECT_EQ(ui.textUpgradeGunCost->Text(), "90");
    EXPECT_EQ(ui.textCoinAmount->Text(), "0");
    EXPECT_EQ(farmer.gunLevel, 2);
    // Too few coins for a third: the press does nothing.
    ASSERT_TRUE(ui.buttonGunDev->Press());
    EXPECT_EQ(farmer.gunLevel, 2);
    EXPECT_EQ(ui.textUpgradeGunCost->Text(), "90");

    // Ten coins is the first price of the other two upgrades as well, so the purse is refilled to
    // exactly that before both presses.
    farmer.coinAmount = 10;
    ui.buttonCapacityDev->Press();
    EXPECT_EQ(farmer.capaticyLevel, 1);
    farmer.coinAmount = 10;
    ui.buttonPlayerDev->Press();
    EXPECT_EQ(farmer.playerLevel, 1);
}

TEST_F(UIControllerTest, TheUpgradePanelStaysOpenUntilItsExitButton) {
    Floor();
    Registry();
    UIController& ui = Hud();
    Farmer();
    Frames(1);
    // The house is brought to the farmer and later moved away and back, which starts and ends the
    // contact without steering the farmer. Two frames are given for the contact to be noticed.
    engine::GameObject& house = Volume("Upgrade house", "Upgrade", {0.0f, 0.0f, 0.0f});
    Frames(2);
    ASSERT_TRUE(Shown(ui.PanelDevelopment));
    // Walking away and touching the house again leaves the panel open.
    house.GetTransform().SetPosition({10.0f, 0.0f, 0.0f});
    Frames(2);
    EXPECT_TRUE(Shown(ui.PanelDevelopment));
    house.GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
    Frames(2);
    EXPECT_TRUE(Shown(ui.PanelDevelopment));
    // Leaving the house did not close the panel, so the button is what has to hide it.
    ui.buttonExitPanel->Press();
    EXPECT_FALSE(Shown(ui.PanelDevelopment));
}

TEST_F(UIControllerTest, AHudWithoutWidgetsIgnoresEveryOperation) {
    Registry();
    // The controller is added to an empty object, so none of its widget fields is assigned.
    UIController& ui = engine.CreateObject("Bare HUD").AddComponent<UIController>();
    Frames(1);
    ui.OpenUpgradePanel();
    ui.TutorialOpenBarn();
    ui.SetSlimeImages(nullptr, true);
    ui.SetSlimeText(nullptr, true);
    ui.Display("x", nullptr);
    // There is no farmer in this scene either, so the purchase has neither a buyer nor a label to
    // update.
    ui.GunUpgradeButton();
    // Reaching this line is the result: the calls above must return without a crash.
    SUCCEED();
}

}  // namespace
