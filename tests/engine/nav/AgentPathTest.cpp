#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/nav/NavFixture.h"

namespace {

using engine::NavPathStatus;
using tests::Dt;
using tests::NavFixture;

class AgentPathTest : public NavFixture {};

// A wall across the straight line from start to goal: the path bends around its end.
struct WallScene {
    glm::vec3 start{0.0f, 0.0f, -8.0f};
    glm::vec3 goal{0.0f, 0.0f, 8.0f};
};

TEST_F(AgentPathTest, WalksAroundAnObstacleAlongAShrinkingPathAndArrives) {
    struct Case {
        float stoppingDistance;
    };
    for (const Case c : {Case{0.0f}, Case{1.5f}}) {
        SCOPED_TRACE(c.stoppingDistance);
        engine::Engine& e = engine;
        for (engine::GameObject* root : e.Roots())
            e.Destroy(*root);
        e.ProcessDestruction();

        WallScene scene;
        Ground({0, 0, 0}, 30, 30);
        Obstacle({0, 0, 0}, {12, 1, 1});
        EXPECT_TRUE(World().Build());
        engine::NavMeshAgent& agent = Agent(scene.start);
        agent.SetStoppingDistance(c.stoppingDistance);
        EXPECT_EQ(agent.RemainingDistance(), 0.0f);

        ASSERT_TRUE(agent.SetDestination(scene.goal));
        // The path is there on the next line: a corner at the wall's end, not the goal.
        EXPECT_TRUE(agent.HasPath());
        EXPECT_EQ(agent.PathStatus(), NavPathStatus::Complete);
        const glm::vec3 corner = agent.SteeringTarget();
        EXPECT_GT(std::fabs(corner.x), 6.0f);
        EXPECT_LT(std::fabs(corner.z), 2.0f);
        const float straight = glm::distance(scene.start, scene.goal);
        const float first = agent.RemainingDistance();
        EXPECT_GT(first, straight + 2.0f);
        // The measure follows the path: start to corner to ... to goal, never less.
        EXPECT_GE(first + 1e-3f,
                  glm::distance(scene.start, corner) + glm::distance(corner, scene.goal));

        float previous = first;
        bool sawCornerInTheWay = false;
        int frames = 0;
        while (agent.HasPath() && frames < 60 * 20) {
            e.Frame(Dt);
            ++frames;
            if (!agent.HasPath())
                break;
            const float now = agent.RemainingDistance();
            EXPECT_LE(now, previous + 0.05f) << "frame " << frames;
            previous = now;
            if (Position(agent).z < -1.0f &&
                glm::distance(agent.SteeringTarget(), scene.goal) > 1.0f)
                sawCornerInTheWay = true;
        }
        EXPECT_TRUE(sawCornerInTheWay);
        ASSERT_FALSE(agent.HasPath()) << "never arrived";
        EXPECT_LE(agent.RemainingDistance(), agent.StoppingDistance());
        EXPECT_EQ(agent.Velocity(), glm::vec3(0.0f));
        EXPECT_LE(Flat(Position(agent), scene.goal),
                  std::max(c.stoppingDistance, engine::NavMeshAgent::ArrivalEpsilon) + 0.05f);
        // It stays where it arrived.
        const glm::vec3 arrived = Position(agent);
        Run(0.5f);
        EXPECT_LT(glm::distance(Position(agent), arrived), 1e-3f);
    }
}

TEST_F(AgentPathTest, SwitchedOffAgentStandsStillAndComesBackWithoutADestination) {
    Ground({0, 0, 0}, 30, 30);
    EXPECT_TRUE(World().Build());
    engine::NavMeshAgent& agent = Agent({-5, 0, 0});
    ASSERT_TRUE(agent.SetDestination({10, 0, 0}));
    Run(0.5f);
    ASSERT_GT(glm::length(agent.Velocity()), 0.5f);

    agent.SetEnabled(false);
    const glm::vec3 stopped = Position(agent);
    Run(1.0f);
    EXPECT_EQ(Position(agent), stopped);
    EXPECT_FALSE(agent.HasPath());
    EXPECT_EQ(agent.RemainingDistance(), 0.0f);
    EXPECT_FALSE(agent.SetDestination({10, 0, 0}));

    agent.SetEnabled(true);
    EXPECT_TRUE(agent.IsOnNavMesh());
    EXPECT_FALSE(agent.HasPath());
    EXPECT_LT(glm::distance(Position(agent), stopped), 0.05f);
    Run(0.5f);
    EXPECT_LT(glm::distance(Position(agent), stopped), 0.05f);
    ASSERT_TRUE(agent.SetDestination({10, 0, 0}));
    EXPECT_GE(RunUntilArrived(agent, 10.0f), 0);
    EXPECT_LT(Flat(Position(agent), {10, 0, 0}), 0.1f);
}

TEST_F(AgentPathTest, DestinationThatMovesEveryFrameIsFollowedSmoothly) {
    // Like a farmer on a stick: a destination one unit ahead, moved every frame, turning.
    Ground({0, 0, 0}, 40, 40);
    EXPECT_TRUE(World().Build());
    engine::NavMeshAgent& agent = Agent({0, 0, 0});
    agent.SetSpeed(4.0f);
    agent.SetAcceleration(50.0f);
    float angle = 0.0f;
    for (int i = 0; i < 120; ++i) {
        angle += 0.01f;
        const glm::vec3 ahead = Position(agent) + glm::vec3(std::sin(angle), 0, std::cos(angle));
        ASSERT_TRUE(agent.SetDestination(ahead));
        ASSERT_TRUE(agent.HasPath());
        EXPECT_LT(glm::distance(agent.SteeringTarget(), ahead), 0.05f);
        engine.Frame(Dt);
    }
    EXPECT_GT(glm::length(Position(agent)), 4.0f * 2.0f * 0.6f);

    // With no acceleration the agent keeps its velocity whatever it is asked.
    const glm::vec3 velocity = agent.Velocity();
    agent.SetAcceleration(0.0f);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(agent.SetDestination(Position(agent) + glm::vec3(1, 0, 0)));
        engine.Frame(Dt);
    }
    EXPECT_LT(glm::distance(agent.Velocity(), velocity), 1e-3f);
}

TEST_F(AgentPathTest, ALoweredSpeedHoldsAtOnce) {
    // The farmer let go: its own position as the destination and a speed of 0 stop it in
    // the next frame, whatever its acceleration; a lowered speed caps a running agent.
    Ground({0, 0, 0}, 40, 40);
    EXPECT_TRUE(World().Build());
    engine::NavMeshAgent& agent = Agent({-10, 0, 0});
    agent.SetSpeed(5.0f);
    agent.SetAcceleration(20.0f);
    ASSERT_TRUE(agent.SetDestination({15, 0, 0}));
    Run(1.0f);
    ASSERT_GT(glm::length(agent.Velocity()), 4.0f);

    agent.SetSpeed(2.0f);
    engine.Frame(Dt);
    EXPECT_LE(glm::length(agent.Velocity()), 2.0f + 1e-4f);

    ASSERT_TRUE(agent.SetDestination(Position(agent)));
    agent.SetSpeed(0.0f);
    const glm::vec3 stopped = Position(agent);
    engine.Frame(Dt);
    Run(0.25f);
    EXPECT_LT(Flat(Position(agent), stopped), 1e-4f);
    EXPECT_LT(glm::length(agent.Velocity()), 1e-4f);
}

TEST_F(AgentPathTest, TurnsTowardItsMotionAtItsAngularSpeed) {
    Ground({0, 0, 0}, 30, 30);
    EXPECT_TRUE(World().Build());
    engine::NavMeshAgent& agent = Agent({0, 0, 0});
    agent.SetAngularSpeed(90.0f);
    agent.SetAcceleration(1000.0f);
    // Facing +Z, walking toward +X: a quarter turn takes a second.
    ASSERT_TRUE(agent.SetDestination({10, 0, 0}));
    float previousYaw = 0.0f;
    for (int i = 0; i < 30; ++i) {
        engine.Frame(Dt);
        const glm::vec3 f = agent.GetTransform().Forward();
        const float yaw = glm::degrees(std::atan2(f.x, f.z));
        EXPECT_LE(yaw - previousYaw, 90.0f * Dt + 0.01f);
        previousYaw = yaw;
    }
    EXPECT_GT(previousYaw, 30.0f);
    Run(1.0f);
    const glm::vec3 f = agent.GetTransform().Forward();
    EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 90.0f, 1.0f);

    engine::NavMeshAgent& still = Agent({0, 0, 5}, "Still");
    still.SetUpdateRotation(false);
    ASSERT_TRUE(still.SetDestination({-10, 0, 5}));
    Run(0.5f);
    EXPECT_EQ(still.GetTransform().Rotation(), glm::quat(1, 0, 0, 0));
}

TEST_F(AgentPathTest, ManyRequestsInOneFrameAreServedWithinAFewFrames) {
    Ground({0, 0, 0}, 60, 60);
    EXPECT_TRUE(World().Build());
    World().SetPathBudget(32);
    // More agents than a crowd first has room for, so it grows on the way.
    std::vector<engine::NavMeshAgent*> agents;
    for (int i = 0; i < 100; ++i) {
        agents.push_back(&Agent({-25.0f + 2.5f * static_cast<float>(i % 20), 0,
                                 -24.0f + 2.0f * static_cast<float>(i / 20)}));
    }
    engine.Frame(Dt);
    for (auto* a : agents)
        ASSERT_TRUE(a->SetDestination(Position(*a) + glm::vec3(0, 0, 30)));
    int withPath = 0;
    for (auto* a : agents) {
        if (a->HasPath()) {
            ++withPath;
        } else {
            EXPECT_TRUE(a->PathPending());
            // Never 0 while waiting: a wanderer would take that for arrival.
            EXPECT_NEAR(a->RemainingDistance(), 30.0f, 0.1f);
        }
    }
    EXPECT_EQ(withPath, 32);
    Run(3 * Dt);
    for (auto* a : agents) {
        EXPECT_TRUE(a->HasPath());
        EXPECT_FALSE(a->PathPending());
    }
    int arrived = 0;
    for (int f = 0; f < 60 * 15 && arrived < 100; ++f) {
        engine.Frame(Dt);
        arrived = 0;
        for (auto* a : agents)
            arrived += a->HasPath() ? 0 : 1;
    }
    EXPECT_EQ(arrived, 100);
}

TEST_F(AgentPathTest, CopiesTakeTheSettingsAndMovedObjectsTakeTheirAgents) {
    Ground({0, 0, 0}, 30, 30);
    EXPECT_TRUE(World().Build());
    engine::GameObject slime("Slime");
    auto& original = slime.AddComponent<engine::NavMeshAgent>();
    original.SetSpeed(1.25f);
    original.SetStoppingDistance(0.75f);
    engine::GameObject& copy = engine.Instantiate(slime, {-5, 0, -5});
    auto& agent = *copy.GetComponent<engine::NavMeshAgent>();
    EXPECT_EQ(agent.Speed(), 1.25f);
    EXPECT_EQ(agent.StoppingDistance(), 0.75f);
    EXPECT_TRUE(agent.IsOnNavMesh());
    EXPECT_FALSE(original.IsOnNavMesh());
    ASSERT_TRUE(agent.SetDestination({5, 0, -5}));
    Run(1.0f);
    EXPECT_NEAR(glm::length(agent.Velocity()), 1.25f, 0.05f);

    // Game code that moves the object moves the agent; it goes on to its destination.
    copy.GetTransform().SetPosition({-5, 0, 5});
    engine.Frame(Dt);
    EXPECT_LT(Flat(Position(agent), {-5, 0, 5}), 0.1f);
    EXPECT_TRUE(agent.HasPath());
    ASSERT_GE(RunUntilArrived(agent, 20.0f), 0);
    EXPECT_LT(Flat(Position(agent), {5, 0, -5}), 0.8f);
}

TEST_F(AgentPathTest, OffTheMeshNothingMovesAndRequestsFail) {
    Ground({0, 0, 0}, 10, 10);
    EXPECT_TRUE(World().Build());
    engine::NavMeshAgent& lost = Agent({50, 0, 50}, "Lost");
    EXPECT_FALSE(lost.IsOnNavMesh());
    EXPECT_FALSE(lost.SetDestination({0, 0, 0}));
    EXPECT_TRUE(
        log.Contains(platform::LogChannel::Warning, "'Lost' is not on the navigation mesh"));
    Run(0.2f);
    EXPECT_EQ(Position(lost), glm::vec3(50, 0, 50));

    engine::NavMeshAgent& agent = Agent({0, 0, 0});
    EXPECT_TRUE(agent.IsOnNavMesh());
    EXPECT_FALSE(agent.SetDestination({40, 0, 40}));
    EXPECT_FALSE(agent.SetDestination({NAN, 0, 0}));
    EXPECT_FALSE(agent.HasPath());

    // Warping onto the mesh puts a lost agent to work.
    EXPECT_TRUE(lost.Warp({2, 0, 2}));
    EXPECT_TRUE(lost.IsOnNavMesh());
    EXPECT_TRUE(lost.SetDestination({-3, 0, -3}));
}

// Agents under a parent are written after the others, each through its parent's transform.
TEST_F(AgentPathTest, AnAgentUnderAParentWalksBesideOneAtTheRoot) {
    Ground({0, 0, 0}, 30, 30);
    EXPECT_TRUE(World().Build());
    engine::GameObject& carrier = engine.CreateObject("Carrier");
    carrier.GetTransform().SetPosition({4, 0, 0});
    engine::GameObject& child = carrier.CreateChild("Child");
    child.GetTransform().SetPosition({-4, 0, -8});
    engine::NavMeshAgent& carried = child.AddComponent<engine::NavMeshAgent>();
    engine::NavMeshAgent& free = Agent({4, 0, -8});
    ASSERT_TRUE(carried.SetDestination({-4, 0, 8}));
    ASSERT_TRUE(free.SetDestination({4, 0, 8}));
    EXPECT_GT(RunUntilArrived(carried, 20.0f), 0);
    RunUntilArrived(free, 20.0f);
    EXPECT_LT(Flat(Position(carried), {-4, 0, 8}), 0.5f);
    EXPECT_LT(Flat(Position(free), {4, 0, 8}), 0.5f);
    EXPECT_LT(Flat(child.GetTransform().LocalPosition(), {-8, 0, 8}), 0.5f);
}

}  // namespace
