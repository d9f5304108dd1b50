/*
 * Checks how a mesh component indexes its blend shapes by name, limits their weights and answers
 * bad indices. The fixture gives each test a fresh object with two shapes, index 0 at weight 0 and
 * index 1 at weight 30, and the tests rely on that order. A name lookup yields the index the
 * weight calls take, or -1 for an unknown name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/BlendShapeMesh.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/GameObject.h"

namespace {

using engine::BlendShapeMesh;

struct BlendShapeFixture : ::testing::Test {
    engine::GameObject object{"Slime"};
    BlendShapeMesh& mesh = object.AddComponent<BlendShapeMesh>();
    BlendShapeFixture() {
        mesh.SetMeshName("slime");
        mesh.AddBlendShape("Squash");
        mesh.AddBlendShape("Stretch", 30.0f);
    }
};

TEST_F(BlendShapeFixture, ShapesAreFoundByName) {
    EXPECT_EQ(mesh.BlendShapeCount(), 2);
    EXPECT_EQ(mesh.GetBlendShapeIndex("Squash"), 0);
    EXPECT_EQ(mesh.GetBlendShapeIndex("Stretch"), 1);
    EXPECT_EQ(mesh.GetBlendShapeIndex("Blink"), -1);
    EXPECT_EQ(mesh.GetBlendShapeWeight(1), 30.0f);
    // Adding a name again keeps its index.
    EXPECT_EQ(mesh.AddBlendShape("Squash", 5.0f), 0);
    EXPECT_EQ(mesh.BlendShapeCount(), 2);
    EXPECT_EQ(mesh.GetBlendShapeWeight(0), 5.0f);
}

TEST_F(BlendShapeFixture, WeightsAreHeldToZeroToHundred) {
    const std::vector<std::pair<float, float>> cases = {{42.5f, 42.5f},   {0.0f, 0.0f},
                                                        {100.0f, 100.0f}, {150.0f, 100.0f},
                                                        {-3.0f, 0.0f},    {std::nanf(""), 0.0f}};
    for (const auto& [given, stored] : cases) {
        mesh.SetBlendShapeWeight(0, given);
        EXPECT_EQ(mesh.GetBlendShapeWeight(0), stored) << given;
    }
}

TEST_F(BlendShapeFixture, BadIndexIsIgnoredAndReportedOnce) {
    std::vector<std::string> reports;
    engine::Diagnostics::SetHandler([&](std::string_view t) { reports.emplace_back(t); });
    // The unknown name passes -1 straight into the setter; 2 below is the first index past the
    // end.
    mesh.SetBlendShapeWeight(mesh.GetBlendShapeIndex("Blink"), 50.0f);
    mesh.SetBlendShapeWeight(2, 50.0f);
    EXPECT_EQ(mesh.GetBlendShapeWeight(-1), 0.0f);
    // The handler refers to the local vector, so it is removed before the ASSERT below, which
    // leaves the test at once on failure.
    engine::Diagnostics::SetHandler({});
    EXPECT_EQ(mesh.GetBlendShapeWeight(0), 0.0f);
    EXPECT_EQ(mesh.GetBlendShapeWeight(1), 30.0f);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("'Slime'"), std::string::npos);
}

}  // namespace
