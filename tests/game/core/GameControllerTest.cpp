/*
 * Checks how a registry becomes the shared GameController instance, when it announces the play and
 * what it reports about its tags. Creation claims the instance if no other registry is alive,
 * loads the store and checks the tags, while later frames make the announcement and link the other
 * controllers. Whatever a test wants loaded or checked must therefore be in place before the
 * registry is created or activated.
 */
#include <gtest/gtest.h>

#include "tests/game/core/GameFixture.h"

namespace {

class GameControllerTest : public gametest::GameFixture {};

TEST_F(GameControllerTest, TheFirstRegistryStaysTheInstanceAndLoadsTheStoreAtCreation) {
    prefs.store.SetInt("coinAmount", 7);
    GameController& first = Registry();
    EXPECT_EQ(GameController::instance.Get(), &first);
    EXPECT_EQ(first.data.CoinAmount(), 7) << "loaded before any first frame";

    GameController& second = Registry();
    EXPECT_EQ(GameController::instance.Get(), &first);
    EXPECT_EQ(second.data.CoinAmount(), 7);

    // A destroyed registry counts as none: the next one created takes its place.
    engine.Destroy(first.GetGameObject());
    engine.Destroy(second.GetGameObject());
    // Destroy marks the objects, and this frame carries the destruction out before the instance is
    // read.
    Frames(1);
    EXPECT_EQ(GameController::instance.Get(), nullptr);
    GameController& third = Registry();
    EXPECT_EQ(GameController::instance.Get(), &third);
}

TEST_F(GameControllerTest, TheFirstFrameAnnouncesThePlayOnceAndTakesTheOtherSingletons) {
    int announcements = 0;
    GameController::OnStartOfPlay = [&] { ++announcements; };
    Floor();
    // The registry is created before the HUD, the farmer, the camera and the arrow, so their links
    // have to be made after its creation.
    GameController& registry = Registry();
    UIController& ui = Hud();
    PlayerController& farmer = Farmer();
    CameraController& camera = engine.CreateObject("Camera").AddComponent<CameraController>();
    WayPointer& pointer = engine.CreateObject("Arrow").AddComponent<WayPointer>();
    EXPECT_EQ(announcements, 0);

    Frames(3);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(registry.Player.Get(), &farmer);
    EXPECT_EQ(registry.UI.Get(), &ui);
    EXPECT_EQ(registry.Camera.Get(), &camera);
    EXPECT_EQ(registry.WP.Get(), &pointer);
}

TEST_F(GameControllerTest, ReportsTagsThatWouldConfuseTheComponents) {
    {
        GameController& first = Registry();
        EXPECT_FALSE(log.Contains(platform::LogChannel::Error, "GameController"))
            << "the defaults are distinct and the fixed tags read as they must";
        // Gone, so the next registry is the scene's one and checks its tags.
        engine.Destroy(first.GetGameObject());
        // Carries out the pending destruction without running a frame. The reference first is dead
        // from here on, and its block ends with it.
        ASSERT_TRUE(engine.ProcessDestruction());
    }
    engine::GameObject& o = engine.CreateObject("Bad registry");
    // The tags are scene data, set before the creation step as a scene file does.
    o.SetActive(false);
    GameController& bad = o.AddComponent<GameController>();
    bad.TagUpgrade = bad.TagBarn;
    bad.TagSlime = "WildSlime";
    // Activation runs the delayed creation step, so both messages are in the log although no frame
    // has run.
    o.SetActive(true);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "TagUpgrade and TagBarn"));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "\"WildSlime\" must read \"Slime\""));
}

}  // namespace
