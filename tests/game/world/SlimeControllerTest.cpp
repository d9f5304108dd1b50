/*
 * Checks how a slime behaves in each stage of its life: wandering while wild, being caught and put
 * away, getting stuck in a mountain and leaving it again, and walking, growing or shrinking once
 * harvested. The stage is carried by the object's tag, so the tests choose a starting tag, call
 * the slime's methods directly or let contacts happen, run frames, and then read the tag, the
 * active flag and the position. Slimes that need no walking are built without an agent, and some
 * tests lay no floor. Load and usually one frame come first, because the slime looks up its
 * animator and agent itself.
 */
#include <gtest/gtest.h>

#include "tests/game/world/WorldFixture.h"

namespace {

using worldtest::WorldFixture;

class SlimeControllerTest : public WorldFixture {
protected:
    // A missing animator counts as false. An expected true therefore also proves that the animator
    // was found, while an expected false does not.
    static bool Bool(const SlimeController& slime, const std::string& name) {
        return slime.anim != nullptr && slime.anim->GetBool(name);
    }
};

TEST_F(SlimeControllerTest, WildSlimeKeepsItsDestinationUntilWithinStoppingDistance) {
    Registry();
    Floor(40.0f);
    SlimeController& slime = Slime("Wild", "Slime", {0.0f, 0.0f, 0.0f}, true);
    Load();
    Frames(1);

    ASSERT_NE(slime.agent, nullptr);
    EXPECT_EQ(slime.agent->Speed(), slime.speed);
    // Jumping is the wild slime's resting animation, already on after the first frame.
    EXPECT_TRUE(Bool(slime, slime.animBoolJumping));
    // The first destination is a mesh point near the random sample, within the walk radius.
    const glm::vec3 first = slime.finalPosition;
    EXPECT_LE(glm::distance(first, slime.randomPosition), slime.walkRadius);
    // The slime stands at the origin, so the distance from the origin is the length of the random
    // offset. The small extra allows for rounding.
    EXPECT_LE(glm::distance(slime.randomPosition, glm::vec3(0.0f)), slime.walkRadius + 1e-3f);

    // While the agent is on its way, every frame leaves the destination alone.
    int pickedWhileWalking = 0;
    // Arrivals are counted by a changed destination, so picking exactly the same point twice in a
    // row would not count.
    int arrivals = 0;
    glm::vec3 current = first;
    for (int frame = 0; frame < 60 * 20 && arrivals < 3; ++frame) {
        // Has to be read before the frame: afterwards the slime may already have a new
        // destination, and the distance would belong to that one.
        const bool wasFar = slime.agent->RemainingDistance() > slime.agent->StoppingDistance();
        Frames(1);
        if (slime.finalPosition != current) {
            if (wasFar)
                ++pickedWhileWalking;
            ++arrivals;
            current = slime.finalPosition;
        }
    }
    EXPECT_EQ(pickedWhileWalking, 0);
    EXPECT_EQ(arrivals, 3) << "the slime should have arrived and picked new points";
}

TEST_F(SlimeControllerTest, NoMeshPointWithinTheWalkRadiusGivesTheWorldOrigin) {
    Registry();
    Floor(10.0f);
    // A floor of 10 reaches 5 units each way, so around (100, 100) there is no mesh within the
    // radius of 3. Neither slime needs an agent, since the search asks the navigation mesh itself.
    SlimeController& lost = Slime("Lost", "Slime", {100.0f, 0.0f, 100.0f}, false);
    SlimeController& home = Slime("Home", "Slime", {1.0f, 0.0f, 1.0f}, false);
    Load();
    Frames(1);

    EXPECT_EQ(lost.RandomNavMeshLocation(), glm::vec3(0.0f));
    EXPECT_EQ(lost.finalPosition, glm::vec3(0.0f));
    // The sample stays near the slime, roughly 140 units from the origin. That shows the origin is
    // the fallback and not a point that happened to be drawn.
    EXPECT_GT(glm::distance(lost.randomPosition, glm::vec3(0.0f)), 50.0f);

    // From (1, 1) a sample ends at most about 1.41 + 3 = 4.41 units from the centre, still within
    // the floor's 5, so a mesh point is in reach.
    const glm::vec3 found = home.RandomNavMeshLocation();
    EXPECT_LE(glm::distance(found, home.randomPosition), home.walkRadius);
}

TEST_F(SlimeControllerTest, OnlyTheFirstNavigationAreaCountsForWandering) {
    Registry();
    engine::GameObject& floor = Object("OtherArea", nullptr, {0.0f, -0.5f, 0.0f});
    auto& source = floor.AddComponent<engine::NavMeshSource>();
    source.SetSize({20.0f, 1.0f, 20.0f});
    // Apart from this area number the ground equals one laid by Floor(20). The slime stands off
    // the origin, so a point found nearby would differ from the fallback.
    source.SetArea(1);
    SlimeController& slime = Slime("Wild", "Slime", {2.0f, 0.0f, 2.0f}, false);
    Load();
    Frames(1);

    EXPECT_EQ(slime.RandomNavMeshLocation(), glm::vec3(0.0f));
}

TEST_F(SlimeControllerTest, CaughtSlimeIsPutAwayAtItsMountainAndComesBackAtTheNextMelt) {
    GameController& gc = Registry();
    Floor(40.0f);
    // The mountain is raised to height 2 so that the slime's own position and that of its look can
    // be told apart after it is put away.
    engine::GameObject& home = Object("Mountain", nullptr, {8.0f, 2.0f, -6.0f});
    SlimeController& slime = Slime("Wild", gc.TagSlime, {0.0f, 0.0f, 0.0f}, true);
    slime.mountain = &home;
    Load();
    Frames(1);

    slime.PlayerInterection();
    engine::GameObject& object = slime.GetGameObject();
    auto* collider = object.GetComponent<engine::Collider>();
    // While caught the collider is solid; it becomes a trigger again only when the slime is let
    // out.
    EXPECT_FALSE(collider->IsTrigger());
    EXPECT_TRUE(Bool(slime, slime.animBoolCatch));
    EXPECT_FALSE(Bool(slime, slime.animBoolJumping));

    // It still carries "Slime" while the 0.8 s pass.
    Run(0.75);
    EXPECT_EQ(object.Tag(), "Slime");
    EXPECT_TRUE(object.ActiveSelf());

    // The two runs end at 0.75 s and about 0.85 s after the catch, one on each side of the 0.8 s
    // delay.
    Run(0.1);
    EXPECT_EQ(object.Tag(), "CollectedSlime");
    EXPECT_FALSE(object.ActiveSelf());
    EXPECT_EQ(object.GetTransform().Position(), home.GetTransform().Position());
    // The look is set down at height 0 below the mountain's point, without the 0.5 it normally
    // stands above the slime.
    EXPECT_EQ(object.Child(0).GetTransform().Position(), glm::vec3(8.0f, 0.0f, -6.0f));
    // The animation flags are reset before the object goes inactive, so the slime comes back
    // jumping and not still caught.
    EXPECT_FALSE(Bool(slime, slime.animBoolCatch));
    EXPECT_TRUE(Bool(slime, slime.animBoolJumping));

    // Collected, it waits inactive whatever time passes.
    Run(2.0);
    EXPECT_FALSE(object.ActiveSelf());

    slime.MountainMelted();
    EXPECT_EQ(object.Tag(), "Slime");
    EXPECT_TRUE(object.ActiveSelf());
    EXPECT_TRUE(collider->IsTrigger());
    EXPECT_TRUE(slime.agent->Enabled());
    EXPECT_TRUE(Bool(slime, slime.animBoolJumping));
    // The mountain's own point is 2 units above this one, so the check holds whether or not the
    // agent has already drawn the slime down to the floor.
    EXPECT_LT(glm::distance(object.GetTransform().Position(), glm::vec3(8.0f, 0.0f, -6.0f)), 2.5f);

    // Wild again, it wanders from its mountain.
    Frames(2);
    EXPECT_LE(glm::distance(slime.finalPosition, slime.randomPosition), slime.walkRadius);
}

TEST_F(SlimeControllerTest, ACaughtSlimeWithoutHomeMountainIsPutAwayWhereItWas) {
    Registry();
    SlimeController& slime = Slime("Homeless", "Slime", {3.0f, 0.0f, 4.0f}, false);
    Load();
    Frames(1);

    slime.PlayerInterection();
    Run(1.0);
    EXPECT_EQ(slime.GetGameObject().Tag(), "CollectedSlime");
    EXPECT_FALSE(slime.GetGameObject().ActiveSelf());
    // With no mountain set the slime keeps its exact position, and the warning below is the only
    // other trace of it.
    EXPECT_EQ(slime.GetTransform().Position(), glm::vec3(3.0f, 0.0f, 4.0f));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "no home mountain"));
}

TEST_F(SlimeControllerTest, StuckSlimeLetOutBeforeItsFirstFrameBecomesWild) {
    GameController& gc = Registry();
    Floor(40.0f);
    SlimeController& stuck = Slime("Stuck", "Untagged", {2.0f, 0.0f, 2.0f}, true);
    // Switched off before Load, so the creation step is skipped and the slime has no animator yet
    // when the mountain lets it out.
    stuck.GetGameObject().SetActive(false);
    Load();
    Frames(2);
    EXPECT_FALSE(stuck.IsAwake());

    stuck.MountainMelted();
    EXPECT_EQ(stuck.GetGameObject().Tag(), gc.TagSlime);
    EXPECT_TRUE(stuck.GetGameObject().ActiveSelf());
    EXPECT_NE(stuck.anim, nullptr) << "the creation step runs inside the activation";
    Frames(1);
    ASSERT_NE(stuck.agent, nullptr);
    // A path may still be in calculation after a single frame, and a search without a result
    // leaves the destination at the origin, so each of the three outcomes is accepted.
    EXPECT_TRUE(stuck.agent->HasPath() || stuck.agent->PathPending() ||
                stuck.finalPosition == glm::vec3(0.0f));
}

TEST_F(SlimeControllerTest, CollectedSlimeNeitherWandersNorReactsToTheBarn) {
    GameController& gc = Registry();
    Floor(40.0f);
    engine::GameObject& drop = Object("Drop", nullptr, {-5.0f, 0.0f, 0.0f});
    Zone("Barn", gc.TagBarn, {0.0f, 0.0f, 0.0f}, {6.0f, 4.0f, 6.0f});
    // Outside the barn at first: the box reaches 3 units from its centre and the slime stands at
    // 5.
    SlimeController& slime = Slime("Collected", gc.TagCollectedSlime, {5.0f, 0.0f, 5.0f}, true);
    slime.barnLocation = &drop;
    Load();
    Frames(1);
    const float speed = slime.agent->Speed();

    // Into the barn: nothing changes while it is collected.
    slime.GetGameObject().GetTransform().SetPosition({1.0f, 0.0f, 1.0f});
    // The agent is warped along with the transform so that both agree on the place. Clearing its
    // path means that any path found later was set by the slime's own code.
    slime.agent->Warp({1.0f, 0.0f, 1.0f});
    slime.agent->ResetPath();
    Run(1.0);
    EXPECT_EQ(slime.agent->Speed(), speed);
    EXPECT_NE(slime.agent->Destination(), drop.GetTransform().Position());
    EXPECT_FALSE(slime.agent->HasPath());
}

TEST_F(SlimeControllerTest, ActiveCollectedSlimeTouchingAMountainBecomesStuckThere) {
    GameController& gc = Registry();
    const std::string mountainTags[] = {gc.TagSlimeMountain, gc.TagBlueMountain,
                                        gc.TagPurpleMountain, gc.TagRedMountain};
    std::vector<SlimeController*> slimes;
    std::vector<engine::GameObject*> mountains;
    float x = 0.0f;
    for (const std::string& tag : mountainTags) {
        mountains.push_back(&Zone("Mountain " + tag, tag, {x, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f}));
        slimes.push_back(&Slime("Slime " + tag, gc.TagCollectedSlime, {x, 0.0f, 0.0f}, false));
        // Mountains 2 units wide stand 20 apart, so each slime touches only its own.
        x += 20.0f;
    }
    // Shares the first mountain's box with a collected slime, so the two differ in their tag and
    // not in the contact.
    SlimeController& wild = Slime("Wild", gc.TagSlime, {0.0f, 0.0f, 0.5f}, false);
    Load();
    Run(0.2);

    for (std::size_t i = 0; i < slimes.size(); ++i) {
        SCOPED_TRACE(mountainTags[i]);
        EXPECT_FALSE(slimes[i]->GetGameObject().ActiveSelf());
        EXPECT_EQ(slimes[i]->GetGameObject().Tag(), "Slime");
        // The slime takes the mountain it touched as its home, although none was set before.
        EXPECT_EQ(slimes[i]->mountain, mountains[i]);
    }
    // A wild slime in a mountain is not put away.
    EXPECT_TRUE(wild.GetGameObject().ActiveSelf());
    EXPECT_EQ(wild.mountain, nullptr);
}

// Growing ends with its animation. Shrinking ends with its animation or after 5 s, whichever comes
// first: a state of 2 s gives 2 and one of 9 s gives 5.
TEST_F(SlimeControllerTest, HarvestedSlimeIsDestroyedWhenItsAnimationEnds) {
    struct Case {
        const char* name;
        bool grow;
        float stateSeconds;
        double destroyedAfter;  // seconds from the harvest call
    };
    const Case cases[] = {
        {"growing plays through", true, 1.0f, 1.0},
        {"short shrinking plays through", false, 2.0f, 2.0},
        {"long shrinking ends at the delay", false, 9.0f, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Engine& e = engine;
        // The cases share one engine, so the previous registry and slime are removed before the
        // next scene is built.
        for (engine::GameObject* root : e.Roots())
            e.Destroy(*root);
        e.ProcessDestruction();

        Registry();
        SlimeController& slime = Slime("Released", "CyanSlime", {0.0f, 0.0f, 0.0f}, false);
        // Replaces the fixture's one-second states before Load, so the slime only ever sees this
        // case's lengths.
        slime.GetGameObject().GetComponent<engine::Animator>()->SetController(
            worldtest::SlimeAnimations(c.stateSeconds, c.stateSeconds));
        Load();
        Frames(1);
        // This reference turns false once the object is destroyed; the plain slime reference must
        // not be used after that.
        engine::Ref<engine::GameObject> object(&slime.GetGameObject());

        const double start = Now();
        slime.GetGameObject().SetTag("HarvestedSlime");
        if (c.grow) {
            slime.AnimationGrowing();
        } else {
            slime.AnimationSmalling();
        }
        EXPECT_FALSE(slime.anim->GetBool(slime.animBoolJumping));
        // The limit lies above the longest state of 9 s, so a slime that played it to the end
        // would fail with its measured time and not as never destroyed.
        const double gone = RunUntil([&] { return !object; }, 12.0);
        ASSERT_GE(gone, 0.0) << "never destroyed";
        EXPECT_NEAR(gone - start, c.destroyedAfter, 0.1);
    }
}

TEST_F(SlimeControllerTest, FinalAnimationEventDestroysTheSlime) {
    Registry();
    SlimeController& slime = Slime("Released", "CyanSlime", {0.0f, 0.0f, 0.0f}, false);
    Load();
    Frames(1);
    engine::Ref<engine::GameObject> object(&slime.GetGameObject());

    // An event with another name has to be ignored, since only the final one may end the slime.
    slime.OnAnimationEvent("somethingElse");
    Frames(1);
    EXPECT_TRUE(object);
    slime.OnAnimationEvent("animSlimeFinalEvent");
    Frames(1);
    EXPECT_FALSE(object);
}

TEST_F(SlimeControllerTest, HarvestedSlimeInTheBarnWalksTowardTheDropPoint) {
    GameController& gc = Registry();
    Floor(40.0f);
    engine::GameObject& drop = Object("Drop", nullptr, {-4.0f, 0.0f, 0.0f});
    Zone("Barn", gc.TagBarn, {0.0f, 0.0f, 0.0f}, {12.0f, 4.0f, 12.0f});
    // The barn reaches 6 units each way, so both slimes start inside it and the contact comes
    // without moving them. They stand on opposite sides of the line to the drop point, equally far
    // from it.
    SlimeController& walker = Slime("Walker", gc.TagHarvastedSlime, {4.0f, 0.0f, 3.0f}, true);
    SlimeController& slider = Slime("Slider", gc.TagHarvastedSlime, {4.0f, 0.0f, -3.0f}, false);
    walker.barnLocation = &drop;
    slider.barnLocation = &drop;
    Load();

    const float walkerStart = glm::distance(walker.GetTransform().Position(), {-4.0f, 0.0f, 0.0f});
    const float sliderStart = glm::distance(slider.GetTransform().Position(), {-4.0f, 0.0f, 0.0f});
    Run(2.0);
    EXPECT_TRUE(walker.anim->GetBool(walker.animBoolJumping));
    // The start is about 8.54 units away. At speed 4 the walker can cover up to 8 in the two
    // seconds, and at least 3 are asked for.
    EXPECT_LT(glm::distance(walker.GetTransform().Position(), drop.GetTransform().Position()),
              walkerStart - 3.0f);
    // Without an agent it only slides one frame's step on first contact.
    EXPECT_LT(glm::distance(slider.GetTransform().Position(), drop.GetTransform().Position()),
              sliderStart);
}

}  // namespace
