/*
 * Runs the desktop game on the farm's scene with a sound player that only records, and checks
 * which sounds catches, a refusal, the vacuum and the menu lead to. Frames gives the engine its
 * frame first and then the desktop game its turn, so what happened in a frame has been passed to
 * the recorder when Frames returns. A separate test needs no scene and checks how distance and
 * direction turn into volume and side.
 */
#include "app/desktop/FarmSounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "app/desktop/DesktopGame.h"
#include "engine/core/Engine.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "game/PlayerController.h"
#include "platform/ISoundPlayer.h"
#include "tests/app_desktop/FarmRestart.h"

namespace {

// Keeps what the game asked to hear.
class RecordingSoundPlayer final : public platform::ISoundPlayer {
public:
    void Play(std::string_view sound, float, float) override { played.emplace_back(sound); }
    void SetLoop(std::string_view sound, bool playing, float volume, float) override {
        // A loop at volume 0 is recorded as not playing, because nobody would hear it.
        loops[std::string(sound)] = playing && volume > 0.0f;
    }
    void SetEffectsVolume(float volume) override { effects = volume; }
    void SetMusicVolume(float volume) override { music = volume; }

    std::vector<std::string> played;
    std::map<std::string, bool> loops;
    // Both volumes start at -1, which no real setting uses, so a test can tell a volume that was
    // set from one that never arrived.
    float effects = -1.0f;
    float music = -1.0f;
};

class FarmSoundsTest : public tests::FarmRestart {
protected:
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine->Frame(Dt);
            desktop->AfterFrame();
        }
    }
    // The desktop game was built on a reference to the engine, so it has to go before Quit
    // destroys the engine.
    void TearDown() override {
        desktop.reset();
        Quit();
    }
    int Count(const std::string& sound) const {
        return static_cast<int>(std::count(sound_.played.begin(), sound_.played.end(), sound));
    }

    // The recorder and the stop flag stand before desktop, which is given both: members are
    // destroyed in reverse order, so they outlive it.
    RecordingSoundPlayer sound_;
    std::atomic<bool> stop{false};
    engine::Engine* engine = nullptr;
    std::unique_ptr<app::DesktopGame> desktop;
};

TEST_F(FarmSoundsTest, CatchesRefusalsAndTheVacuumAreHeardAndTheMenuStopsWhatLasts) {
    engine = &Launch();
    desktop = std::make_unique<app::DesktopGame>(*engine, prefs, nullptr, &sound_, stop,
                                                 [] { return false; });
    desktop->SceneLoaded();
    Frames(2);
    EXPECT_FLOAT_EQ(sound_.effects, 0.8f);
    EXPECT_FLOAT_EQ(sound_.music, 0.5f);

    PlayerController& farmer = *PlayerController::instance;
    // All five catches fall before a single frame, so five pops show that a sound belongs to a
    // catch and not to a frame.
    for (int i = 0; i < 5; ++i)
        farmer.SlimeInterection(0, nullptr);
    Frames(1);
    EXPECT_EQ(Count("pop"), 5);

    // The sixth cyan slime touched: the gun is full, a thud, and the vacuum runs anyway.
    engine::Collider* wild =
        engine->FindByPath("Start/CyanSlime1")->GetComponent<engine::Collider>();
    // The trigger hook is called directly on the farmer's components, so the touch doesn't depend
    // on moving two bodies together.
    for (const auto& component : farmer.GetGameObject().Components())
        component->OnTriggerEnter(*wild);
    Frames(1);
    EXPECT_EQ(Count("thud"), 1);
    // Count covers the whole run, so a total that is still 5 means the refused slime made no pop.
    EXPECT_EQ(Count("pop"), 5);
    EXPECT_TRUE(sound_.loops["vacuum"]);

    // Paused in the menu, nothing that lasts goes on; the menu's buttons click.
    desktop->Key("escape");
    Frames(1);
    EXPECT_FALSE(sound_.loops["vacuum"]);
    desktop->Key("escape");
    Frames(1);
    EXPECT_TRUE(sound_.loops["vacuum"]);
    Frames(100);
    EXPECT_FALSE(sound_.loops["vacuum"]) << "the vacuum stops 1.5 s after the touch";
}

TEST(FarmSoundsPlaceTest, AFarSoundIsQuieterAndComesFromItsSide) {
    const glm::vec3 farmer(0.0f);
    struct Case {
        glm::vec3 at;
        float volume;
        float side;
    };
    // Volume is 12 / distance, at most 1: 6 away stays at 1, 24 away gives 0.5. Side is x / 30,
    // held within -1 and 1: 6 gives 0.2, 90 gives 1. Distance along z lowers the volume but moves
    // nothing sideways.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 1.0f, 0.0f},           {{6.0f, 0.0f, 0.0f}, 1.0f, 0.2f},
        {{-24.0f, 0.0f, 0.0f}, 0.5f, -0.8f},        {{0.0f, 0.0f, 48.0f}, 0.25f, 0.0f},
        {{90.0f, 0.0f, 0.0f}, 12.0f / 90.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x + c.at.z);
        EXPECT_NEAR(app::FarmSounds::VolumeAt(farmer, c.at), c.volume, 1e-5f);
        EXPECT_NEAR(app::FarmSounds::SideOf(farmer, c.at), c.side, 1e-5f);
    }
}

}  // namespace
