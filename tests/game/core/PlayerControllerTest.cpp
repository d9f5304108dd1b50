/*
 * Plays through the farmer's rules: catching slimes, emptying them at the barn, flames at
 * mountains, buying upgrades and walking. Scene builds the level and runs its first frame, in
 * which the farmer takes over the values the registry loaded. Tests therefore seed the store
 * before Scene and change the farmer's fields after it. Contacts come either from real trigger
 * volumes followed by Step or, where only the counting matters, from direct SlimeInterection calls
 * without a slime. Tests that loop over cases build a new scene each time and destroy its objects
 * at the end, while the store carries over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "tests/game/core/GameFixture.h"

namespace {

class PlayerControllerTest : public gametest::GameFixture {
protected:
    // A scene with the registry, the HUD, the floor and the farmer at the origin, after its
    // first frame.
    PlayerController& Scene() {
        // The registry precedes the farmer and both precede the frame, because the farmer's first
        // frame copies its progress from the registry's data. Calling Scene again requires the
        // earlier objects to be gone; otherwise the old registry would remain the instance.
        Floor();
        Registry();
        ui = &Hud();
        PlayerController& farmer = Farmer();
        Frames(1);
        return farmer;
    }

    // Runs until the next physics step has delivered its contacts.
    void Step() { Frames(2); }

    // The animator's flag serves as the sign that the flame is on, so these tests need no
    // rendering or particles.
    bool Flame(const PlayerController& farmer) const {
        return farmer.anim->GetBool(farmer.animBoolFlameThrower);
    }

    // Set by Scene and replaced on each call, so it refers to the HUD of the latest scene.
    UIController* ui = nullptr;
};

// All the seeded values differ from the first-run defaults, for example a speed of 18 against 16
// and a capacity of 7 against 5, so a field that was not taken over would show its default.
TEST_F(PlayerControllerTest, TheFirstFrameTakesTheSavedProgress) {
    prefs.store.SetFloat("playerSpeed", 18.0f);
    prefs.store.SetInt("playerUpgradeCost", 60);
    prefs.store.SetInt("coinAmount", 33);
    prefs.store.SetFloat("gunPower", 2.8f);
    prefs.store.SetInt("gunUpgradeCost", 50);
    prefs.store.SetInt("maxCapacity", 7);
    prefs.store.SetInt("capacityUpgradeCost", 30);
    prefs.store.SetInt("gunLevel", 1);
    prefs.store.SetInt("playerLevel", 2);
    prefs.store.SetInt("capacityLevel", 3);
    prefs.store.SetInt("firstTime", 1);
    PlayerController& farmer = Scene();

    EXPECT_FLOAT_EQ(farmer.speed, 18.0f);
    // The speed must also reach the navigation agent, which does the moving; the farmer's own
    // field would not be enough.
    EXPECT_FLOAT_EQ(farmer.myAgent->Speed(), 18.0f);
    EXPECT_EQ(farmer.playerUpgradeCost, 60);
    EXPECT_EQ(farmer.coinAmount, 33);
    EXPECT_FLOAT_EQ(farmer.gunPower, 2.8f);
    EXPECT_EQ(farmer.gunUpgradeCost, 50);
    EXPECT_EQ(farmer.maxSlimeCount, 7);
    EXPECT_EQ(farmer.maxCapacityCost, 30);
    EXPECT_EQ(farmer.gunLevel, 1);
    EXPECT_EQ(farmer.playerLevel, 2);
    EXPECT_EQ(farmer.capaticyLevel, 3);
    EXPECT_FALSE(farmer.isTutorialActive) << "not a first run";
    EXPECT_TRUE(farmer.anim->GetBool(farmer.animBoolStanding));
    EXPECT_EQ(farmer.TagRedMountain, GameController::instance->TagRedMountain);
    EXPECT_FALSE(farmer.slimeVacuum->GetComponent<engine::ParticleSystem>()->IsPlaying());
}

TEST_F(PlayerControllerTest, TheCarryingLimitHoldsPerColour) {
    PlayerController& farmer = Scene();
    EXPECT_TRUE(farmer.isTutorialActive);
    // The cyan slimes stand 0.2 apart from x = 0 to x = 1, close enough for all six to touch the
    // farmer within one step.
    std::vector<SlimeController*> cyan;
    for (int i = 0; i < 6; ++i)
        cyan.push_back(&WildSlime(0, {0.2f * static_cast<float>(i), 0.0f, 0.0f}));
    SlimeController& blue = WildSlime(1, {0.0f, 0.0f, 0.3f});
    Step();

    // With the default limit of 5 the sixth cyan slime is turned away, yet the blue one is still
    // taken. The farmer then carries six in total, which shows that the limit counts each colour
    // separately.
    EXPECT_EQ(farmer.CollectedSlimes, (std::vector<std::int32_t>{5, 1, 0, 0}));
    EXPECT_EQ(farmer.cyanSlimeCounter, 5);
    EXPECT_EQ(farmer.blueSlimeCounter, 1);
    EXPECT_EQ(ui->textCyanSlime->Text(), "5");
    EXPECT_EQ(ui->textBlueSlime->Text(), "1");

    // A caught slime is counted at once but needs some time to be put away, so 60 frames pass
    // before tags and activity are checked.
    Run(1.0f);
    // The five caught ones are put away; the sixth was refused and is still wild.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cyan[i]->GetGameObject().Tag(), "CollectedSlime") << i;
        EXPECT_FALSE(cyan[i]->GetGameObject().ActiveSelf()) << i;
    }
    EXPECT_EQ(cyan[5]->GetGameObject().Tag(), "Slime");
    EXPECT_TRUE(cyan[5]->GetGameObject().ActiveSelf());
    EXPECT_EQ(blue.GetGameObject().Tag(), "CollectedSlime");
}

TEST_F(PlayerControllerTest, TheVacuumPlaysForEveryTouchEvenARefusedOne) {
    PlayerController& farmer = Scene();
    // Set after Scene, because the first frame would overwrite it with the saved capacity. At 0
    // the farmer refuses its very first slime.
    farmer.maxSlimeCount = 0;
    engine::ParticleSystem& vacuum = *farmer.slimeVacuum->GetComponent<engine::ParticleSystem>();
    SlimeController& slime = WildSlime(2, {0.0f, 0.0f, 0.0f});
    Step();
    EXPECT_EQ(farmer.CollectedSlimes[2], 0);
    EXPECT_TRUE(vacuum.IsPlaying());
    // The two runs bracket the stop at 1.5 s. Step and this run make 86 frames, about 1.43 s, and
    // the next 12 frames bring the total to about 1.63 s.
    Run(1.4f);
    EXPECT_TRUE(vacuum.IsPlaying());
    Run(0.2f);
    EXPECT_FALSE(vacuum.IsPlaying()) << "emission stops 1.5 s after the touch";
    EXPECT_EQ(slime.GetGameObject().Tag(), "Slime");
}

TEST_F(PlayerControllerTest, TheFifthSlimeOfOneColourEndsTheFirstTutorialStep) {
    PlayerController& farmer = Scene();
    WayPointer& pointer = engine.CreateObject("Arrow").AddComponent<WayPointer>();
    // The arrow is created after the scene's first frame, so it needs a frame of its own before
    // isStart is set.
    Frames(1);
    ASSERT_TRUE(pointer.isStart);

    // Four of each of three colours are not five of one.
    for (int colour = 0; colour < 3; ++colour) {
        // Calling the handler directly with no slime object counts a catch without needing a
        // contact. Twelve slimes are carried after the loop, more than five in total but only four
        // of any colour.
        for (int i = 0; i < 4; ++i)
            farmer.SlimeInterection(colour, nullptr);
    }
    EXPECT_TRUE(farmer.isTutorialActive);
    EXPECT_TRUE(pointer.isStart);

    // The counts become 4, 5, 4 and 0. This catch is still allowed because four is below the limit
    // of five.
    farmer.SlimeInterection(1, nullptr);
    EXPECT_FALSE(farmer.isTutorialActive);
    EXPECT_FALSE(pointer.isStart);
    EXPECT_TRUE(pointer.isMountainDone);
}

// The carried list has four entries, so 4 is the first index past its end and -1 the first below
// its start. Both must be turned away before the list is accessed.
TEST_F(PlayerControllerTest, AColourIndexOutsideTheCarriedListIsRefused) {
    PlayerController& farmer = Scene();
    farmer.SlimeInterection(4, nullptr);
    farmer.SlimeInterection(-1, nullptr);
    EXPECT_EQ(farmer.CollectedSlimes, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "colour index 4"));
}

TEST_F(PlayerControllerTest, TheBarnReleasesEveryCarriedSlimeAsANewNamedAndTaggedSlime) {
    PlayerController& farmer = Scene();
    // Two cyan and three red slimes are carried as bare counts, with no slime objects behind them,
    // so those found after the barn contact must be new copies of the templates.
    for (int i = 0; i < 2; ++i)
        farmer.SlimeInterection(0, nullptr);
    for (int i = 0; i < 3; ++i)
        farmer.SlimeInterection(3, nullptr);
    Volume("Barn", "Barn", {0.0f, 0.0f, 0.0f});
    Step();

    const auto cyan = Tagged("CyanSlime");
    const auto red = Tagged("RedSlime");
    ASSERT_EQ(cyan.size(), 2u);
    ASSERT_EQ(red.size(), 3u);
    for (engine::GameObject* slime : cyan) {
        EXPECT_EQ(slime->Name(), "Slime 0");
        EXPECT_EQ(slime->GetComponent<SlimeController>()->index, 0);
    }
    for (engine::GameObject* slime : red) {
        EXPECT_EQ(slime->Name(), "Slime 3");
        EXPECT_TRUE(slime->ActiveSelf());
        EXPECT_EQ(slime->GetComponent<SlimeController>()->barnLocation, dropPoint);
        // The position is compared exactly: the copies start on the drop point and have not moved
        // away by the end of the step.
        EXPECT_EQ(slime->GetTransform().Position(), dropPoint->GetTransform().Position());
    }
    EXPECT_TRUE(Tagged("Slime").empty()) << "released slimes cannot be caught again";
    EXPECT_EQ(farmer.CollectedSlimes, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(farmer.redSlimeCounter, 0);
    for (engine::Label* counter :
         {ui->textCyanSlime, ui->textBlueSlime, ui->textPurpleSlime, ui->textRedSlime})
        EXPECT_EQ(counter->Text(), "0");
}

TEST_F(PlayerControllerTest, TheBarnWithNothingCarriedCreatesNothingAndShowsZeros) {
    Scene();
    // Counted after the first frame, so the one extra object allowed below is the barn volume
    // itself.
    const std::size_t before = engine.AllObjects().size();
    Volume("Barn", "Barn", {0.0f, 0.0f, 0.0f});
    Step();
    EXPECT_EQ(engine.AllObjects().size(), before + 1);
    for (engine::Label* counter :
         {ui->textCyanSlime, ui->textBlueSlime, ui->textPurpleSlime, ui->textRedSlime})
        EXPECT_EQ(counter->Text(), "0");
}

TEST_F(PlayerControllerTest, AMissingTemplateIsReportedAndTheOthersAreStillReleased) {
    PlayerController& farmer = Scene();
    // Index 1 comes before the colour that can be released, so the test would fail if the release
    // loop stopped at the missing template.
    farmer.CloneTemplates[1] = nullptr;
    farmer.SlimeInterection(1, nullptr);
    farmer.SlimeInterection(2, nullptr);
    Volume("Barn", "Barn", {0.0f, 0.0f, 0.0f});
    Step();
    EXPECT_TRUE(Tagged("BlueSlime").empty());
    EXPECT_EQ(Tagged("PurpleSlime").size(), 1u);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "no template for colour index 1"));
}

// The default gun power of 3 s is the base, and the four mountains add 0, 5, 10 and 15 s. The
// timer thus starts at 3, 8, 13 or 18 s.
TEST_F(PlayerControllerTest, TheFlameLastsTheGunPowerPlusTheMountainsExtraSeconds) {
    struct Case {
        const char* tag;
        float seconds;
    };
    for (const Case c : {Case{"SlimeMountain", 3.0f}, Case{"BlueMountain", 8.0f},
                         Case{"PurpleMountain", 13.0f}, Case{"RedMountain", 18.0f}}) {
        SCOPED_TRACE(c.tag);
        PlayerController& farmer = Scene();
        Volume("Mountain", c.tag, {0.0f, 0.0f, 0.0f});
        Step();
        EXPECT_FLOAT_EQ(farmer.tempGunPower, c.seconds);
        EXPECT_TRUE(Flame(farmer));
        // The checks sit closely around the end of the flame. For 3 s, Step and this run make 176
        // frames, about 2.93 s, with the flame still on; nine more reach about 3.08 s, when it
        // must be off.
        Run(c.seconds - 0.1f);
        EXPECT_TRUE(Flame(farmer));
        Run(0.15f);
        EXPECT_FALSE(Flame(farmer));
        // The next round needs the old registry, HUD and farmer gone, so that its own registry can
        // become the instance. The frame after the loop completes the destruction.
        for (engine::GameObject* root : engine.Roots())
            engine.Destroy(*root);
        Frames(1);
    }
}

TEST_F(PlayerControllerTest, LeavingAMountainTurnsTheFlameOffAtOnce) {
    PlayerController& farmer = Scene();
    engine::GameObject& mountain = Volume("Mountain", "BlueMountain", {0.0f, 0.0f, 0.0f});
    Step();
    ASSERT_TRUE(Flame(farmer));
    // Moving the volume away ends the contact while most of the 8 s are left, so it is the exit
    // and not the timer that turns the flame off.
    mountain.GetTransform().SetPosition({10.0f, 0.0f, 10.0f});
    Step();
    EXPECT_FALSE(Flame(farmer));
}

TEST_F(PlayerControllerTest, FifteenGunUpgradesLeaveAFlameThatEndsAtTheNextFrame) {
    PlayerController& farmer = Scene();
    // The sixteen purchases cost 10, 50, 90 and so on up to 610, together 4960 coins, so money
    // never stops the loop.
    farmer.coinAmount = 100000;
    for (int i = 0; i < 16; ++i)
        farmer.UpgradeGun();
    // Sixteen steps of 0.2 take the power from 3.0 to about -0.2. This mountain adds no seconds,
    // so the flame's timer begins below zero and is over at the next frame.
    EXPECT_LT(farmer.gunPower, 0.0f) << "no lower bound";
    Volume("Mountain", "SlimeMountain", {0.0f, 0.0f, 0.0f});
    Step();
    Frames(1);
    EXPECT_FALSE(Flame(farmer));
}

// Buys each upgrade three times and follows the price, the level, the labels and the saved keys.
// Prices start at 10 and rise by a fixed step per purchase: 50 for speed, 40 for the gun and 20
// for capacity.
TEST_F(PlayerControllerTest, UpgradesCostWhatTheyShowAndGrowLinearly) {
    struct Case {
        const char* name;
        std::function<void(PlayerController&)> buy;
        std::function<int(const PlayerController&)> price;
        std::function<int(const PlayerController&)> level;
        std::vector<int> prices;
        std::vector<std::string> keys;
        // The labels are fetched through functions because each case builds a new HUD; a stored
        // pointer would refer to a destroyed one.
        std::function<engine::Label*(const UIController&)> priceLabel;
        std::function<engine::Label*(const UIController&)> levelLabel;
    };
    const std::vector<Case> cases = {
        {"speed",
         [](PlayerController& p) { p.UpgradePlayer(); },
         [](const PlayerController& p) { return p.playerUpgradeCost; },
         [](const PlayerController& p) { return p.playerLevel; },
         {10, 60, 110, 160},
         {"int coinAmount=", "int playerUpgradeCost=", "float playerSpeed", "int playerLevel="},
         [](const UIController& u) { return u.textUpgradePlayerCost; },
         [](const UIController& u) { return u.textPlayerLevel; }},
        {"gun",
         [](PlayerController& p) { p.UpgradeGun(); },
         [](const PlayerController& p) { return p.gunUpgradeCost; },
         [](const PlayerController& p) { return p.gunLevel; },
         {10, 50, 90, 130},
         {"int coinAmount=", "int gunUpgradeCost=", "float gunPower", "int gunLevel="},
         [](const UIController& u) { return u.textUpgradeGunCost; },
         [](const UIController& u) { return u.textGunLevel; }},
        {"capacity",
         [](PlayerController& p) { p.UpgradeCapacity(); },
         [](const PlayerController& p) { return p.maxCapacityCost; },
         [](const PlayerController& p) { return p.capaticyLevel; },
         {10, 30, 50, 70},
         {"int coinAmount=", "int capacityUpgradeCost=", "int maxCapacity=", "int capacityLevel="},
         [](const UIController& u) { return u.textUpgradeCapacity; },
         [](const UIController& u) { return u.textCapacityLevel; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerController& farmer = Scene();
        // The starting values are read from the farmer because the store keeps what earlier cases
        // bought. By the gun case, for instance, the saved speed is already 17.5.
        const float speed = farmer.speed;
        const float gunPower = farmer.gunPower;
        const int capacity = farmer.maxSlimeCount;
        // The loop stops one short of the list's end, since the last price serves only as the
        // expected result of the third purchase.
        for (std::size_t n = 0; n + 1 < c.prices.size(); ++n) {
            ASSERT_EQ(c.price(farmer), c.prices[n]);
            // One coin short: nothing happens and nothing is written or shown.
            farmer.coinAmount = c.prices[n] - 1;
            // Cleared once per round, ahead of the refused attempt. That attempt must add nothing,
            // so the entries examined further down belong to the successful purchase alone.
            prefs.journal.clear();
            const std::string shownPrice = c.priceLabel(*ui)->Text();
            c.buy(farmer);
            EXPECT_EQ(farmer.coinAmount, c.prices[n] - 1);
            EXPECT_EQ(c.price(farmer), c.prices[n]);
            EXPECT_TRUE(prefs.journal.empty());
            EXPECT_EQ(c.priceLabel(*ui)->Text(), shownPrice);

            // Exactly the price: bought, leaving nothing.
            farmer.coinAmount = c.prices[n];
            c.buy(farmer);
            EXPECT_EQ(farmer.coinAmount, 0);
            EXPECT_EQ(c.price(farmer), c.prices[n + 1]);
            EXPECT_EQ(c.level(farmer), static_cast<int>(n) + 1);
            EXPECT_EQ(ui->textCoinAmount->Text(), "0");
            EXPECT_EQ(c.priceLabel(*ui)->Text(), std::to_string(c.prices[n + 1]));
            EXPECT_EQ(c.levelLabel(*ui)->Text(), std::to_string(n + 1));
            // Each key is written in order and saved at once.
            ASSERT_EQ(prefs.journal.size(), 8u);
            for (std::size_t k = 0; k < 4; ++k) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. It checks which key was written and leaves the number open. The
                // size check above keeps the highest index, 7, within the journal.
                EXPECT_EQ(prefs.journal[2 * k].rfind(c.keys[k], 0), 0u) << prefs.journal[2 * k];
                EXPECT_EQ(prefs.journal[2 * k + 1], "save");
            }
        }
        EXPECT_EQ(prefs.store.GetInt("coinAmount", -1), 0);
        // Four listed prices mean three purchases, so speed goes from 16 to 17.5, gun power from
        // 3.0 to 2.4 and capacity from 5 to 8.
        const float bought = static_cast<float>(c.prices.size() - 1);
        if (std::string(c.name) == "speed") {
            EXPECT_FLOAT_EQ(farmer.speed, speed + 0.5f * bought);
            EXPECT_FLOAT_EQ(farmer.myAgent->Speed(), farmer.speed);
            EXPECT_FLOAT_EQ(prefs.store.GetFloat("playerSpeed"), farmer.speed);
        } else if (std::string(c.name) == "gun") {
            // Taking away 0.2 three times rounds differently from taking away 0.6 once, so a small
            // tolerance is allowed. Steps of 0.5 are exact in binary and need none.
            EXPECT_NEAR(farmer.gunPower, gunPower - 0.2f * bought, 1e-5f);
            EXPECT_FLOAT_EQ(prefs.store.GetFloat("gunPower"), farmer.gunPower);
        } else {
            EXPECT_EQ(farmer.maxSlimeCount, capacity + 3);
            EXPECT_EQ(prefs.store.GetInt("maxCapacity"), capacity + 3);
        }
        for (engine::GameObject* root : engine.Roots())
            engine.Destroy(*root);
        Frames(1);
    }
}

TEST_F(PlayerControllerTest, UpgradesHoldAtTheLimitsAndAStoredNegativePriceNeverPays) {
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        std::function<void(PlayerController&)> buy;
        // The accessors return references, so the same function reads a price and sets it to an
        // extreme value.
        std::function<std::int32_t&(PlayerController&)> price;
        std::function<std::int32_t&(PlayerController&)> level;
        const char* priceKey;
        const char* levelKey;
    };
    const std::vector<Case> cases = {
        {"speed", [](PlayerController& p) { p.UpgradePlayer(); },
         [](PlayerController& p) -> std::int32_t& { return p.playerUpgradeCost; },
         [](PlayerController& p) -> std::int32_t& { return p.playerLevel; }, "playerUpgradeCost",
         "playerLevel"},
        {"gun", [](PlayerController& p) { p.UpgradeGun(); },
         [](PlayerController& p) -> std::int32_t& { return p.gunUpgradeCost; },
         [](PlayerController& p) -> std::int32_t& { return p.gunLevel; }, "gunUpgradeCost",
         "gunLevel"},
        {"capacity", [](PlayerController& p) { p.UpgradeCapacity(); },
         [](PlayerController& p) -> std::int32_t& { return p.maxCapacityCost; },
         [](PlayerController& p) -> std::int32_t& { return p.capaticyLevel; },
         "capacityUpgradeCost", "capacityLevel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A damaged save with a negative price: the upgrade costs the default, never pays.
        prefs.store.SetInt(c.priceKey, -100);
        prefs.store.SetInt("coinAmount", 5);
        PlayerController& farmer = Scene();
        // The load has already replaced -100 with the default, so 5 coins are too few. Had the
        // negative price been used, the purchase would have succeeded and raised the coins to 105.
        EXPECT_EQ(c.price(farmer), 10);
        c.buy(farmer);
        EXPECT_EQ(farmer.coinAmount, 5);
        EXPECT_EQ(c.level(farmer), 0);

        // At the top of the type the sums hold there instead of wrapping, in memory and saved.
        farmer.coinAmount = Max;
        // With Max coins the purchase leaves exactly 5. Each upgrade's price step is larger than
        // 5, so the next price would pass the top of the type, as would the level plus one.
        c.price(farmer) = Max - 5;
        c.level(farmer) = Max;
        farmer.maxSlimeCount = Max;
        c.buy(farmer);
        EXPECT_EQ(farmer.coinAmount, 5);
        EXPECT_EQ(c.price(farmer), Max);
        EXPECT_EQ(c.level(farmer), Max);
        EXPECT_EQ(prefs.store.GetInt(c.priceKey), Max);
        EXPECT_EQ(prefs.store.GetInt(c.levelKey), Max);
        EXPECT_EQ(prefs.store.GetInt("coinAmount"), 5);
        // In the capacity case this value was at the top before the purchase too, and a wrapped
        // sum would have turned negative.
        EXPECT_GT(farmer.maxSlimeCount, 0);

        prefs.store.DeleteKey(c.priceKey);
        // Clears the scene so that the next case's registry becomes the instance and loads the
        // price stored for it.
        for (engine::GameObject* root : engine.Roots())
            engine.Destroy(*root);
        Frames(1);
    }
}

TEST_F(PlayerControllerTest, TheUpgradeHouseOpensTheUpgradePanel) {
    Scene();
    // The HUD is built with this panel closed, so finding it open afterwards is the effect of the
    // contact.
    ASSERT_FALSE(ui->PanelDevelopment->GetGameObject().ActiveSelf());
    Volume("Upgrade house", "Upgrade", {0.0f, 0.0f, 0.0f});
    Step();
    EXPECT_TRUE(ui->PanelDevelopment->GetGameObject().ActiveSelf());
}

// --- Walking -------------------------------------------------------------------------------

class PlayerWalkTest : public PlayerControllerTest {
protected:
    glm::vec3 Position(const PlayerController& farmer) const {
        return farmer.GetTransform().Position();
    }
    // Leaves out the height, so a small vertical shift by the navigation does not count as
    // distance walked.
    static float Flat(const glm::vec3& a, const glm::vec3& b) {
        return glm::distance(glm::vec2(a.x, a.z), glm::vec2(b.x, b.z));
    }
};

TEST_F(PlayerWalkTest, ThePressFrameOnlyGetsReadyAndHoldingSteersInWorldAxes) {
    PlayerController& farmer = Scene();
    // Twelve frames let the farmer settle on the floor, so that the exact comparison of positions
    // after the press is meaningful.
    Run(0.2f);
    const glm::vec3 start = Position(farmer);

    Input().QueuePointerDown();
    Input().QueueStick(1.0f, 0.0f);
    // Press and stick arrive in the same frame. The running flag changes at once, but steering
    // waits for the next frame, so the farmer has not moved yet.
    Frames(1);
    EXPECT_TRUE(farmer.anim->GetBool(farmer.animBoolRunning));
    EXPECT_FALSE(farmer.myAgent->HasPath()) << "no destination in the frame of the press";
    EXPECT_EQ(Position(farmer), start);

    Frames(1);
    EXPECT_TRUE(farmer.myAgent->HasPath());
    // The destination lies one stick vector ahead of the farmer, with the stick's x going to world
    // x and its y to world z. It is renewed while the stick is held, which is how a point one unit
    // away leads to more than three units of travel.
    EXPECT_NEAR(farmer.myAgent->Destination().x, start.x + 1.0f, 0.1f);
    EXPECT_NEAR(farmer.myAgent->Destination().z, start.z, 0.1f);
    EXPECT_GT(farmer.turnAngle, 45.0f) << "the farmer faced +z and turns to +x";
    // The turn of 90 degrees is complete within this one frame, so the farmer already faces +x.
    EXPECT_NEAR(farmer.GetTransform().Forward().x, 1.0f, 1e-3f);

    Run(1.0f);
    EXPECT_GT(Position(farmer).x, start.x + 3.0f);
    EXPECT_NEAR(Position(farmer).z, start.z, 0.5f);
}

TEST_F(PlayerWalkTest, ReleasingStopsTheFarmerWhereItStands) {
    PlayerController& farmer = Scene();
    Input().QueuePointerDown();
    Input().QueueStick(-0.7f, -0.7f);
    Run(1.0f);
    const glm::vec3 releasedAt = Position(farmer);
    Input().QueuePointerUp();
    Frames(1);
    EXPECT_FALSE(farmer.anim->GetBool(farmer.animBoolRunning));
    EXPECT_FLOAT_EQ(farmer.myAgent->Speed(), 0.0f);
    // The farmer gets 0.3 s to come to rest. Coasting at the default speed of 16 for that long
    // would carry it about 4.8 units, well beyond the one unit allowed below.
    Run(0.3f);
    const glm::vec3 stopped = Position(farmer);
    Run(1.0f);
    EXPECT_LT(glm::distance(Position(farmer), stopped), 0.05f);
    // Running straight asks for no turn, yet the farmer brakes at once instead of coasting.
    EXPECT_LT(Flat(stopped, releasedAt), 1.0f);
}

TEST_F(PlayerWalkTest, AJoystickAlongTheFarmersFacingStillMovesIt) {
    PlayerController& farmer = Scene();
    const glm::vec3 start = Position(farmer);
    // The farmer faces +z from the start; pushing straight ahead asks for no turn at all.
    Input().QueuePointerDown();
    // The stick's y maps to world z, so this push matches the starting direction and the turn is
    // zero. Movement must not depend on there being an angle to turn.
    Input().QueueStick(0.0f, 1.0f);
    Run(1.0f);
    EXPECT_GT(Position(farmer).z, start.z + 3.0f);
}

TEST_F(PlayerWalkTest, ACentredJoystickKeepsTheFarmersFacing) {
    PlayerController& farmer = Scene();
    Input().QueuePointerDown();
    Input().QueueStick(1.0f, 0.0f);
    // The first of these frames handles the press and the second turns the farmer to +x.
    Frames(2);
    Input().QueueStick(0.0f, 0.0f);
    // The pointer is still down, but a centred stick has no direction to turn towards, so the
    // heading from the frame before must remain.
    Frames(1);
    EXPECT_NEAR(farmer.GetTransform().Forward().x, 1.0f, 1e-3f);
}

}  // namespace
