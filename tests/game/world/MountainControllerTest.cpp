/*
 * Plays a mountain's melting cycle in a real engine, frame by frame, and checks what changes and
 * when. Build lays out the scene and fills the pointers that the other helpers read, so it has to
 * come first. The farmer is then put into or out of the mountain, and a test waits for a visible
 * change, such as the collider going off or the slimes coming out, and compares the game times.
 * Within a test each wait starts where the previous one ended, so the waits must follow the order
 * of the cycle.
 */
#include <gtest/gtest.h>

#include "tests/game/world/WorldFixture.h"

namespace {

using worldtest::WorldFixture;

// With a single looping state and no transitions, the parameters act as plain stored flags: the
// tests read back what the mountain set, and no state change interferes. A failed build is
// reported with its error text, but the null controller is still returned.
std::shared_ptr<const engine::AnimatorController> MountainAnimations() {
    std::string error;
    auto controller = engine::AnimatorControllerBuilder()
                          .Parameter("isTrigger")
                          .Parameter("isMelting")
                          .Parameter("isMeltingBack")
                          .Parameter("isBackNormal")
                          .State("Normal", 1.0f, true)
                          .Build(error);
    EXPECT_TRUE(controller) << error;
    return controller;
}

// A mountain with its flame and melt effects and two stuck slimes, and a farmer who walks in
// and out of it.
class MountainControllerTest : public WorldFixture {
protected:
    static constexpr glm::vec3 Away{0.0f, 0.0f, -40.0f};

    // Everything is wired before Load, so the creation steps already find the tag, the effects and
    // the stuck slimes in place.
    void Build(const std::string& mountainTag, float gunPower = 3.0f) {
        gc = &Registry();
        Floor(100.0f);
        farmer = &Farmer(*gc, Away);
        farmer->gunPower = gunPower;
        engine::GameObject& object =
            Zone("Mountain", mountainTag, {0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f});
        object.AddComponent<engine::Animator>(MountainAnimations());
        mountain = &object.AddComponent<MountainController>();
        mountain->FlameThrower = &object.CreateChild("Flame");
        mountain->MeltParticule = &object.CreateChild("Melt");
        // Both effects start switched off, so finding them active after Enter shows that the entry
        // switched them on.
        mountain->FlameThrower->SetActive(false);
        mountain->MeltParticule->SetActive(false);
        for (int i = 0; i < 2; ++i) {
            // Placed away from the farmer's path, so it is not caught on the way.
            SlimeController& slime =
                Slime("Stuck", gc->TagSlime, {12.0f + 3.0f * i, 0.0f, 12.0f}, true);
            // This is the place a caught slime is put away at, which the repeated release depends
            // on.
            slime.mountain = &object;
            slime.GetGameObject().SetActive(false);
            mountain->StuckSlimes.push_back(&slime);
        }
        Load();
        Frames(1);
        // The farmer's own first frame takes the stored gun power; the test's value wins.
        farmer->gunPower = gunPower;
    }

    // Sets the position directly instead of moving step by step; the contact is noticed only in a
    // later frame.
    void Walk(const glm::vec3& to) { farmer->GetGameObject().GetTransform().SetPosition(to); }

    // True only when both slimes are out; with just one of them active it still says no.
    bool Released() const {
        return mountain->StuckSlimes[0]->GetGameObject().ActiveSelf() &&
               mountain->StuckSlimes[1]->GetGameObject().ActiveSelf();
    }
    bool ColliderOn() const {
        return mountain->GetGameObject().GetComponent<engine::Collider>()->Enabled();
    }
    // Build never assigns anim, so this relies on the mountain having found its own animator
    // during the load or the first frame.
    bool Param(const std::string& name) const { return mountain->anim->GetBool(name); }

    // Walks the farmer in and returns the game time of the first frame that saw the entry.
    double Enter() {
        // The flag must be false beforehand. If a cycle were still running, the wait would end
        // after one frame and return a time that is not the entry.
        Walk({0.0f, 0.0f, 0.0f});
        return RunUntil([&] { return mountain->isMeltingContinue; }, 1.0);
    }

    GameController* gc = nullptr;
    PlayerController* farmer = nullptr;
    MountainController* mountain = nullptr;
};

TEST_F(MountainControllerTest, CycleTimingsFollowTheMountainsColour) {
    struct Case {
        const char* tag;
        float gunPower;
        double meltSeconds;
    };
    // This registry is not part of the scene; it only supplies default tags to compare with the
    // literals in the table.
    GameController tags;
    // With gun power 3 the expected waits rise by 5 s per colour: 3, 8, 13 and 18. A mountain
    // without a known tag waits 0 s whatever the gun power.
    const Case cases[] = {
        {"SlimeMountain", 3.0f, 3.0},
        {"BlueMountain", 3.0f, 8.0},
        {"PurpleMountain", 3.0f, 13.0},
        {"RedMountain", 3.0f, 18.0},
        {"Untagged", 3.0f, 0.0},
        // Fifteen gun upgrades from 3.0 leave about nothing to wait.
        {"SlimeMountain", 3.0f - 15 * 0.2f, 0.0},
    };
    ASSERT_EQ(tags.TagSlimeMountain, "SlimeMountain");
    ASSERT_EQ(tags.TagRedMountain, "RedMountain");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " with gun power " + std::to_string(c.gunPower));
        Build(c.tag, c.gunPower);
        EXPECT_FLOAT_EQ(mountain->MeltTime(), static_cast<float>(c.meltSeconds));

        // Later times are measured from this entry. For the blue mountain the collider goes off at
        // 8 s, the slimes are out at 10 s, growing back starts at 21 s and the collider returns at
        // 28 s.
        const double entered = Enter();
        ASSERT_GE(entered, 0.0);
        EXPECT_TRUE(mountain->FlameThrower->ActiveSelf());
        EXPECT_TRUE(mountain->MeltParticule->ActiveSelf());
        EXPECT_TRUE(Param(mountain->animBoolIsTrigger));

        const double melting = RunUntil([&] { return !ColliderOn(); }, c.meltSeconds + 1.0);
        // A frame lasts about 0.017 s, so 0.05 allows for three frames. The later tolerances are
        // wider because the rounding of several waits can add up.
        EXPECT_NEAR(melting - entered, c.meltSeconds, 0.05);
        EXPECT_FALSE(mountain->FlameThrower->ActiveSelf());
        EXPECT_TRUE(Param(mountain->animBoolIsMelting));
        // Leaving now cannot stop the cycle: the mountain takes part in no contact.
        Walk(Away);
        EXPECT_FALSE(Released());

        const double released = RunUntil([&] { return Released(); }, 3.0);
        EXPECT_NEAR(released - entered, c.meltSeconds + 2.0, 0.07);
        for (SlimeController* slime : mountain->StuckSlimes)
            EXPECT_EQ(slime->GetGameObject().Tag(), "Slime");

        const double growing =
            RunUntil([&] { return Param(mountain->animBoolIsMeltingBack); }, 12.0);
        EXPECT_NEAR(growing - entered, c.meltSeconds + 13.0, 0.1);
        const double ready = RunUntil([&] { return ColliderOn(); }, 10.0);
        EXPECT_NEAR(ready - entered, c.meltSeconds + 10.0 + 10.0, 0.12);
        EXPECT_FALSE(Param(mountain->animBoolIsTrigger));
        EXPECT_FALSE(Param(mountain->animBoolIsMelting));
        EXPECT_FALSE(Param(mountain->animBoolIsMeltingBack));
        EXPECT_FALSE(Param(mountain->animBoolIsBackNormal));
        EXPECT_FALSE(mountain->isMeltingContinue);
    }
}

TEST_F(MountainControllerTest, LeavingBeforeTheMeltTimeReleasesNothing) {
    Build("BlueMountain");
    Enter();
    // The blue mountain needs 8 s at gun power 3, so the farmer leaves one second too early.
    Run(7.0);
    Walk(Away);
    Run(0.1);
    EXPECT_FALSE(mountain->isMeltingContinue);
    EXPECT_FALSE(mountain->FlameThrower->ActiveSelf());
    EXPECT_FALSE(mountain->MeltParticule->ActiveSelf());
    EXPECT_FALSE(Param(mountain->animBoolIsTrigger));
    // Long enough for the remaining second and the 2 s until the release to pass, had the wait
    // gone on.
    Run(10.0);
    EXPECT_FALSE(Released());
    EXPECT_TRUE(ColliderOn());

    // A visit cut short and resumed at once starts the full wait again: the cancelled
    // wait does not melt the mountain on the second visit's behalf.
    Enter();
    Run(7.0);
    Walk(Away);
    Run(0.5);
    const double entered = Enter();
    // The second visit needs 8 + 2 = 10 s. A surviving first wait would have released the slimes
    // about 2.5 s after this entry, since 7.5 s had already gone by.
    const double released = RunUntil([&] { return Released(); }, 12.0);
    EXPECT_NEAR(released - entered, 10.0, 0.07);
}

TEST_F(MountainControllerTest, FarmerStillInsideWhenTheColliderReturnsStartsANewCycle) {
    Build("SlimeMountain");
    const double entered = Enter();
    // The collider is still on at this point. Without first waiting for it to go off, the next
    // wait would end at once.
    RunUntil([&] { return !ColliderOn(); }, 4.0);
    const double ready = RunUntil([&] { return ColliderOn(); }, 25.0);
    ASSERT_GT(ready, entered);
    // Leaves a few frames for the returned collider to register the farmer, who has not moved.
    Run(0.1);
    EXPECT_TRUE(mountain->isMeltingContinue);
    EXPECT_TRUE(mountain->FlameThrower->ActiveSelf());
}

TEST_F(MountainControllerTest, CaughtSlimeIsReleasedAgainAtTheNextMelt) {
    Build("SlimeMountain");
    Enter();
    RunUntil([&] { return Released(); }, 6.0);
    SlimeController& slime = *mountain->StuckSlimes[0];
    // Catches the slime directly, without the farmer touching it. It is put away after 0.8 s,
    // which the following second covers.
    slime.PlayerInterection();
    Run(1.0);
    ASSERT_FALSE(slime.GetGameObject().ActiveSelf());
    ASSERT_EQ(slime.GetGameObject().Tag(), "CollectedSlime");
    // The farmer has to be gone before the collider returns, or a new cycle would start by itself
    // and Enter would not mark its beginning.
    Walk(Away);
    RunUntil([&] { return ColliderOn(); }, 25.0);

    Enter();
    // The release is due 3 + 2 = 5 s after the entry, within the 6 s allowed.
    const double back = RunUntil([&] { return slime.GetGameObject().ActiveSelf(); }, 6.0);
    ASSERT_GE(back, 0.0);
    EXPECT_EQ(slime.GetGameObject().Tag(), "Slime");
    EXPECT_LT(glm::distance(slime.GetGameObject().GetTransform().Position(),
                            mountain->GetGameObject().GetTransform().Position()),
              0.01f);
}

}  // namespace
