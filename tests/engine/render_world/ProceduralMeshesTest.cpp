/*
 * Checks that the meshes made in code cover what the farm scene asks for and that their triangles
 * face the right way. Mesh names are gathered from the scene's JSON and looked up by name, while
 * the geometry tests walk the vertices in threes, as each triangle has three vertices of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/render/MeshBuilder.h"
#include "engine/render/ProceduralMeshes.h"

namespace {

using engine::MeshData;
using engine::ProceduralMeshes;

// Goes through objects and arrays at any depth and adds each string stored under "mesh". The set
// drops repeats.
void CollectMeshNames(const nlohmann::json& value, std::set<std::string>& names) {
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            if (key == "mesh" && item.is_string())
                names.insert(item.get<std::string>());
            CollectMeshNames(item, names);
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            CollectMeshNames(item, names);
    }
}

TEST(ProceduralMeshesTest, EveryMeshTheFarmNamesHasAMeshOfItsOwn) {
    std::ifstream file(SLIMEFARM_FARM_SCENE);
    // With exceptions switched off, a broken or missing file gives a discarded value, which the
    // next line catches.
    const nlohmann::json scene = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(scene.is_discarded());
    std::set<std::string> names;
    CollectMeshNames(scene, names);
    // Guards against a pass on too few names: with none found, the loop below would check nothing.
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names)
        EXPECT_TRUE(ProceduralMeshes::Has(name)) << name << " would be drawn as a cube";
}

TEST(ProceduralMeshesTest, EveryMeshIsWholeTrianglesWoundAsTheirUnitNormalsFace) {
    for (const std::string& name : ProceduralMeshes::Names()) {
        SCOPED_TRACE(name);
        const MeshData mesh = ProceduralMeshes::Build(name);
        ASSERT_FALSE(mesh.vertices.empty());
        ASSERT_EQ(mesh.vertices.size() % 3, 0u);
        for (std::size_t i = 0; i < mesh.vertices.size(); i += 3) {
            const auto& a = mesh.vertices[i];
            ASSERT_NEAR(glm::length(a.normal), 1.0f, 1e-4f);
            // The cross product of two edges points to the side from which the corners run
            // counter-clockwise. For (0,0,0), (1,0,0), (0,1,0) it is +z, so the normal must have a
            // positive z. A triangle without area gives zero and fails as well.
            const glm::vec3 wound = glm::cross(mesh.vertices[i + 1].position - a.position,
                                               mesh.vertices[i + 2].position - a.position);
            ASSERT_GT(glm::dot(wound, a.normal), 0.0f) << "triangle " << i / 3;
        }
    }
}

// Faces point away from the solid they belong to, whatever order the corners come in;
// a face pointing inwards would be lit from the wrong side.
TEST(MeshBuilderTest, EverySolidsFacesPointAwayFromItsMiddle) {
    struct Case {
        const char* name;
        void (*build)(engine::MeshBuilder&);
        glm::vec3 middle;
    };
    // Each middle follows from the arguments: the box from (1,0,1) to (3,2,5) is centred on
    // (2,1,3), and the cone hanging 2 down from y = 2 has its middle at y = 1.
    const Case cases[] = {
        {"box",
         [](engine::MeshBuilder& b) {
             b.Box({1, 0, 1}, {3, 2, 5});
         },
         {2, 1, 3}},
        {"prism",
         [](engine::MeshBuilder& b) {
             b.Frustum({0, 0, 0}, 1.0f, 0.5f, 2.0f, 6);
         },
         {0, 1, 0}},
        {"hanging cone",
         [](engine::MeshBuilder& b) {
             b.Frustum({0, 2, 0}, 1.0f, 0.0f, -2.0f, 5);
         },
         {0, 1, 0}},
        {"ball",
         [](engine::MeshBuilder& b) {
             b.Ball({0, 1, 0}, {1, 0.5f, 2}, 4, 7);
         },
         {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::MeshBuilder builder;
        c.build(builder);
        const MeshData mesh = builder.Take();
        ASSERT_FALSE(mesh.vertices.empty());
        for (std::size_t i = 0; i < mesh.vertices.size(); i += 3) {
            // The triangle's centre minus the solid's middle points outwards on these convex
            // shapes, so an outward normal gives a positive dot product.
            const glm::vec3 face = (mesh.vertices[i].position + mesh.vertices[i + 1].position +
                                    mesh.vertices[i + 2].position) /
                                   3.0f;
            EXPECT_GT(glm::dot(mesh.vertices[i].normal, face - c.middle), 0.0f)
                << "triangle " << i / 3;
        }
    }
}

TEST(ProceduralMeshesTest, AnUnknownNameGetsTheFallbackCube) {
    EXPECT_FALSE(ProceduralMeshes::Has("teapot"));
    // An unknown name still builds something; only the vertex counts are compared.
    EXPECT_EQ(ProceduralMeshes::Build("teapot").vertices.size(),
              ProceduralMeshes::Build(std::string(ProceduralMeshes::FallbackName)).vertices.size());
}

}  // namespace
