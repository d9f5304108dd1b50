#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/engine/nav/NavFixture.h"
#include "tests/engine/nav/Wanderer.h"

namespace {

using tests::Dt;
using tests::NavFixture;
using tests::Wanderer;

class CrowdDetailTest : public NavFixture {
protected:
    // A field with a few obstacles, wanderers all over it and a focus walking across, so
    // agents change between the near and the far lanes. Returns every agent's position
    // after the given frames.
    std::vector<glm::vec3> WanderingField(int agents, int frames, std::vector<int>* picks,
                                          int threads) {
        World().SetThreadCount(threads);
        Ground({0, 0, 0}, 80, 80);
        Obstacle({10, 0, 0}, {2, 1, 12});
        engine::NavMeshObstacle& gate = Obstacle({-10, 0, 5}, {8, 1, 2});
        EXPECT_TRUE(World().Build());
        World().SetDetailRadius(12.0f);
        engine::GameObject& focus = engine.CreateObject("Focus");
        focus.GetTransform().SetPosition({-30, 0, 0});
        World().SetFocus(&focus);
        std::vector<Wanderer*> wanderers;
        for (int i = 0; i < agents; ++i) {
            engine::NavMeshAgent& a = Agent({-36.0f + 2.5f * static_cast<float>(i % 29), 0,
                                             -30.0f + 6.0f * static_cast<float>(i / 29)});
            a.SetStoppingDistance(static_cast<float>(i % 3) * 0.5f);
            wanderers.push_back(&a.GetGameObject().AddComponent<Wanderer>(35.0f));
        }
        for (int f = 0; f < frames; ++f) {
            focus.GetTransform().SetPosition(
                {-30.0f + 60.0f * static_cast<float>(f) / frames, 0, 0});
            if (f == frames / 3)
                gate.SetEnabled(false);
            if (f == 2 * frames / 3)
                gate.SetEnabled(true);
            engine.Frame(Dt);
        }
        std::vector<glm::vec3> positions;
        for (engine::GameObject* o : engine.AllObjects()) {
            if (o->GetComponent<engine::NavMeshAgent>() != nullptr)
                positions.push_back(o->GetTransform().Position());
        }
        if (picks != nullptr) {
            for (Wanderer* w : wanderers)
                picks->push_back(w->picks);
        }
        return positions;
    }

    static constexpr int DenseAgents = 2100;
    static glm::vec3 DenseStart(int i) {
        return {-20.0f + 0.8f * static_cast<float>(i % 50), 0.0f,
                -19.0f + 0.9f * static_cast<float>(i / 50)};
    }
    // Wanderers packed closer than they may stand, over a plain field, all in full detail;
    // every position after a few frames. The transforms the crowd wrote, on whatever
    // threads, are in the engine's list of moved objects, each once.
    std::vector<glm::vec3> DenseCrowd(int threads) {
        World().SetThreadCount(threads);
        World().SetPathBudget(DenseAgents);
        Ground({0, 0, 0}, 80, 80);
        EXPECT_TRUE(World().Build());
        for (int i = 0; i < DenseAgents; ++i)
            Agent(DenseStart(i)).GetGameObject().AddComponent<Wanderer>(38.0f);
        for (int f = 0; f < 30; ++f)
            engine.Frame(Dt);
        std::vector<engine::GameObject*> moved;
        engine.TakeMovedObjects(moved);
        const std::set<engine::GameObject*> distinct(moved.begin(), moved.end());
        EXPECT_EQ(distinct.size(), moved.size());
        std::vector<glm::vec3> positions;
        for (engine::GameObject* o : engine.AllObjects()) {
            if (o->GetComponent<engine::NavMeshAgent>() != nullptr) {
                positions.push_back(o->GetTransform().Position());
                EXPECT_TRUE(distinct.contains(o)) << o->Name();
            }
        }
        return positions;
    }
};

// The crowd's step is shared out over threads; how many must not change where anyone goes.
TEST_F(CrowdDetailTest, TwoIdenticalRunsEndInIdenticalPositionsOnOneThreadOrSeveral) {
    std::vector<int> picks;
    const std::vector<glm::vec3> first = WanderingField(80, 1800, &picks, 1);

    // The same scene in a fresh engine, same seed, on several threads.
    std::vector<glm::vec3> second;
    {
        class Again : public CrowdDetailTest {
        public:
            void TestBody() override {}
            std::vector<glm::vec3> Run() { return WanderingField(80, 1800, nullptr, 5); }
        } again;
        second = again.Run();
    }
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i], second[i]) << "agent " << i;

    // Every wanderer got somewhere and set off again, near the focus or far from it.
    for (std::size_t i = 0; i < picks.size(); ++i)
        EXPECT_GE(picks[i], 2) << "agent " << i;
}

// A crowd big enough that every pass of the step, and the world's passes over its agents,
// go over the threads: where everyone stands after a few frames is the same on one thread
// and on several.
TEST_F(CrowdDetailTest, ABigDenseCrowdEndsTheSameOnOneThreadOrSeveral) {
    const std::vector<glm::vec3> first = DenseCrowd(1);
    std::vector<glm::vec3> second;
    {
        class Again : public CrowdDetailTest {
        public:
            void TestBody() override {}
            std::vector<glm::vec3> Run() { return DenseCrowd(4); }
        } again;
        second = again.Run();
    }
    ASSERT_EQ(first.size(), static_cast<std::size_t>(DenseAgents));
    ASSERT_EQ(first.size(), second.size());
    int moved = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i], second[i]) << "agent " << i;
        moved += glm::distance(first[i], DenseStart(static_cast<int>(i))) > 0.1f;
    }
    EXPECT_GT(moved, DenseAgents / 2);
}

TEST_F(CrowdDetailTest, FarAgentsGlideAndArriveLikeNearOnes) {
    Ground({0, 0, 0}, 120, 20);
    EXPECT_TRUE(World().Build());
    World().SetDetailRadius(10.0f);
    engine::GameObject& focus = engine.CreateObject("Focus");
    focus.GetTransform().SetPosition({-50, 0, 0});
    World().SetFocus(&focus);

    engine::NavMeshAgent& nearAgent = Agent({-50, 0, -5}, "Near");
    engine::NavMeshAgent& farAgent = Agent({0, 0, -5}, "Far");
    ASSERT_TRUE(nearAgent.SetDestination({-50, 0, 5}));
    ASSERT_TRUE(farAgent.SetDestination({0, 0, 5}));
    // Changing the turns on the way keeps every agent where it is, on its way.
    engine.Frame(Dt);
    World().SetFarUpdateInterval(3);
    EXPECT_TRUE(farAgent.HasPath());
    int nearFrames = -1, farFrames = -1;
    glm::vec3 previous = Position(farAgent);
    for (int f = 1; f <= 600 && (nearFrames < 0 || farFrames < 0); ++f) {
        engine.Frame(Dt);
        if (nearFrames < 0 && !nearAgent.HasPath())
            nearFrames = f;
        if (farFrames < 0 && !farAgent.HasPath())
            farFrames = f;
        // No jumps: a step of about the frame's travel, every frame.
        const float step = glm::distance(Position(farAgent), previous);
        EXPECT_LE(step, 1.5f * farAgent.Speed() * Dt) << "frame " << f;
        previous = Position(farAgent);
    }
    ASSERT_GT(nearFrames, 0);
    ASSERT_GT(farFrames, 0);
    EXPECT_NEAR(farFrames, nearFrames, 12);
    EXPECT_LT(Flat(Position(farAgent), {0, 0, 5}), 0.1f);
    EXPECT_LT(Flat(Position(nearAgent), {-50, 0, 5}), 0.1f);
}

}  // namespace
