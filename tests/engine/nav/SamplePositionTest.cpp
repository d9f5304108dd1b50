#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/engine/nav/NavFixture.h"

namespace {

using tests::NavFixture;

class SamplePositionTest : public NavFixture {};

TEST_F(SamplePositionTest, FindsTheNearestPointOnlyWithinTheDistance) {
    Ground({0, 0, 0}, 10, 10);
    EXPECT_TRUE(World().Build());
    struct Case {
        glm::vec3 point;
        float maxDistance;
        std::optional<glm::vec3> expected;
    };
    // The mesh ends half an agent radius inside the box edges (x, z = +-4.5).
    const Case cases[] = {
        {{1, 0, 2}, 0.1f, glm::vec3(1, 0, 2)},
        {{1, 3, 2}, 3.5f, glm::vec3(1, 0, 2)},
        {{1, 3, 2}, 2.5f, std::nullopt},  // straight above, too high
        {{6.5f, 0, 0}, 2.5f, glm::vec3(4.5f, 0, 0)},
        {{6.5f, 0, 0}, 1.5f, std::nullopt},     // beside the mesh, too far
        {{6.5f, 0, 6.5f}, 2.5f, std::nullopt},  // the box reaches the corner, the sphere not
        {{6.5f, 0, 6.5f}, 3.0f, glm::vec3(4.5f, 0, 4.5f)},
        {{60, 0, 60}, 5.0f, std::nullopt},  // nothing at all in reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z
                                        << " within " << c.maxDistance);
        const std::optional<glm::vec3> found = World().SamplePosition(c.point, c.maxDistance);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_LT(glm::distance(*found, *c.expected), 0.15f);
            EXPECT_LE(glm::distance(*found, c.point), c.maxDistance);
        }
    }
}

TEST_F(SamplePositionTest, KeepsToTheAreasOfTheMask) {
    // Area 0 to the west, area 3 to the east, side by side.
    Ground({-5, 0, 0}, 10, 10, 0);
    Ground({5, 0, 0}, 10, 10, 3);
    EXPECT_TRUE(World().Build());
    const glm::vec3 east{6, 0, 0};
    struct Case {
        int mask;
        float maxDistance;
        std::optional<float> expectedX;
    };
    const Case cases[] = {
        {engine::NavigationWorld::AllAreas, 1.0f, 6.0f},
        {1 << 3, 1.0f, 6.0f},
        {1 << 0, 1.0f, std::nullopt},  // the first area is too far from the east point
        {1 << 0, 8.0f, 0.0f},          // the nearest point of the first area is at its edge
        {(1 << 0) | (1 << 3), 1.0f, 6.0f},
        {1 << 5, 20.0f, std::nullopt},
        {0, 20.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " within " << c.maxDistance);
        const std::optional<glm::vec3> found = World().SamplePosition(east, c.maxDistance, c.mask);
        ASSERT_EQ(found.has_value(), c.expectedX.has_value());
        if (found) {
            EXPECT_NEAR(found->x, *c.expectedX, 0.6f);
        }
    }
}

TEST_F(SamplePositionTest, BadQueriesAndAMissingMeshFindNothing) {
    // No walkable geometry: the mesh cannot be built, and the reason is logged once.
    EXPECT_FALSE(World().Build());
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "no walkable geometry"));
    EXPECT_FALSE(World().SamplePosition({0, 0, 0}, 10.0f).has_value());

    Ground({0, 0, 0}, 10, 10);
    // A source with a broken transform is left out; the rest still bakes.
    engine::NavMeshSource& broken = Ground({30, 0, 0}, 10, 10);
    broken.GetGameObject().GetTransform().SetLocalScale({NAN, 1, 1});
    ASSERT_TRUE(World().Build());
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "1 walkable source(s)"));
    EXPECT_FALSE(World().SamplePosition({30, 0, 0}, 1.0f).has_value());
    EXPECT_FALSE(World().SamplePosition({NAN, 0, 0}, 10.0f).has_value());
    EXPECT_FALSE(World().SamplePosition({0, 0, 0}, -1.0f).has_value());
    EXPECT_FALSE(World().SamplePosition({0, 0, 0}, INFINITY).has_value());
    EXPECT_TRUE(World().SamplePosition({0, 0, 0}, 0.01f).has_value());
}

TEST_F(SamplePositionTest, SourcesBakeWhereverTheyAreAndOutOfRangeAreasAreRefused) {
    // Inactive sources are level geometry too; a turned and scaled one bakes as placed.
    engine::NavMeshSource& hidden = Ground({20, 0, 0}, 6, 6);
    hidden.GetGameObject().SetActive(false);
    engine::GameObject& parent = engine.CreateObject("Parent");
    parent.GetTransform().SetPosition({-20, 2, 0});
    parent.GetTransform().SetLocalScale({2, 1, 1});
    engine::GameObject& child = parent.CreateChild("Deck");
    child.GetTransform().SetEulerAngles({0, 90, 0});
    auto& deck = child.AddComponent<engine::NavMeshSource>();
    deck.SetCenter({0, -0.5f, 0});
    deck.SetSize({2, 1, 8});  // turned: 8 along x, then doubled by the parent
    EXPECT_FALSE(deck.SetArea(32));
    EXPECT_FALSE(deck.SetArea(-1));
    EXPECT_EQ(deck.Area(), 0);
    EXPECT_TRUE(World().Build());

    EXPECT_TRUE(World().SamplePosition({20, 0, 0}, 0.2f).has_value());
    EXPECT_TRUE(World().SamplePosition({-27, 2, 0}, 0.2f).has_value());
    EXPECT_FALSE(World().SamplePosition({-20, 2, 3}, 0.5f).has_value());
}

}  // namespace
