/*
 * Follows the tutorial arrow from its first frame until it removes itself. The stored first-run
 * value decides between two courses: a full tutorial that leads from mountain to barn to upgrade
 * house, or an immediate gift of both ground groups. Steps advance through a direct call for the
 * mountain and through the arrow's own contact with the tall barn and house zones, and each step
 * switches a hint and turns the arrow to the next goal. Stored values must be set before the scene
 * is built, and once the arrow may be gone only its checked reference may be used.
 */
#include <gtest/gtest.h>

#include <map>

#include "tests/game/world/WorldFixture.h"

namespace {

using worldtest::Dt;
using worldtest::WorldFixture;

// The tutorial's scene: the arrow above the farmer, its three goals, the HUD and two ground
// groups of two plots each.
class WayPointerTest : public WorldFixture {
protected:
    // The barn and house boxes are 30 high and so reach 15 above the ground. The arrow hovers 10
    // above the farmer and could not touch a box of ordinary height.
    void Build() {
        gc = &Registry();
        hud = MakeHud();
        farmer = &Farmer(*gc, {6.0f, 0.0f, 0.0f});
        mountain = &Object("Mountain", nullptr, {0.0f, 0.0f, 60.0f});
        barn = &Zone("Barn", gc->TagBarn, {30.0f, 0.0f, 0.0f}, {4.0f, 30.0f, 4.0f});
        house = &Zone("UpgradeHouse", gc->TagUpgrade, {-30.0f, 0.0f, 0.0f}, {4.0f, 30.0f, 4.0f});

        engine::GameObject& arrowObject = Object("Arrow");
        auto& sphere = arrowObject.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(0.5f);
        sphere.SetIsTrigger(true);
        // The zones have no body, so the arrow brings the one in its contacts; kinematic, it is
        // moved only through its transform.
        arrowObject.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        pointer = &arrowObject.AddComponent<WayPointer>();
        // Tells whether the arrow still exists. The plain pointer beside it does not notice the
        // destruction.
        arrow = engine::Ref<engine::GameObject>(&arrowObject);
        pointer->SlimeMountain = mountain;
        pointer->Barn = barn;
        pointer->UpgradeHouse = house;
        pointer->SecondGrounds = &Group("SecondGrounds", "2", 0.0f);
        pointer->ThirdGrounds = &Group("ThirdGrounds", "3", 40.0f);
        Load();
    }

    // A ground group: holders, inactive, each holding a plot as its first child.
    engine::GameObject& Group(const std::string& name, const std::string& row, float x) {
        engine::GameObject& group = Object(name, nullptr, {x, 0.0f, -60.0f});
        for (int i = 0; i < 2; ++i) {
            engine::GameObject& holder = group.CreateChild("Holder");
            // The holder is off from the start, so nothing on the plot runs until the group is
            // given to the farmer.
            holder.SetActive(false);
            engine::GameObject& plot = holder.CreateChild("Plot");
            plot.GetTransform().SetPosition({x + 10.0f * i, 0.0f, -60.0f});
            auto& box = plot.AddComponent<engine::BoxCollider>();
            box.SetSize({4.0f, 2.0f, 4.0f});
            box.SetIsTrigger(true);
            plot.AddComponent<engine::MeshRenderer>("plot").SetEnabled(false);
            plot.CreateChild("Contents").SetActive(false);
            plot.CreateChild("ForSale");
            auto& ground = plot.AddComponent<GroundData>();
            // Far more than the farmer owns in these tests, so a plot can only become bought by
            // being given away.
            ground.fieldCost = 1000;
            // Row and column form the stored key: row 2, column 0 gives "H2V0".
            ground.horizontalIndex = row;
            ground.verticalIndex = std::to_string(i);
            plots[row].push_back(&plot);
        }
        return group;
    }

    // A row that was never built has no plots and counts as bought, so the name passed must be one
    // that Build used.
    bool GroupBought(const std::string& row) {
        for (engine::GameObject* plot : plots[row]) {
            if (!GroundData::IsBought(plot))
                return false;
        }
        return true;
    }

    // Puts the farmer at the point and the arrow where it hovers above it.
    void MoveTo(const glm::vec3& point) {
        farmer->GetGameObject().GetTransform().SetPosition(point);
        // The arrow is moved by hand because it eases only slowly after the farmer. The three
        // frames that follow let a contact be noticed and the arrow turn.
        arrow->GetTransform().SetPosition(point + glm::vec3(0.0f, WayPointer::HoverHeight, 0.0f));
        Run(0.05);
    }

    // Whether the arrow's forward axis points at the object.
    bool PointsAt(const engine::GameObject* goal) const {
        const engine::Transform& t = arrow->GetTransform();
        const glm::vec3 to = glm::normalize(goal->GetTransform().Position() - t.Position());
        // The direction is taken from the arrow's own height, so it has to tilt down as well as
        // turn. The limit allows about 2.5 degrees.
        return glm::dot(t.Forward(), to) > 0.999f;
    }

    GameController* gc = nullptr;
    Hud hud;
    PlayerController* farmer = nullptr;
    engine::GameObject* mountain = nullptr;
    engine::GameObject* barn = nullptr;
    engine::GameObject* house = nullptr;
    WayPointer* pointer = nullptr;
    engine::Ref<engine::GameObject> arrow;
    std::map<std::string, std::vector<engine::GameObject*>> plots;
};

TEST_F(WayPointerTest, FirstRunShowsTheMountainHintAndOffersOnlyTheCapacityUpgrade) {
    Build();
    Frames(1);

    EXPECT_EQ(WayPointer::instance.Get(), pointer);
    EXPECT_TRUE(Shown(hud.ui->PanelTutorial));
    EXPECT_TRUE(Shown(hud.ui->textMountain));
    EXPECT_FALSE(Shown(hud.ui->textBarn));
    EXPECT_FALSE(Shown(hud.ui->buttonPlayerDev));
    EXPECT_FALSE(Shown(hud.ui->buttonGunDev));
    EXPECT_TRUE(Shown(hud.ui->buttonCapacityDev));
    EXPECT_TRUE(Shown(hud.ui->ImagePlayerInactive));
    EXPECT_TRUE(Shown(hud.ui->ImageGunInactive));
    // Stored and saved at the first frame, so an early end does not offer the tutorial again.
    EXPECT_EQ(prefs.GetInt("firstTime", -1), 1);
    // The value must be saved and not only set, hence the check for unsaved changes.
    EXPECT_EQ(prefs.UnsavedChanges(), 0);
    EXPECT_EQ(pointer->firstTime, 1);
    EXPECT_FALSE(GroupBought("2"));
    EXPECT_FALSE(GroupBought("3"));

    // It eases toward the point 10 above the farmer by the frame time, and faces the mountain.
    const glm::vec3 expected = glm::vec3(6.0f, 10.0f, 0.0f) * Dt;
    EXPECT_LT(glm::distance(arrow->GetTransform().Position(), expected), 1e-4f);
    EXPECT_TRUE(PointsAt(mountain));
}

TEST_F(WayPointerTest, SecondRunGivesBothGroundGroupsAwayWithoutTutorial) {
    // The scene reads these values as it starts, so they are stored before Build.
    prefs.SetInt("firstTime", 1);
    prefs.SetInt("coinAmount", 7);
    Build();
    Frames(2);

    EXPECT_FALSE(arrow) << "the arrow removes itself";
    EXPECT_FALSE(Shown(hud.ui->PanelTutorial));
    EXPECT_TRUE(Shown(hud.ui->buttonPlayerDev));
    EXPECT_TRUE(Shown(hud.ui->buttonGunDev));
    EXPECT_TRUE(GroupBought("2"));
    EXPECT_TRUE(GroupBought("3"));
    for (const char* key : {"H20", "H21", "H30", "H31"}) {
        SCOPED_TRACE(key);
        // The short names get their V inserted here: "H20" becomes "H2V0".
        EXPECT_EQ(prefs.GetInt(std::string(key).insert(2, "V"), -1), 1);
    }
    // Four plots at 1000 each changed hands, and the 7 coins are untouched both in the farmer and
    // in the store.
    EXPECT_EQ(farmer->coinAmount, 7);
    EXPECT_EQ(prefs.GetInt("coinAmount", -1), 7);
}

TEST_F(WayPointerTest, StepsLeadFromTheMountainToTheBarnToTheUpgradeHouse) {
    Build();
    Frames(1);

    // Called directly to end the first step, without a visit to the mountain. It gives away the
    // second group only and costs nothing.
    pointer->ActivateGroundTutorialComplete();
    EXPECT_TRUE(GroupBought("2"));
    EXPECT_FALSE(GroupBought("3"));
    EXPECT_EQ(farmer->coinAmount, 0);
    EXPECT_FALSE(pointer->isStart);
    EXPECT_TRUE(pointer->isMountainDone);
    EXPECT_FALSE(Shown(hud.ui->textMountain));
    EXPECT_TRUE(Shown(hud.ui->textBarn));
    // The goal changes within the call, but the arrow turns only in its next update.
    Frames(1);
    EXPECT_TRUE(PointsAt(barn));

    MoveTo(barn->GetTransform().Position());
    EXPECT_TRUE(pointer->isBarnDone);
    EXPECT_FALSE(pointer->isMountainDone);
    EXPECT_FALSE(Shown(hud.ui->textBarn));
    EXPECT_TRUE(Shown(hud.ui->textUpgrade));
    // Moves away from the barn so that the direction to the house is tested from a new place.
    MoveTo({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(PointsAt(house));

    MoveTo(house->GetTransform().Position());
    EXPECT_FALSE(pointer->isBarnDone);
    EXPECT_FALSE(Shown(hud.ui->textUpgrade));
    EXPECT_FALSE(Shown(hud.ui->PanelTutorial));
    // Reaching the house ends the third step and hides the panel, but the tutorial as a whole also
    // needs a capacity upgrade.
    EXPECT_FALSE(pointer->isAllDone) << "the farmer owns no capacity upgrade yet";

    // Idle: the arrow follows the farmer without turning.
    MoveTo({0.0f, 0.0f, 0.0f});
    const glm::quat facing = arrow->GetTransform().Rotation();
    // Only the farmer is moved this time. In 30 frames the arrow covers about 40 percent of the 10
    // units, well over the 0.5 asked for.
    farmer->GetGameObject().GetTransform().SetPosition({10.0f, 0.0f, 10.0f});
    Run(0.5);
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->GetTransform().Rotation(), facing);
    EXPECT_GT(arrow->GetTransform().Position().x, 0.5f);
    EXPECT_FALSE(Shown(hud.ui->buttonGunDev));

    // A capacity upgrade and a stay at the upgrade house finish it.
    farmer->capaticyLevel = 1;
    MoveTo(house->GetTransform().Position());
    Frames(1);
    // From here on only the HUD and the store are read, since the arrow component is gone with its
    // object.
    EXPECT_FALSE(arrow);
    EXPECT_TRUE(Shown(hud.ui->buttonPlayerDev));
    EXPECT_TRUE(Shown(hud.ui->buttonGunDev));
    EXPECT_FALSE(Shown(hud.ui->ImagePlayerInactive));
    EXPECT_FALSE(Shown(hud.ui->ImageGunInactive));
    EXPECT_EQ(prefs.GetInt("firstTime", -1), 1);
}

TEST_F(WayPointerTest, AnEarlyFinishTakesEffectOnlyAfterTheThirdStep) {
    Build();
    Frames(1);
    farmer->capaticyLevel = 1;
    // The house is visited while the arrow still leads to the mountain: the finish is noted, but
    // no step is skipped.
    MoveTo(house->GetTransform().Position());
    ASSERT_TRUE(pointer->isAllDone);
    // Later stays could not set it again: what follows rests on the early flag.
    farmer->capaticyLevel = 0;
    MoveTo({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(PointsAt(mountain));

    pointer->ActivateGroundTutorialComplete();
    Frames(1);
    EXPECT_TRUE(PointsAt(barn));
    MoveTo(barn->GetTransform().Position());
    MoveTo({0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(arrow);
    EXPECT_TRUE(PointsAt(house));

    // Farmer and arrow are placed by hand so that the wait below starts before the contact and can
    // time the removal.
    farmer->GetGameObject().GetTransform().SetPosition(house->GetTransform().Position());
    arrow->GetTransform().SetPosition(house->GetTransform().Position() +
                                      glm::vec3(0.0f, WayPointer::HoverHeight, 0.0f));
    // Step 3 ends at the contact, and the early flag removes the arrow in the same update.
    const double removed = RunUntil([&] { return !arrow; }, 0.1);
    ASSERT_GE(removed, 0.0) << "the arrow should go as soon as step 3 ends";
    EXPECT_TRUE(Shown(hud.ui->buttonGunDev));
}

}  // namespace
