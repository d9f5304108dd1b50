#include "app/desktop/EarnedSlimes.h"

#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/ui/Label.h"
#include "game/BarnController.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "tests/app_desktop/FarmRestart.h"
#include "tests/support/LogCapture.h"

namespace {

class EarnedSlimesTest : public tests::FarmRestart {
protected:
    // Frames of the run, each followed by the keeper's look, as the application does.
    void Frames(engine::Engine& engine, app::EarnedSlimes& earned, int count) {
        for (int i = 0; i < count; ++i) {
            engine.Frame(Dt);
            earned.AfterFrame();
        }
    }
    static PlayerController& Farmer() { return *PlayerController::instance.Get(); }
    static BarnController& Barn(engine::Engine& engine) {
        return *engine.FindFirstActive<BarnController>();
    }
    // Catches without slimes: the count and the HUD counter rise as for a real catch.
    static void Catch(int colour, int count) {
        for (int i = 0; i < count; ++i)
            Farmer().SlimeInterection(colour, nullptr);
    }
    static void ReleaseAtBarn() {
        Farmer().InstantiateSlime();
        Farmer().ResetSlimeCounters();
    }
};

TEST_F(EarnedSlimesTest, CarriedAndWaitingSlimesComeBackAfterARestartAndStillPay) {
    {
        engine::Engine& engine = Launch();
        app::EarnedSlimes earned(engine, prefs);
        Frames(engine, earned, 2);
        // Three cyan and two red wait in the barn; two cyan and one blue are carried.
        Catch(0, 3);
        Catch(3, 2);
        ReleaseAtBarn();
        Catch(0, 2);
        Catch(1, 1);
        Frames(engine, earned, 10);
        ASSERT_EQ(Barn(engine).TierZeroPopulation.size(), 3u);
        ASSERT_EQ(Barn(engine).TierThreePopulation.size(), 2u);
    }
    const int coins = prefs.GetInt("coinAmount", 0);

    engine::Engine& engine = Launch();
    app::EarnedSlimes earned(engine, prefs);
    Frames(engine, earned, 10);
    EXPECT_EQ(Farmer().CollectedSlimes, (std::vector<std::int32_t>{2, 1, 0, 0}));
    EXPECT_EQ(Farmer().cyanSlimeCounter, 2);
    EXPECT_EQ(UIController::instance->textCyanSlime->Text(), "2");
    EXPECT_EQ(UIController::instance->textBlueSlime->Text(), "1");
    EXPECT_EQ(Barn(engine).TierZeroPopulation.size(), 3u);
    EXPECT_EQ(Barn(engine).TierThreePopulation.size(), 2u);
    EXPECT_EQ(Farmer().coinAmount, coins) << "nothing is paid twice";

    // The two carried cyan slimes make five with the three waiting: one harvest of 25.
    ReleaseAtBarn();
    Frames(engine, earned, 10);
    EXPECT_EQ(Farmer().coinAmount, coins + 25);
    EXPECT_EQ(prefs.GetInt("coinAmount", 0), coins + 25);
    EXPECT_EQ(prefs.GetInt(app::EarnedSlimes::WaitingKeys[0], -1), 0);
    EXPECT_EQ(prefs.GetInt(app::EarnedSlimes::WaitingKeys[1], -1), 1);
    EXPECT_EQ(prefs.GetInt(app::EarnedSlimes::WaitingKeys[3], -1), 2);
    EXPECT_EQ(prefs.GetInt(app::EarnedSlimes::CarriedKeys[0], -1), 0);
}

// Every state the store passes through is one a killed game could restart from, so in each
// of them the coins plus what the kept slimes will pay stay the same while slimes are only
// delivered and harvested: never a harvest's coins beside the slimes it harvested, never a
// delivery's carried slimes gone before they wait in the barn.
TEST_F(EarnedSlimesTest, CoinsAndKeptSlimesAgreeInEveryStateTheStorePasses) {
    const auto worth = [this] {
        constexpr int SlimeWorth[4] = {5, 8, 14, 20};
        int total = prefs.GetInt("coinAmount", 0);
        for (std::size_t colour = 0; colour < 4; ++colour)
            total += (prefs.GetInt(app::EarnedSlimes::CarriedKeys[colour], 0) +
                      prefs.GetInt(app::EarnedSlimes::WaitingKeys[colour], 0)) *
                     SlimeWorth[colour];
        return total;
    };
    engine::Engine& engine = Launch();
    app::EarnedSlimes earned(engine, prefs);
    Frames(engine, earned, 2);
    // Five cyan and one red carried; three blue wait in the barn.
    Catch(1, 3);
    ReleaseAtBarn();
    Catch(0, 5);
    Catch(3, 1);
    Frames(engine, earned, 2);
    const int before = worth();
    ASSERT_EQ(before, prefs.GetInt("coinAmount", 0) + 25 + 20 + 24);

    std::vector<int> seen;
    prefs.onChange = [&] { seen.push_back(worth()); };
    ReleaseAtBarn();
    Frames(engine, earned, 30);
    prefs.onChange = nullptr;
    EXPECT_EQ(prefs.GetInt(app::EarnedSlimes::WaitingKeys[0], -1), 0) << "the cyan were harvested";
    EXPECT_EQ(prefs.GetInt(app::EarnedSlimes::WaitingKeys[3], -1), 1);
    EXPECT_EQ(Farmer().coinAmount, before - 20 - 24);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], before) << "state " << i << " of " << seen.size();
}

TEST_F(EarnedSlimesTest, DamagedCountsAreReportedAndNothingThatFitsIsLost) {
    // A negative count is nothing; more than the gun holds waits in the barn instead.
    prefs.SetInt(app::EarnedSlimes::CarriedKeys[0], -4);
    prefs.SetInt(app::EarnedSlimes::CarriedKeys[1], 7);
    prefs.SetInt(app::EarnedSlimes::WaitingKeys[2], 2000000000);
    tests::LogCapture log;
    engine::Engine& engine = Launch();
    app::EarnedSlimes earned(engine, prefs);
    Frames(engine, earned, 10);
    EXPECT_EQ(Farmer().CollectedSlimes, (std::vector<std::int32_t>{0, 5, 0, 0}));
    // Two blue wait in the barn; the purple count is capped and its harvests paid.
    EXPECT_EQ(Barn(engine).TierOnePopulation.size(), 2u);
    EXPECT_EQ(Farmer().coinAmount, app::EarnedSlimes::MostWaiting / 5 * 70);
    EXPECT_TRUE(
        log.Contains(platform::LogChannel::Warning, "desktopCarriedCyan = -4 is out of range"));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning,
                             "desktopBarnPurple = 2000000000 is out of range"));
}

}  // namespace
