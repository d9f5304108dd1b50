/*
 * Walks a farmer over plots of land and checks buying, restoring, resetting and the order in which
 * lands open. A plot is a trigger box: entering it with enough coins takes the price, stores a key
 * made from its two indices, and swaps its for-sale look for its contents. The plots and any
 * stored values are set up before Load, and the first frame applies what was saved. Completing one
 * land turns the first plot of the next into a trigger and reveals more slime colours on the HUD.
 */
#include <gtest/gtest.h>

#include "tests/game/world/WorldFixture.h"

namespace {

using worldtest::WorldFixture;

// The parts of one plot, as the scene builds it.
struct Plot {
    GroundData* ground = nullptr;
    engine::GameObject* object = nullptr;
    engine::GameObject* contents = nullptr;
    engine::GameObject* unboughtLook = nullptr;
    engine::GameObject* openLook = nullptr;
    engine::GameObject* sign = nullptr;
    engine::GameObject* obstacle = nullptr;
    SlimeController* slime = nullptr;
    MountainController* mountain = nullptr;

    // Looked up on each call, so it reports the collider's present state.
    engine::BoxCollider* Collider() const { return object->GetComponent<engine::BoxCollider>(); }
    bool Bought() const { return GroundData::IsBought(object); }
};

class GroundDataTest : public WorldFixture {
protected:
    // The farmer waits at z -50, while the plots stand along the x axis at z 0, so it touches none
    // of them at the start.
    void SetUp() override {
        gc = &Registry();
        farmer = &Farmer(*gc, {0.0f, 0.0f, -50.0f});
        hud = MakeHud();
    }

    // Builds a plot that is for sale: the box is a trigger, the contents are hidden and the looks
    // and sign are visible. The indices are text because they become part of the save key, such as
    // H2V5.
    Plot MakePlot(const std::string& h, const std::string& v, int cost, const glm::vec3& at) {
        Plot plot;
        engine::GameObject& object = Object("Plot " + h + "," + v, nullptr, at);
        plot.object = &object;
        auto& box = object.AddComponent<engine::BoxCollider>();
        box.SetSize({4.0f, 2.0f, 4.0f});
        box.SetIsTrigger(true);
        object.AddComponent<engine::NavMeshObstacle>().SetSize({4.0f, 2.0f, 4.0f});
        object.AddComponent<engine::MeshRenderer>("plot").SetEnabled(false);

        plot.contents = &object.CreateChild("Contents");
        plot.contents->SetActive(false);
        // The slime and the mountain hang under the hidden contents, so they are inactive until
        // the plot is bought.
        plot.slime = &Slime("Slime", "Untagged", at, false, plot.contents);
        engine::GameObject& mountainObject = plot.contents->CreateChild("Mountain");
        plot.mountain = &mountainObject.AddComponent<MountainController>();
        plot.unboughtLook = &object.CreateChild("ForSale");
        plot.openLook = &object.CreateChild("OpenLand");
        plot.sign = &object.CreateChild("Sign");
        engine::GameObject& canvasObject = object.CreateChild("Price");

        auto& ground = object.AddComponent<GroundData>();
        // These fields are filled in before the test calls Load, so the plot finds its price,
        // indices and scene links ready.
        ground.fieldCost = cost;
        ground.horizontalIndex = h;
        ground.verticalIndex = v;
        ground.canvas = &canvasObject.AddComponent<engine::Canvas>();
        ground.SaleSign = plot.sign;
        ground.anim = &object.AddComponent<engine::Animator>(NewGroundAnimation());
        // The fence stands 3 units to the side, outside the plot's box, which reaches 2 units from
        // its centre.
        plot.obstacle = &Object("Fence " + h + "," + v, nullptr, at + glm::vec3(3.0f, 0, 0));
        plot.obstacle->AddComponent<engine::NavMeshObstacle>();
        ground.groundObstaclesList = {plot.obstacle};
        plot.ground = &ground;
        return plot;
    }

    // Builds the smallest controller these tests need: one state and the parameter that marks a
    // fresh purchase. If building fails, the builder's error text is printed with the failed
    // check.
    static std::shared_ptr<const engine::AnimatorController> NewGroundAnimation() {
        std::string error;
        auto controller = engine::AnimatorControllerBuilder()
                              .Parameter("isNewGround")
                              .State("Idle", 1.0f, true)
                              .Build(error);
        EXPECT_TRUE(controller) << error;
        return controller;
    }

    // Places the farmer at the target in one jump and runs a moment so the contact is noticed.
    // Nothing between the two points is touched, so plots on the way are not bought by accident.
    void Walk(const glm::vec3& to) {
        farmer->GetGameObject().GetTransform().SetPosition(to);
        Run(0.05);
    }

    // Gathers the signs of a bought plot, shared by a purchase and by a restore from the save. The
    // box is switched off and is no trigger any more, and the navigation obstacles are off, so the
    // land no longer blocks agents.
    static void ExpectBoughtLook(const Plot& plot) {
        EXPECT_TRUE(plot.Bought());
        EXPECT_TRUE(plot.contents->ActiveSelf());
        EXPECT_FALSE(plot.Collider()->Enabled());
        EXPECT_FALSE(plot.Collider()->IsTrigger());
        EXPECT_FALSE(plot.object->GetComponent<engine::NavMeshObstacle>()->Enabled());
        EXPECT_FALSE(plot.ground->canvas->Enabled());
        EXPECT_FALSE(plot.unboughtLook->ActiveSelf());
        EXPECT_FALSE(plot.sign->ActiveSelf());
        EXPECT_FALSE(plot.obstacle->ActiveSelf());
        EXPECT_FALSE(plot.obstacle->GetComponent<engine::NavMeshObstacle>()->Enabled());
        // The plot's slimes and mountains know the registry's tags before their first frame.
        EXPECT_EQ(plot.slime->TagSlime, "Slime");
        EXPECT_FALSE(plot.mountain->TagFarmer.empty());
    }

    GameController* gc = nullptr;
    PlayerController* farmer = nullptr;
    Hud hud;
};

// Tries the price of 30 from both sides: 30 coins leave 0, 45 leave 15, and 29 buy nothing and
// stay 29.
TEST_F(GroundDataTest, FarmerWithAtLeastThePriceBuysThePlot) {
    struct Case {
        const char* name;
        int coins;
        bool bought;
        int coinsLeft;
    };
    const Case cases[] = {
        {"exactly the price", 30, true, 0},
        {"more than the price", 45, true, 15},
        {"one coin less", 29, false, 29},
    };
    float x = 0.0f;
    std::vector<Plot> plots;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The plots get the keys H2V5, H2V6 and H2V7 and stand 20 apart, so the farmer is on one
        // at a time.
        plots.push_back(MakePlot("2", std::to_string(5 + i), 30, {x, 0.0f, 0.0f}));
        x += 20.0f;
    }
    Load();
    Frames(1);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Plot& plot = plots[i];
        // Set anew for each case, so the coins left from one plot do not affect the next.
        farmer->coinAmount = c.coins;
        Walk(plot.object->GetTransform().Position());
        EXPECT_EQ(farmer->coinAmount, c.coinsLeft);
        const std::string key = "H2V" + std::to_string(5 + i);
        EXPECT_EQ(plot.ground->mainIndex, key);
        if (c.bought) {
            ExpectBoughtLook(plot);
            // The flag separates a purchase made now from a restored one, which leaves it false.
            EXPECT_TRUE(plot.ground->anim->GetBool("isNewGround"));
            EXPECT_EQ(prefs.GetInt(key, -1), 1);
            EXPECT_EQ(prefs.GetInt("coinAmount", -1), c.coinsLeft);
            // The purchase writes both the plot's key and the coins, and no change may be left
            // waiting.
            EXPECT_EQ(prefs.UnsavedChanges(), 0) << "the coin save makes the key durable too";
            EXPECT_EQ(hud.coins->Text(), std::to_string(c.coinsLeft));
        } else {
            EXPECT_FALSE(plot.Bought());
            EXPECT_FALSE(plot.contents->ActiveSelf());
            EXPECT_TRUE(plot.Collider()->Enabled());
            // A refused sale must not leave a key behind, not even one holding zero.
            EXPECT_FALSE(prefs.HasKey(key));
        }
        // Going back to the start ends the contact before the next plot is tried.
        Walk({0.0f, 0.0f, -50.0f});
    }
}

TEST_F(GroundDataTest, WalkingOverABoughtPlotAgainTakesNoCoins) {
    MakePlot("1", "1", 10, {0.0f, 0.0f, 0.0f});
    Load();
    Frames(1);
    farmer->coinAmount = 25;
    Walk({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(farmer->coinAmount, 15);

    // The farmer leaves and enters again. A second charge of 10 would bring the 15 coins down to
    // 5.
    Walk({0.0f, 0.0f, -50.0f});
    Walk({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(farmer->coinAmount, 15);
}

TEST_F(GroundDataTest, StoredPlotIsRestoredAtStartWithoutAnimationOrCharge) {
    prefs.SetInt("H3V4", 1);
    // Forty coins would cover the price of 30, so an unchanged purse shows that restoring is free.
    prefs.SetInt("coinAmount", 40);
    Plot stored = MakePlot("3", "4", 30, {0.0f, 0.0f, 0.0f});
    // A neighbour with no stored key shows that the restore goes by key and does not open other
    // plots.
    Plot forSale = MakePlot("3", "5", 30, {20.0f, 0.0f, 0.0f});
    Load();
    Frames(1);

    ExpectBoughtLook(stored);
    EXPECT_FALSE(stored.ground->anim->GetBool("isNewGround"));
    EXPECT_EQ(farmer->coinAmount, 40);
    EXPECT_FALSE(forSale.Bought());
    EXPECT_TRUE(forSale.Collider()->IsTrigger());
}

TEST_F(GroundDataTest, ResetSwitchPutsEveryPlotBackOnSale) {
    prefs.SetInt("H3V4", 1);
    // Must be set before Load, so that the switch is already on when the plot reads its saved
    // state.
    gc->resetGrounds = true;
    Plot plot = MakePlot("3", "4", 30, {0.0f, 0.0f, 0.0f});
    Load();
    Frames(1);

    EXPECT_FALSE(plot.Bought());
    // The key is overwritten with 0 and not removed; a missing key would give -1 here.
    EXPECT_EQ(prefs.GetInt("H3V4", -1), 0);
}

TEST_F(GroundDataTest, LandsOpenOneAfterAnother) {
    // Two plots for each of three lands. They cost nothing, so whether a plot can be bought
    // depends on its land being open and not on coins.
    Plot easyLast = MakePlot("0", "0", 0, {0.0f, 0.0f, 0.0f});
    Plot blueFirst = MakePlot("0", "1", 0, {20.0f, 0.0f, 0.0f});
    Plot midFirst = MakePlot("1", "0", 0, {40.0f, 0.0f, 0.0f});
    Plot midLast = MakePlot("1", "1", 0, {60.0f, 0.0f, 0.0f});
    Plot hardFirst = MakePlot("2", "0", 0, {80.0f, 0.0f, 0.0f});
    Plot hardOther = MakePlot("2", "1", 0, {100.0f, 0.0f, 0.0f});
    // All six plots get the same links, so the test does not depend on which of them carries out
    // the opening.
    for (Plot* plot : {&easyLast, &blueFirst, &midFirst, &midLast, &hardFirst, &hardOther}) {
        GroundData& g = *plot->ground;
        g.easyLandLastGround = easyLast.object;
        g.BlueLandFirstGround = blueFirst.object;
        g.midLandFirstGround = midFirst.object;
        g.midLandLastGround = midLast.object;
        g.hardLandFirstGround = hardFirst.object;
        g.midGroundList = {midFirst.object, midLast.object};
        g.hardGroundList = {hardFirst.object, hardOther.object};
    }
    Load();
    Frames(1);
    farmer->coinAmount = 1000;

    // Until the easy land is complete the mid land's first plot is solid: no coins buy it.
    Walk(midFirst.object->GetTransform().Position());
    EXPECT_FALSE(midFirst.Bought());
    EXPECT_FALSE(midFirst.Collider()->IsTrigger());
    EXPECT_FALSE(midFirst.openLook->ActiveSelf());
    EXPECT_FALSE(hardOther.openLook->ActiveSelf());
    EXPECT_FALSE(Shown(hud.ui->imagePurpleSlime));
    EXPECT_FALSE(Shown(hud.ui->textPurpleSlime));

    // Buying this plot reveals blue alone; purple has to wait for the easy land's last plot.
    Walk(blueFirst.object->GetTransform().Position());
    EXPECT_TRUE(Shown(hud.ui->imageBlueSlime));
    EXPECT_TRUE(Shown(hud.ui->textBlueSlime));
    EXPECT_FALSE(Shown(hud.ui->imagePurpleSlime));

    Walk(easyLast.object->GetTransform().Position());
    // One more frame after the purchase gives the next land time to open.
    Frames(1);
    EXPECT_TRUE(midFirst.Collider()->IsTrigger());
    EXPECT_TRUE(midFirst.openLook->ActiveSelf());
    // The whole mid land changes its look at once, not just its first plot.
    EXPECT_TRUE(midLast.openLook->ActiveSelf());
    EXPECT_TRUE(Shown(hud.ui->imagePurpleSlime));
    EXPECT_TRUE(Shown(hud.ui->textPurpleSlime));
    // Opening goes one land at a time, so the hard land stays solid and red stays hidden.
    EXPECT_FALSE(hardFirst.Collider()->IsTrigger());
    EXPECT_FALSE(hardFirst.openLook->ActiveSelf());
    EXPECT_FALSE(Shown(hud.ui->imageRedSlime));

    Walk({0.0f, 0.0f, -50.0f});
    Walk(midFirst.object->GetTransform().Position());
    EXPECT_TRUE(midFirst.Bought());
    // The mid land's last plot does for the hard land what the easy land's last plot did for the
    // mid land.
    Walk(midLast.object->GetTransform().Position());
    Frames(1);
    EXPECT_TRUE(hardFirst.Collider()->IsTrigger());
    EXPECT_TRUE(hardFirst.openLook->ActiveSelf());
    EXPECT_TRUE(hardOther.openLook->ActiveSelf());
    EXPECT_TRUE(Shown(hud.ui->imageRedSlime));
    EXPECT_TRUE(Shown(hud.ui->textRedSlime));
}

}  // namespace
