#include "app/desktop/DesktopGame.h"

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>
#include "app/desktop/DesktopSettings.h"
#include "app/desktop/Guidance.h"
#include "engine/core/Engine.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/ProgressRing.h"
#include "foundation/social/KesFacebookController.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/ScopedServices.h"
#include "tests/app_desktop/FarmRestart.h"
#include "tests/support/FakeSocialSdk.h"
#include "tests/support/LogCapture.h"

namespace {

// The preferences outlive a single run, which is what lets a test start the farm twice. A
// reference returned by Start ends with the next Start, because the old desktop layer is destroyed
// there.
class DesktopGameTest : public tests::FarmRestart {
protected:
    // A run of the farm with its desktop layer, as the application wires it.
    app::DesktopGame& Start() {
        // The desktop layer of the last run goes before its engine does.
        _desktop.reset();
        engine::Engine& engine = Launch();
        _engine = &engine;
        // The stop flag is shared with the test, which sees the menu's Quit through it. The
        // callback is how the desktop layer gets a fresh scene when the farm is reset.
        _desktop = std::make_unique<app::DesktopGame>(engine, prefs, nullptr, nullptr, stop,
                                                      [this] { return LoadScene(); });
        _desktop->SceneLoaded();
        Frames(2);
        return *_desktop;
    }
    // The desktop layer gets its turn after each engine frame, so it works on the outcome of that
    // frame. Stepping the engine alone would leave notices and panels behind.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            _engine->Frame(Dt);
            _desktop->AfterFrame();
        }
    }
    void Press(const std::string& button) {
        // A press is only queued here and takes effect in the frame that follows. The button is
        // named by its path in the scene.
        engine::InputSystem::Of(*_engine).QueueButtonPress(button);
        Frames(1);
    }
    static bool UpgradePanelShown() {
        return UIController::instance->PanelDevelopment->GetGameObject().ActiveInHierarchy();
    }
    void TearDown() override {
        // The desktop layer holds a reference to the engine, so it has to go first.
        _desktop.reset();
        Quit();
    }

    std::atomic<bool> stop{false};
    engine::Engine* _engine = nullptr;
    std::unique_ptr<app::DesktopGame> _desktop;
};

TEST_F(DesktopGameTest, EscapeClosesTheUpgradePanelFirstAndTheMenuStopsOnlyTheGamesTime) {
    app::DesktopGame& desktop = Start();
    UIController::instance->OpenUpgradePanel();
    // One press does one thing: with the panel open, escape closes it and leaves the menu shut.
    // Only the next press opens the menu.
    desktop.Key("escape");
    EXPECT_FALSE(UpgradePanelShown());
    EXPECT_FALSE(desktop.MenuOpen());

    desktop.Key("escape");
    ASSERT_TRUE(desktop.MenuOpen());
    const double game = _engine->GetTime().GameTime();
    const double real = _engine->GetTime().RealTime();
    Frames(30);
    // Exact equality is meant: a stopped game adds nothing to its time. Real time goes on, 30
    // frames of 1/60 s making the 0.5 s checked next.
    EXPECT_EQ(_engine->GetTime().GameTime(), game);
    EXPECT_NEAR(_engine->GetTime().RealTime(), real + 0.5, 1e-3);

    // The corner button opens it as well; Resume gives the game its time back.
    Press("Menu/Panel/Resume");
    EXPECT_FALSE(desktop.MenuOpen());
    EXPECT_EQ(_engine->GetTime().TimeScale(), 1.0f);
    Press("MenuCorner/Open");
    EXPECT_TRUE(desktop.MenuOpen());
    desktop.Key("escape");
    EXPECT_FALSE(desktop.MenuOpen());
    Frames(1);
    EXPECT_GT(_engine->GetTime().GameTime(), game);

    // The menu is closed at this point, yet the press is queued by path all the same. It must have
    // no effect until escape has opened the menu again.
    Press("Menu/Panel/Quit");
    EXPECT_FALSE(stop) << "a hidden menu takes no press";
    desktop.Key("escape");
    Press("Menu/Panel/Quit");
    EXPECT_TRUE(stop);
}

// The menu and the social SDK's screens each hold game time still for a reason of their
// own: in either order of covering and uncovering, the game runs again only once neither
// holds it, and never stays frozen once both are gone.
TEST_F(DesktopGameTest, TheMenuAndTheSocialScreensEachHoldTheGameUntilBothAreGone) {
    tests::FakeSocialSdk sdk;
    platform::Services services = platform::Platform::Current();
    services.socialSdk = &sdk;
    const platform::ScopedServices withSdk(services);
    KestrelFacebook::KesFacebookController::Register();
    app::DesktopGame& desktop = Start();
    sdk.Pump();
    const auto runs = [this] {
        const double before = _engine->GetTime().GameTime();
        Frames(1);
        return _engine->GetTime().GameTime() > before;
    };
    struct Step {
        const char* what;
        bool stillRuns;
    };
    const std::vector<std::vector<Step>> orders = {
        {{"menu", false}, {"cover", false}, {"menu", false}, {"show", true}},
        {{"menu", false}, {"cover", false}, {"show", false}, {"menu", true}},
        {{"cover", false}, {"menu", false}, {"show", false}, {"menu", true}},
        {{"cover", false}, {"menu", false}, {"menu", false}, {"show", true}},
    };
    for (const auto& order : orders) {
        for (const Step& step : order) {
            const std::string what = step.what;
            if (what == "menu") {
                desktop.Key("escape");
            } else if (what == "cover") {
                sdk.HideGame();
            } else {
                sdk.ShowGame();
            }
            EXPECT_EQ(runs(), step.stillRuns)
                << what << " (menu open: " << desktop.MenuOpen() << ")";
        }
        EXPECT_FALSE(desktop.MenuOpen());
        EXPECT_EQ(_engine->GetTime().TimeScale(), 1.0f);
    }
}

// The panel closes only by its exit button (or Escape and the gamepad's B, which act as
// that button); walking away, even far, and touching the house again leave it open.
TEST_F(DesktopGameTest, TheUpgradePanelClosesOnlyByItsExitButton) {
    app::DesktopGame& desktop = Start();
    engine::Transform& farmer = PlayerController::instance->GetTransform();
    const glm::vec3 start = farmer.Position();
    UIController::instance->OpenUpgradePanel();
    Frames(2);
    for (const glm::vec3 step : {glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(40.0f, 0.0f, 40.0f),
                                 glm::vec3(-60.0f, 0.0f, 10.0f)}) {
        farmer.SetPosition(start + step);
        Frames(30);
        EXPECT_TRUE(UpgradePanelShown()) << "walked to " << step.x << ", " << step.z;
    }
    UIController::instance->OpenUpgradePanel();
    Frames(1);
    EXPECT_TRUE(UpgradePanelShown());
    Press("HUD/Upgrades/ExitButton");
    EXPECT_FALSE(UpgradePanelShown());
    EXPECT_FALSE(desktop.MenuOpen());
}

TEST_F(DesktopGameTest, SettingsChangedInTheMenuAreThereAtTheNextStart) {
    app::DesktopGame& first = Start();
    first.Key("escape");
    for (const char* button :
         {"Menu/Panel/SoundDown", "Menu/Panel/SoundDown", "Menu/Panel/MusicUp",
          "Menu/Panel/QualityDown", "Menu/Panel/QualityDown", "Menu/Panel/ColourMarks"})
        Press(button);
    first.Key("f11");
    const app::DesktopSettings expected = first.Settings();
    EXPECT_EQ(expected.soundVolume, 6);
    EXPECT_EQ(expected.musicVolume, 6);
    // From Automatic the steps start at the level in use, the highest without a window.
    EXPECT_EQ(expected.quality, 8);
    EXPECT_FALSE(expected.colourMarks);
    EXPECT_TRUE(expected.fullScreen);

    const app::DesktopGame& second = Start();
    EXPECT_EQ(second.Settings().soundVolume, 6);
    EXPECT_EQ(second.Settings().musicVolume, 6);
    EXPECT_EQ(second.Settings().quality, 8);
    EXPECT_FALSE(second.Settings().colourMarks);
    EXPECT_TRUE(second.Settings().fullScreen);
    EXPECT_FALSE(second.MenuOpen());
}

TEST_F(DesktopGameTest, APlayerReadsWhyACatchIsRefusedAndWhatWaitsInTheBarn) {
    prefs.SetInt("desktopBarnBlue", 2);
    app::DesktopGame& desktop = Start();
    nlohmann::json state;
    auto notice = [&] {
        desktop.Contribute(state);
        return state["desktop"]["notice"].get<std::string>();
    };
    PlayerController& farmer = *PlayerController::instance;
    for (int i = 0; i < 5; ++i)
        farmer.SlimeInterection(0, nullptr);
    Frames(1);
    // A sixth cyan slime touched: the farmer refuses it, the player is told why.
    engine::GameObject* wild = _engine->FindByPath("Start/CyanSlime1");
    ASSERT_NE(wild, nullptr);
    auto* collider = wild->GetComponent<engine::Collider>();
    ASSERT_NE(collider, nullptr);
    for (const auto& component : farmer.GetGameObject().Components())
        component->OnTriggerEnter(*collider);
    Frames(1);
    EXPECT_EQ(notice(), "The gun is full: it holds 5 cyan slimes. Take them to the barn.");
    EXPECT_EQ(farmer.CollectedSlimes[0], 5);
    EXPECT_EQ(_engine->FindByPath("Guidance/Capacity/cyan")->GetComponent<engine::Label>()->Text(),
              "/ 5  full");

    // An upgrade pressed without the coins does nothing and shows nothing; its button
    // stays greyed, as it was before the press.
    Frames(static_cast<int>(app::Guidance::NoticeSeconds * 60) + 2);
    ASSERT_EQ(notice(), "");
    UIController::instance->OpenUpgradePanel();
    Frames(1);
    Press("HUD/Upgrades/CapacityButton");
    Frames(2);
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(farmer.capaticyLevel, 0);
    EXPECT_EQ(farmer.coinAmount, 0);
    const glm::vec4 grey = UIController::instance->buttonCapacityDev->GetGameObject()
                               .GetComponent<engine::Image>()
                               ->Color();
    EXPECT_NEAR(grey.r, grey.g, 1e-6f);
    EXPECT_NEAR(grey.g, grey.b, 1e-6f);
    EXPECT_EQ(state["desktop"]["barnCounts"], "In the barn: Blue 2/5");

    // The notice goes after a few seconds of real time.
    Frames(static_cast<int>(app::Guidance::NoticeSeconds * 60) + 2);
    EXPECT_EQ(notice(), "");
}

TEST_F(DesktopGameTest, AMountainLeftTooSoonSaysWhyItDidNotMeltAndItsRingFillsMeanwhile) {
    app::DesktopGame& desktop = Start();
    engine::Transform& farmer = PlayerController::instance->GetTransform();
    engine::GameObject* mountain = _engine->FindByPath("Start/CyanMountain");
    ASSERT_NE(mountain, nullptr);
    const glm::vec3 away = farmer.Position();
    farmer.SetPosition(mountain->GetTransform().Position());
    Frames(90);  // 1.5 s of the 3 s a cyan mountain needs
    const auto* ring = mountain->GetComponent<engine::ProgressRing>();
    ASSERT_NE(ring, nullptr);
    // 1.5 s of 3 s is one half. The tolerance of 0.05 is 0.15 s, or nine frames, which leaves room
    // for the frames until the contact is noticed.
    EXPECT_NEAR(ring->Progress(), 0.5f, 0.05f);

    // Leaving early loses the progress: the ring goes back to zero instead of keeping its half.
    farmer.SetPosition(away);
    Frames(3);
    nlohmann::json state;
    desktop.Contribute(state);
    EXPECT_EQ(state["desktop"]["notice"],
              "A mountain melts only while the farmer stands in it until the ring is full.");
    EXPECT_EQ(ring->Progress(), 0.0f);
}

TEST(DesktopSettingsTest, DamagedStoredSettingsGiveTheDefaultsWithAWarning) {
    const app::DesktopSettings defaults;
    struct Case {
        const char* key;
        int value;
    };
    // One damaged value per case, each outside what its setting accepts; full screen, for example,
    // is stored as 0 or 1, so 2 is refused.
    const Case cases[] = {{app::DesktopSettings::SoundVolumeKey, 11},
                          {app::DesktopSettings::MusicVolumeKey, -1},
                          {app::DesktopSettings::QualityKey, 42},
                          {app::DesktopSettings::FullScreenKey, 2},
                          {app::DesktopSettings::WindowWidthKey, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        tests::MemoryPreferences prefs;
        prefs.SetInt(c.key, c.value);
        // A usable height is stored every time. The width must read 0 both when it is missing and
        // when it is refused as 10, so a height alone does not bring a window size back.
        prefs.SetInt(app::DesktopSettings::WindowHeightKey, 600);
        tests::LogCapture log;
        const app::DesktopSettings s = app::DesktopSettings::Load(prefs);
        EXPECT_EQ(s.soundVolume, defaults.soundVolume);
        EXPECT_EQ(s.musicVolume, defaults.musicVolume);
        EXPECT_EQ(s.quality, defaults.quality);
        EXPECT_EQ(s.fullScreen, defaults.fullScreen);
        EXPECT_EQ(s.windowWidth, 0);
        EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, c.key));
    }
}

TEST_F(DesktopGameTest, AResetFarmStartsWithTheTutorialAndKeepsTheInstallAndItsReports) {
    // A farm well under way, on an install with its identity and a queued report.
    prefs.SetInt("coinAmount", 480);
    // Marks the tutorial as already seen, which is why the first run below has no way pointer.
    prefs.SetInt("firstTime", 1);
    prefs.SetInt("capacityLevel", 3);
    prefs.SetInt("H0V4", 1);
    prefs.SetInt("desktopCarriedCyan", 4);
    prefs.SetString("gmDeviceId", "device-1");
    prefs.SetString("gmSentImpressionData", R"({"m_keys":["p1"],"m_values":["x"]})");
    prefs.SetInt("desktopSoundVolume", 3);
    app::DesktopGame& desktop = Start();
    EXPECT_EQ(PlayerController::instance->coinAmount, 480);
    EXPECT_EQ(WayPointer::instance.Get(), nullptr) << "a later run has no tutorial";

    desktop.Key("escape");
    Press("Menu/Panel/Reset");
    EXPECT_TRUE(desktop.MenuOpen()) << "the reset asks first";
    // Refusing the question leaves the stored farm as it was, which the next line proves with the
    // coins.
    Press("Menu/Confirm/No");
    EXPECT_EQ(prefs.GetInt("coinAmount", 0), 480);
    Press("Menu/Panel/Reset");
    Press("Menu/Confirm/Yes");
    // Gives the reset time to clear the progress, load the scene again and start the tutorial, all
    // within the same engine.
    Frames(3);

    EXPECT_FALSE(desktop.MenuOpen());
    EXPECT_EQ(_engine->GetTime().TimeScale(), 1.0f);
    // The singleton must now belong to the new scene. The assertion stops the test before a null
    // one is used below.
    ASSERT_NE(PlayerController::instance.Get(), nullptr);
    EXPECT_EQ(PlayerController::instance->coinAmount, 0);
    EXPECT_EQ(PlayerController::instance->capaticyLevel, 0);
    EXPECT_EQ(PlayerController::instance->CollectedSlimes, (std::vector<std::int32_t>{0, 0, 0, 0}));
    ASSERT_NE(WayPointer::instance.Get(), nullptr);
    EXPECT_TRUE(WayPointer::instance->isStart);
    EXPECT_TRUE(UIController::instance->PanelTutorial->GetGameObject().ActiveInHierarchy());
    // The fallback of -1 tells a missing key from a stored one. The reset alone does not explain
    // the 1: the new tutorial wrote it.
    EXPECT_EQ(prefs.GetInt("firstTime", -1), 1) << "the new tutorial has started";
    EXPECT_FALSE(prefs.HasKey("H0V4"));
    // What belongs to the install survives the reset: its identity, the queued report letter for
    // letter, and the desktop's own settings.
    EXPECT_EQ(prefs.GetString("gmDeviceId"), "device-1");
    EXPECT_EQ(prefs.GetString("gmSentImpressionData"), R"({"m_keys":["p1"],"m_values":["x"]})");
    EXPECT_EQ(prefs.GetInt("desktopSoundVolume", 0), 3);
    // The menu works in the new scene as in the old.
    desktop.Key("escape");
    EXPECT_TRUE(desktop.MenuOpen());
}

}  // namespace
