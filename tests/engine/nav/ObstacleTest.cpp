#include <gtest/gtest.h>

#include "tests/engine/nav/NavFixture.h"

namespace {

using engine::NavPathStatus;
using tests::Dt;
using tests::NavFixture;

// Two rooms joined by one corridor along z; an obstacle across the corridor walls the north
// room off.
class ObstacleTest : public NavFixture {
protected:
    void Rooms() {
        Ground({0, 0, -9}, 12, 12);
        Ground({0, 0, 9}, 12, 12);
        Ground({0, 0, 0}, 3, 8);
    }
    const glm::vec3 south{0, 0, -9};
    const glm::vec3 north{0, 0, 9};
};

TEST_F(ObstacleTest, SwitchingAnObstacleOpensAndClosesTheWay) {
    Rooms();
    engine::NavMeshObstacle& gate = Obstacle({0, 0, 0}, {6, 1, 1});
    EXPECT_TRUE(World().Build());
    EXPECT_TRUE(gate.IsCarving());
    EXPECT_EQ(World().CalculatePath(south, north).status, NavPathStatus::Partial);

    gate.SetEnabled(false);
    EXPECT_FALSE(gate.IsCarving());
    const engine::NavPath open = World().CalculatePath(south, north);
    EXPECT_EQ(open.status, NavPathStatus::Complete);
    EXPECT_NEAR(open.Length(), 18.0f, 0.5f);

    gate.SetEnabled(true);
    EXPECT_EQ(World().CalculatePath(south, north).status, NavPathStatus::Partial);

    // An agent sent north stops at the gate, its way ending short of the destination.
    engine::NavMeshAgent& agent = Agent(south);
    ASSERT_TRUE(agent.SetDestination(north));
    EXPECT_EQ(agent.PathStatus(), NavPathStatus::Partial);
    ASSERT_GE(RunUntilArrived(agent, 10.0f), 0);
    EXPECT_LT(Position(agent).z, -0.5f);
    EXPECT_GT(Position(agent).z, -3.0f);

    // Opened, the way is there again for the next request.
    gate.GetGameObject().SetActive(false);
    ASSERT_TRUE(agent.SetDestination(north));
    EXPECT_EQ(agent.PathStatus(), NavPathStatus::Complete);
    ASSERT_GE(RunUntilArrived(agent, 10.0f), 0);
    EXPECT_LT(Flat(Position(agent), north), 0.1f);
}

TEST_F(ObstacleTest, AgentsOnTheirWayReplanWhenTheMeshChanges) {
    Ground({0, 0, 0}, 30, 30);
    engine::NavMeshObstacle& wall = Obstacle({0, 0, 0}, {16, 1, 1});
    EXPECT_TRUE(World().Build());

    engine::NavMeshAgent& agent = Agent({0, 0, -8});
    ASSERT_TRUE(agent.SetDestination({0, 0, 8}));
    const float around = agent.RemainingDistance();
    EXPECT_GT(around, 20.0f);
    engine.Frame(Dt);

    // Switched off mid-way: the agent takes the straight way.
    wall.SetEnabled(false);
    engine.Frame(Dt);
    const float straight = agent.RemainingDistance();
    EXPECT_LT(straight, 16.5f);
    EXPECT_GT(straight, 14.0f);
    EXPECT_LT(glm::distance(agent.SteeringTarget(), glm::vec3(0, 0, 8)), 0.1f);

    // Switched on again before the agent reaches it: around again.
    wall.SetEnabled(true);
    engine.Frame(Dt);
    EXPECT_GT(agent.RemainingDistance(), 18.0f);
    EXPECT_GT(std::fabs(agent.SteeringTarget().x), 8.0f);
    ASSERT_GE(RunUntilArrived(agent, 20.0f), 0);
    EXPECT_LT(Flat(Position(agent), {0, 0, 8}), 0.1f);
}

TEST_F(ObstacleTest, CarvesTheBoxAsItIsTurnedAndWidenedByTheAgentRadius) {
    Ground({0, 0, 0}, 30, 30);
    // A long thin wall along x, turned a quarter about the vertical: it now runs along z.
    Obstacle({0, 0, 0}, {10, 1, 1}, 90.0f);
    EXPECT_TRUE(World().Build());
    auto near = [&](const glm::vec3& p) { return World().SamplePosition(p, 0.2f).has_value(); };
    EXPECT_FALSE(near({0, 0, 4}));     // inside the turned wall
    EXPECT_TRUE(near({4, 0, 0}));      // where the unturned wall would have been
    EXPECT_FALSE(near({0.9f, 0, 0}));  // within the agent radius of its side
    EXPECT_TRUE(near({1.6f, 0, 0}));

    // A 30 degree turn: the wall's end lies along its turned axis.
    Obstacle({0, 0, 10}, {8, 1, 1}, 30.0f);
    EXPECT_TRUE(World().Build());
    const glm::vec3 end = glm::vec3(0, 0, 10) + 3.0f * glm::vec3(std::cos(glm::radians(30.0f)), 0,
                                                                 -std::sin(glm::radians(30.0f)));
    EXPECT_FALSE(near(end));
    EXPECT_TRUE(near({0, 0, 12}));
}

}  // namespace
