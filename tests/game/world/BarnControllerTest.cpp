/*
 * Sends slimes into a barn and checks that five of one colour are turned into coins, which are
 * added to the farmer, saved and shown on the HUD. Slimes appear inside the barn's volume, the
 * barn sorts them by tag into one population list per tier, and the fifth live entry of a list
 * sets off the harvest and empties that list. Most cases place slimes directly, while one lets the
 * farmer release them from templates. Time has to be run after an arrival, since the barn learns
 * of it through the physics step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/game/world/WorldFixture.h"

namespace {

using worldtest::WorldFixture;

// A barn with its drop point and a two-part coin effect, a farmer carrying nothing and a
// HUD; slimes are brought in by the test.
class BarnControllerTest : public WorldFixture {
protected:
    // The registry comes first because the barn and the farmer are built from it. Both parts of
    // the coin effect start hidden, and the farmer stands well outside the barn, so nothing is
    // released until a test moves it there.
    void SetUp() override {
        gc = &Registry();
        Floor(60.0f);
        engine::GameObject& barnObject =
            Zone("Barn", gc->TagBarn, {0.0f, 0.0f, 0.0f}, {10.0f, 4.0f, 10.0f});
        barnObject.CreateChild("Coins").SetActive(false);
        barnObject.CreateChild("Sparkle").SetActive(false);
        barn = &barnObject.AddComponent<BarnController>();
        drop = &Object("Drop", nullptr, {0.0f, 0.0f, 0.0f});
        farmer = &Farmer(*gc, {30.0f, 0.0f, 30.0f});
        hud = MakeHud();
    }

    // A released slime of the tag appearing inside the barn, as the farmer makes them.
    SlimeController& Arrive(const std::string& tag, const glm::vec3& at = glm::vec3(0.0f)) {
        engine::GameObject& object = engine.CreateObject("Slime");
        object.GetTransform().SetPosition(at);
        auto& sphere = object.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(0.5f);
        // A trigger sphere on a kinematic body lets a test move the slime by its position, with no
        // pushing or falling, and still have the barn notice it.
        sphere.SetIsTrigger(true);
        object.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        object.AddComponent<engine::Animator>(worldtest::SlimeAnimations(1.0f, 1.0f));
        auto& slime = object.AddComponent<SlimeController>();
        slime.barnLocation = drop;
        // No step runs while the slime is being put together, so the barn first meets it complete
        // and with its final tag.
        object.SetTag(tag);
        return slime;
    }

    // True only when no child of the barn is hidden. Waiting for it to turn false therefore ends
    // as soon as the first part of the effect disappears.
    bool CoinEffectShown() const {
        for (engine::GameObject* child : barn->GetGameObject().Children()) {
            if (!child->ActiveSelf())
                return false;
        }
        return true;
    }

    // Plain pointers to objects built in SetUp; the fixture class does not delete them.
    GameController* gc = nullptr;
    BarnController* barn = nullptr;
    engine::GameObject* drop = nullptr;
    PlayerController* farmer = nullptr;
    Hud hud;
};

TEST_F(BarnControllerTest, FifthSlimeOfATierBringsItsWorthAtOnce) {
    Load();
    Frames(1);
    const std::string tags[] = {gc->TagCyanSlime, gc->TagBlueSlime, gc->TagPurpleSlime,
                                gc->TagRedSlime};
    // Coins for a whole group of five, in the same order as the tags. The expected total runs
    // through 25, 65, 135 and 235.
    const int worths[] = {25, 40, 70, 100};
    int expected = 0;
    for (int tier = 0; tier < 4; ++tier) {
        SCOPED_TRACE(tags[tier]);
        for (int i = 0; i < 4; ++i)
            Arrive(tags[tier]);
        Run(0.1);
        EXPECT_EQ(farmer->coinAmount, expected) << "four slimes earn nothing";

        Arrive(tags[tier]);
        // Counted after the fifth slime is placed but before time runs, so an increase can come
        // only from the steps that include the harvest.
        const int saves = prefs.SaveCount();
        Run(0.05);
        expected += worths[tier];
        EXPECT_EQ(farmer->coinAmount, expected);
        EXPECT_EQ(prefs.GetInt("coinAmount", -1), expected);
        EXPECT_GT(prefs.SaveCount(), saves) << "the coins are saved at once";
        EXPECT_EQ(hud.coins->Text(), std::to_string(expected));
    }
    // Cyan was harvested first and red last, so these two lists cover both ends of the run.
    EXPECT_TRUE(barn->TierZeroPopulation.empty());
    EXPECT_TRUE(barn->TierThreeHarvestedSlime.empty());
}

TEST_F(BarnControllerTest, HarvestsOnARichSaveHoldTheCoinsAtTheTop) {
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    // Seven below the largest 32-bit value, so the first harvest of 25 already reaches the top and
    // the later ones must leave it there.
    prefs.SetInt("coinAmount", 2147483640);
    Load();
    Frames(1);
    ASSERT_EQ(farmer->coinAmount, 2147483640);
    // Nine cyan harvests would wrap to -2,147,482,756 and save it.
    for (int harvest = 0; harvest < 9; ++harvest) {
        for (int i = 0; i < 5; ++i)
            Arrive(gc->TagCyanSlime);
        Run(0.05);
    }
    EXPECT_EQ(farmer->coinAmount, Max);
    EXPECT_EQ(prefs.GetInt("coinAmount", -1), Max);
    EXPECT_EQ(hud.coins->Text(), std::to_string(Max));
}

TEST_F(BarnControllerTest, OnlyTheThirdArrivalGrowsAndTheCoinEffectShowsForFiveSeconds) {
    Load();
    Frames(1);
    std::vector<SlimeController*> slimes;
    for (int i = 0; i < 5; ++i) {
        // The slimes stand at x from -2 to 2, all inside the barn, whose sides are 5 away from its
        // centre.
        slimes.push_back(&Arrive(gc->TagBlueSlime, {static_cast<float>(i) - 2.0f, 0.0f, 0.0f}));
        // One physics step apart, so the order of arrival is the order of creation.
        Run(0.05);
    }
    // Read after the last step, so it can lag the real harvest by up to 0.05 seconds. The
    // tolerance of 0.1 below leaves room for that.
    const double harvest = Now();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slimes[i]->GetGameObject().Tag(), "HarvestedSlime");
        // Index 2 is the third arrival. It gets the growing flag and the other four get the
        // shrinking one, so the two flags are opposite on each slime.
        EXPECT_EQ(slimes[i]->anim->GetBool(slimes[i]->animBoolGrowing), i == 2);
        EXPECT_EQ(slimes[i]->anim->GetBool(slimes[i]->animBoolSmalling), i != 2);
    }
    EXPECT_TRUE(CoinEffectShown());
    // The limit of seven seconds leaves two to spare over the expected five, so an effect that
    // stays on fails the test instead of hanging it.
    const double hidden = RunUntil([&] { return !CoinEffectShown(); }, 7.0);
    EXPECT_NEAR(hidden - harvest, 5.0, 0.1);
}

TEST_F(BarnControllerTest, FarmerReleasingFiveCyanAndFourRedEarnsTheCyanHarvestOnly) {
    // Templates as the farmer keeps them, one per colour index.
    std::vector<std::unique_ptr<engine::GameObject>> templates;
    const std::string tags[] = {gc->TagCyanSlime, gc->TagBlueSlime, gc->TagPurpleSlime,
                                gc->TagRedSlime};
    for (int a = 0; a < 4; ++a) {
        auto object = std::make_unique<engine::GameObject>("Template");
        auto& sphere = object->AddComponent<engine::SphereCollider>();
        sphere.SetRadius(0.5f);
        sphere.SetIsTrigger(true);
        object->AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        object->AddComponent<engine::NavMeshAgent>();
        // The index ties the template to a colour and matches its place in the farmer's template
        // list.
        object->AddComponent<SlimeController>().index = a;
        // The farmer gets a plain pointer while the vector keeps ownership. It must be taken
        // before the move on the next line, which empties the local owner.
        farmer->CloneTemplates.push_back(object.get());
        templates.push_back(std::move(object));
    }
    farmer->barnLocation = drop;
    Load();
    // Ownership passes to the engine. Moving the owners does not move the objects, so the farmer's
    // pointers stay valid.
    engine.AdoptTemplates(std::move(templates));
    Frames(1);

    // Counts by colour index: five cyan, no blue or purple, four red.
    farmer->CollectedSlimes = {5, 0, 0, 4};
    // Stepping into the barn is what makes the farmer release its load.
    farmer->GetGameObject().GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
    Run(0.2);

    // Five cyan make one harvest of 25. Four red are one short, so they earn nothing and wait in
    // their list.
    EXPECT_EQ(farmer->coinAmount, 25);
    EXPECT_EQ(prefs.GetInt("coinAmount", -1), 25);
    EXPECT_TRUE(barn->TierZeroPopulation.empty());
    ASSERT_EQ(barn->TierThreePopulation.size(), 4u);
    for (const auto& red : barn->TierThreePopulation)
        EXPECT_EQ(red->Tag(), gc->TagRedSlime);
}

TEST_F(BarnControllerTest, ASlimeThatLeavesAndComesBackIsCountedTwice) {
    Load();
    Frames(1);
    SlimeController& slime = Arrive(gc->TagPurpleSlime);
    Run(0.05);
    ASSERT_EQ(barn->TierTwoPopulation.size(), 1u);

    // A position of 20 is far outside the barn, so coming back is a new entry. Leaving takes
    // nothing off the list, which therefore counts arrivals and not different slimes.
    slime.GetTransform().SetPosition({20.0f, 0.0f, 0.0f});
    Run(0.05);
    slime.GetTransform().SetPosition({0.0f, 0.0f, 0.0f});
    Run(0.05);
    ASSERT_EQ(barn->TierTwoPopulation.size(), 2u);
    EXPECT_EQ(barn->TierTwoPopulation[0], barn->TierTwoPopulation[1]);
}

TEST_F(BarnControllerTest, ACountedSlimeDestroyedBeforeItsHarvestIsSkipped) {
    Load();
    Frames(1);
    std::vector<SlimeController*> slimes;
    for (int i = 0; i < 4; ++i)
        slimes.push_back(&Arrive(gc->TagCyanSlime));
    Run(0.05);
    engine.Destroy(slimes[1]->GetGameObject());
    // The frame lets the destruction take effect. After it the second pointer in the local list
    // must not be used.
    Frames(1);

    Arrive(gc->TagCyanSlime);
    Run(0.05);
    EXPECT_EQ(farmer->coinAmount, 0) << "only four live slimes are counted";
    // Four arrivals less the destroyed one plus the new one make four, so the dead entry has left
    // the list too.
    EXPECT_EQ(barn->TierZeroPopulation.size(), 4u);

    // This is the fifth live slime, and it completes the group.
    Arrive(gc->TagCyanSlime);
    Run(0.05);
    EXPECT_EQ(farmer->coinAmount, 25);
    EXPECT_TRUE(barn->TierZeroPopulation.empty());
}

TEST_F(BarnControllerTest, ObjectsWithOtherTagsAreIgnored) {
    Load();
    Frames(1);
    for (const std::string& tag : {gc->TagSlime, gc->TagCollectedSlime, gc->TagHarvastedSlime,
                                   gc->TagFarmer, std::string("Untagged")}) {
        // Five of each tag would be enough for a harvest if the tag were accepted. A harvest
        // empties its list, so the coins are checked along with the lists.
        for (int i = 0; i < 5; ++i)
            Arrive(tag);
    }
    Run(0.1);
    EXPECT_EQ(farmer->coinAmount, 0);
    EXPECT_TRUE(barn->TierZeroPopulation.empty());
    EXPECT_TRUE(barn->TierOnePopulation.empty());
    EXPECT_TRUE(barn->TierTwoPopulation.empty());
    EXPECT_TRUE(barn->TierThreePopulation.empty());
}

}  // namespace
