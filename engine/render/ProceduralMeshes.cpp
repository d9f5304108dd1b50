#include "engine/render/ProceduralMeshes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/MeshBuilder.h"

namespace engine {

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
// Half a plot: the farm's cells are 16 units wide, and a plot leaves a thin seam so the
// grid of plots stays readable.
constexpr float PlotHalf = 7.9f;

const glm::vec3 White(0.95f, 0.95f, 0.92f);
const glm::vec3 Black(0.08f, 0.08f, 0.1f);
const glm::vec3 Wood(0.45f, 0.3f, 0.18f);
const glm::vec3 DarkWood(0.3f, 0.2f, 0.12f);
const glm::vec3 Roof(0.5f, 0.52f, 0.58f);
const glm::vec3 Metal(0.55f, 0.58f, 0.62f);

// A small deterministic spread, so the scattered details look the same in every frame and
// every run.
float Jitter(int seed) {
    const float x = std::sin(static_cast<float>(seed) * 12.9898f) * 43758.5453f;
    return x - std::floor(x);
}

MeshData Cube() {
    MeshBuilder b;
    b.Box(glm::vec3(-0.5f), glm::vec3(0.5f));
    return b.Take();
}

MeshData Particle() {
    MeshBuilder b;
    b.Ball(glm::vec3(0.0f), glm::vec3(0.5f), 2, 4);
    return b.Take();
}

MeshData Shadow() {
    MeshBuilder b;
    b.Paint(Black);
    constexpr int Sides = 12;
    for (int i = 0; i < Sides; ++i) {
        const float a0 = 2.0f * Pi * static_cast<float>(i) / Sides;
        const float a1 = 2.0f * Pi * static_cast<float>(i + 1) / Sides;
        b.Triangle({0.0f, 0.0f, 0.0f}, {std::cos(a0), 0.0f, std::sin(a0)},
                   {std::cos(a1), 0.0f, std::sin(a1)}, {0.0f, -1.0f, 0.0f});
    }
    return b.Take();
}

MeshData Ground() {
    MeshBuilder b;
    b.Box({-24.0f, -0.5f, -24.0f}, {24.0f, 0.0f, 24.0f});
    // Tufts of lighter grass, scattered.
    b.Shade(1.15f);
    for (int i = 0; i < 40; ++i) {
        const glm::vec3 at(Jitter(i) * 46.0f - 23.0f, 0.0f, Jitter(i + 100) * 46.0f - 23.0f);
        b.Frustum(at, 0.35f, 0.0f, 0.35f, 3, Jitter(i + 200) * Pi);
    }
    // A dirt path from the farmer's start to the barn and the upgrade house.
    b.Paint({0.62f, 0.5f, 0.34f});
    b.Box({-9.0f, 0.0f, -12.2f}, {9.0f, 0.03f, -9.8f});
    b.Box({-1.2f, 0.0f, -9.8f}, {1.2f, 0.03f, -2.0f});
    return b.Take();
}

MeshData Plot() {
    MeshBuilder b;
    b.Box({-PlotHalf, -0.5f, -PlotHalf}, {PlotHalf, 0.0f, PlotHalf});
    b.Shade(1.15f);
    for (int i = 0; i < 18; ++i) {
        const glm::vec3 at(Jitter(i + 7) * 14.0f - 7.0f, 0.0f, Jitter(i + 77) * 14.0f - 7.0f);
        b.Frustum(at, 0.3f, 0.0f, 0.3f, 3, Jitter(i + 300) * Pi);
    }
    return b.Take();
}

MeshData PlotForSale() {
    // Bare ploughed earth: a lower slab with furrows, so an unbought plot reads as "not
    // yet yours" at a glance.
    MeshBuilder b;
    b.Box({-PlotHalf, -0.6f, -PlotHalf}, {PlotHalf, -0.05f, PlotHalf});
    b.Shade(0.82f);
    for (int i = 0; i < 6; ++i) {
        const float z = -6.25f + 2.5f * static_cast<float>(i);
        b.Box({-7.0f, -0.05f, z - 0.45f}, {7.0f, 0.12f, z + 0.45f});
    }
    return b.Take();
}

MeshData PlotMarker() {
    // The plot can be bought now: a bright frame along its edge with posts at the corners.
    MeshBuilder b;
    const float o = PlotHalf - 0.1f;
    const float w = 0.35f;
    b.Box({-o, 0.0f, -o}, {o, 0.25f, -o + w});
    b.Box({-o, 0.0f, o - w}, {o, 0.25f, o});
    b.Box({-o, 0.0f, -o}, {-o + w, 0.25f, o});
    b.Box({o - w, 0.0f, -o}, {o, 0.25f, o});
    for (float x : {-o, o}) {
        for (float z : {-o, o}) {
            b.Shade(1.0f);
            b.Box({x - 0.25f, 0.0f, z - 0.25f}, {x + 0.25f, 1.6f, z + 0.25f});
            b.Paint({0.95f, 0.35f, 0.2f});
            b.Frustum({x, 1.6f, z}, 0.4f, 0.0f, 0.6f, 4, Pi / 4.0f);
        }
    }
    return b.Take();
}

MeshData Sign() {
    // A board on two posts at the plot's near edge, leaning back so that it faces the
    // camera above: a band and a coin on its face say "for sale".
    MeshBuilder b;
    b.Paint(Wood);
    b.Box({-1.35f, 0.0f, -0.1f}, {-1.1f, 2.0f, 0.1f});
    b.Box({1.1f, 0.0f, -0.1f}, {1.35f, 2.0f, 0.1f});
    const glm::mat4 lean = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.2f, 0.1f)) *
                           glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(1.0f, 0.0f, 0.0f));
    auto part = [&](const glm::vec3& centre, const glm::vec3& size) {
        b.Box(lean * glm::translate(glm::mat4(1.0f), centre) * glm::scale(glm::mat4(1.0f), size));
    };
    b.Shade(1.0f);
    part({0.0f, 0.0f, 0.0f}, {3.4f, 1.8f, 0.24f});
    b.Paint({0.85f, 0.2f, 0.15f});
    part({0.0f, 0.55f, -0.05f}, {3.0f, 0.35f, 0.24f});
    b.Paint({1.0f, 0.82f, 0.15f});
    part({0.0f, -0.25f, -0.07f}, {0.7f, 0.7f, 0.24f});
    return b.Take();
}

MeshData Gate() {
    // The side a plot is bought from: two posts and a bar across its edge, and an arrow on
    // the ground pointing in (+z), the way to walk.
    MeshBuilder b;
    b.Paint(Wood);
    b.Box({-2.4f, 0.0f, -0.15f}, {-2.1f, 2.4f, 0.15f});
    b.Box({2.1f, 0.0f, -0.15f}, {2.4f, 2.4f, 0.15f});
    b.Shade(1.0f);
    b.Box({-2.4f, 2.1f, -0.12f}, {2.4f, 2.45f, 0.12f});
    b.Box({-0.35f, 0.02f, -1.6f}, {0.35f, 0.12f, 0.2f});
    b.Triangle({-1.0f, 0.12f, 0.2f}, {1.0f, 0.12f, 0.2f}, {0.0f, 0.12f, 1.4f}, {0.0f, -1.0f, 0.6f});
    return b.Take();
}

MeshData Rocks() {
    MeshBuilder b;
    const glm::vec3 spots[] = {{-1.6f, 0.0f, -1.2f}, {1.4f, 0.0f, -1.5f}, {0.2f, 0.0f, 0.3f},
                               {-1.2f, 0.0f, 1.6f},  {1.7f, 0.0f, 1.3f},  {0.0f, 0.0f, 2.2f}};
    int seed = 0;
    for (const glm::vec3& spot : spots) {
        const float r = 0.7f + 0.6f * Jitter(++seed);
        b.Shade(0.85f + 0.3f * Jitter(seed + 50));
        // The object stands half a unit above the ground.
        b.Ball(spot + glm::vec3(0.0f, -0.5f + r * 0.45f, 0.0f),
               glm::vec3(r, r * 0.7f, r * (0.8f + 0.3f * Jitter(seed + 9))), 3, 5);
    }
    return b.Take();
}

MeshData Mountain() {
    // A heap of slime: a low faceted dome, each ring a little turned and uneven, glossier
    // towards the top, with drips around its foot.
    MeshBuilder b;
    struct Ring {
        float radius;
        float height;
    };
    const Ring rings[] = {{2.6f, 0.0f}, {2.5f, 1.2f}, {2.1f, 2.4f}, {1.4f, 3.4f}, {0.0f, 3.9f}};
    constexpr int RingCount = 5;
    constexpr int Sides = 11;
    const glm::vec3 inside(0.0f, 1.5f, 0.0f);
    auto corner = [&](int ring, int i) {
        const float turn = 0.3f * static_cast<float>(ring);
        const float angle = turn + 2.0f * Pi * static_cast<float>(i % Sides) / Sides;
        const float uneven = 1.0f + 0.08f * (Jitter(ring * 31 + i % Sides) - 0.5f);
        const float r = rings[ring].radius * uneven;
        return glm::vec3(std::cos(angle) * r, rings[ring].height, std::sin(angle) * r);
    };
    for (int ring = 0; ring + 1 < RingCount; ++ring) {
        b.Shade(1.0f + 0.08f * static_cast<float>(ring));
        for (int i = 0; i < Sides; ++i) {
            const glm::vec3 a = corner(ring, i);
            const glm::vec3 c = corner(ring, i + 1);
            if (ring + 2 == RingCount) {
                b.Triangle(a, c, glm::vec3(0.0f, rings[RingCount - 1].height, 0.0f), inside);
                continue;
            }
            b.Quad(a, c, corner(ring + 1, i + 1), corner(ring + 1, i), inside);
        }
    }
    b.Shade(0.7f);
    for (int i = 0; i < Sides; ++i)
        b.Triangle(glm::vec3(0.0f), corner(0, i), corner(0, i + 1), inside);
    // A shine on the slime.
    b.Paint(White);
    b.Ball({-0.9f, 2.9f, -0.9f}, {0.35f, 0.22f, 0.35f}, 2, 5);
    b.Shade(1.1f);
    for (int i = 0; i < 6; ++i) {
        const float angle = 2.0f * Pi * (static_cast<float>(i) + 0.3f) / 6.0f;
        b.Ball({std::cos(angle) * 2.5f, 0.1f, std::sin(angle) * 2.5f}, {0.6f, 0.35f, 0.6f}, 2, 6);
    }
    return b.Take();
}

MeshData Slime() {
    // A jelly drop with a shine and two eyes looking forward (+z). Its origin is the bottom
    // of the drop: a slime stands where its object is, and growing, shrinking and squashing
    // all keep it on the ground.
    MeshBuilder b;
    b.Ball({0.0f, 0.42f, 0.0f}, {0.55f, 0.42f, 0.55f}, 4, 8);
    b.Paint(White);
    b.Ball({-0.22f, 0.67f, 0.2f}, {0.1f, 0.07f, 0.1f}, 2, 4);
    b.Paint(Black);
    b.Box({-0.24f, 0.47f, 0.44f}, {-0.12f, 0.64f, 0.54f});
    b.Box({0.12f, 0.47f, 0.44f}, {0.24f, 0.64f, 0.54f});
    return b.Take();
}

MeshData Farmer() {
    // The farmer faces +z: boots, jeans, a red shirt, the head in the object's own colour
    // (skin), a straw hat, the slime tank on the back and the vacuum gun held forward.
    MeshBuilder b;
    b.Paint(DarkWood);
    b.Box({-0.32f, 0.0f, -0.18f}, {-0.06f, 0.2f, 0.22f});
    b.Box({0.06f, 0.0f, -0.18f}, {0.32f, 0.2f, 0.22f});
    b.Paint({0.2f, 0.3f, 0.6f});
    b.Box({-0.3f, 0.2f, -0.15f}, {-0.06f, 0.85f, 0.15f});
    b.Box({0.06f, 0.2f, -0.15f}, {0.3f, 0.85f, 0.15f});
    b.Box({-0.34f, 0.75f, -0.2f}, {0.34f, 0.95f, 0.2f});
    b.Paint({0.85f, 0.2f, 0.18f});
    b.Box({-0.38f, 0.95f, -0.22f}, {0.38f, 1.55f, 0.22f});
    b.Box({-0.55f, 1.05f, -0.1f}, {-0.38f, 1.5f, 0.12f});
    b.Box({0.38f, 1.05f, -0.1f}, {0.55f, 1.5f, 0.12f});
    b.Shade(1.0f);
    b.Box({-0.24f, 1.55f, -0.22f}, {0.24f, 2.0f, 0.22f});
    b.Paint(Black);
    b.Box({-0.14f, 1.75f, 0.21f}, {-0.06f, 1.84f, 0.24f});
    b.Box({0.06f, 1.75f, 0.21f}, {0.14f, 1.84f, 0.24f});
    b.Paint({0.9f, 0.78f, 0.35f});
    b.Frustum({0.0f, 1.95f, 0.0f}, 0.55f, 0.5f, 0.06f, 8);
    b.Frustum({0.0f, 2.0f, 0.0f}, 0.28f, 0.0f, 0.35f, 8);
    // The tank shows what the vacuum is for.
    b.Paint({0.35f, 0.8f, 0.45f});
    b.Frustum({0.0f, 0.95f, -0.42f}, 0.2f, 0.2f, 0.7f, 6);
    // The gun, held in both hands, its nozzle where the vacuum effect starts.
    b.Paint(Metal);
    b.Box({-0.1f, 1.0f, 0.15f}, {0.1f, 1.2f, 0.95f});
    b.Paint({0.95f, 0.55f, 0.1f});
    b.Box({-0.16f, 0.96f, 0.9f}, {0.16f, 1.24f, 1.05f});
    return b.Take();
}

MeshData Barn() {
    // The barn stands beside its fenced yard (to the west), its big door facing the yard.
    MeshBuilder b;
    const float x0 = -10.9f;
    const float x1 = -4.9f;
    const float z0 = -4.0f;
    const float z1 = 4.0f;
    const float wall = 4.0f;
    const float ridge = 6.6f;
    const float mid = (x0 + x1) * 0.5f;
    b.Shade(1.0f);
    b.Box({x0, 0.0f, z0}, {x1, wall, z1});
    // The gables, in the walls' colour.
    const glm::vec3 inside(mid, wall + 0.5f, 0.0f);
    for (float z : {z0, z1})
        b.Triangle({x0, wall, z}, {x1, wall, z}, {mid, ridge, z}, inside);
    b.Paint(Roof);
    const float eave = 0.5f;
    const glm::vec3 roofInside(mid, wall, 0.0f);
    for (float side : {-1.0f, 1.0f}) {
        const float xe = side < 0.0f ? x0 - eave : x1 + eave;
        const float ye = wall - eave * (ridge - wall) / (mid - x0);
        b.Quad({xe, ye, z0 - eave}, {xe, ye, z1 + eave}, {mid, ridge + 0.05f, z1 + eave},
               {mid, ridge + 0.05f, z0 - eave}, roofInside);
    }
    // The door with its white frame and cross, and a loft window over it.
    b.Paint(White);
    b.Box({x1 - 0.05f, 0.0f, -1.9f}, {x1 + 0.12f, 3.2f, 1.9f});
    b.Paint({0.55f, 0.18f, 0.12f});
    b.Box({x1 + 0.1f, 0.0f, -1.6f}, {x1 + 0.16f, 2.95f, 1.6f});
    b.Paint(White);
    b.Box({x1 + 0.14f, 1.35f, -1.6f}, {x1 + 0.2f, 1.6f, 1.6f});
    b.Box({x1 + 0.14f, 0.0f, -0.12f}, {x1 + 0.2f, 2.95f, 0.12f});
    b.Box({x1 - 0.05f, 4.3f, -0.7f}, {x1 + 0.12f, 5.5f, 0.7f});
    b.Paint(Black);
    b.Box({x1 + 0.1f, 4.45f, -0.55f}, {x1 + 0.16f, 5.35f, 0.55f});
    // White corner trims.
    b.Paint(White);
    for (float x : {x0, x1}) {
        for (float z : {z0, z1})
            b.Box({x - 0.12f, 0.0f, z - 0.12f}, {x + 0.12f, wall, z + 0.12f});
    }
    return b.Take();
}

MeshData House() {
    // The upgrade house: walls in its own colour, an orange roof, a door towards the
    // camera (-z) and a green arrow over it, the sign of "better".
    MeshBuilder b;
    b.Shade(1.0f);
    b.Box({-1.5f, 0.0f, -1.5f}, {1.5f, 2.2f, 1.5f});
    b.Paint({0.95f, 0.5f, 0.2f});
    b.Frustum({0.0f, 2.2f, 0.0f}, 2.5f, 0.0f, 1.7f, 4, Pi / 4.0f);
    b.Paint(Wood);
    b.Box({-0.45f, 0.0f, -1.58f}, {0.45f, 1.45f, -1.48f});
    b.Paint({0.75f, 0.9f, 1.0f});
    b.Box({0.75f, 0.9f, -1.56f}, {1.2f, 1.4f, -1.48f});
    b.Box({-1.2f, 0.9f, -1.56f}, {-0.75f, 1.4f, -1.48f});
    b.Paint({0.3f, 0.85f, 0.3f});
    b.Box({-0.15f, 1.6f, -1.62f}, {0.15f, 2.05f, -1.52f});
    b.Triangle({-0.4f, 2.0f, -1.6f}, {0.4f, 2.0f, -1.6f}, {0.0f, 2.45f, -1.6f}, {0.0f, 2.2f, 0.0f});
    b.Triangle({-0.4f, 2.0f, -1.63f}, {0.4f, 2.0f, -1.63f}, {0.0f, 2.45f, -1.63f},
               {0.0f, 2.2f, -3.0f});
    return b.Take();
}

MeshData Fence() {
    // Nine units along x, standing on the ground with the object one unit above it; the
    // renderer turns and stretches it to each fence's extent.
    MeshBuilder b;
    b.Shade(1.0f);
    for (int i = 0; i <= 6; ++i) {
        const float x = -4.5f + 1.5f * static_cast<float>(i);
        b.Box({x - 0.12f, -1.0f, -0.12f}, {x + 0.12f, 0.3f, 0.12f});
    }
    b.Shade(0.85f);
    b.Box({-4.6f, -0.45f, -0.07f}, {4.6f, -0.25f, 0.07f});
    b.Box({-4.6f, 0.0f, -0.07f}, {4.6f, 0.2f, 0.07f});
    return b.Take();
}

MeshData Arrow() {
    // Points down at what the tutorial wants next: a shaft and a head whose tip is a
    // little below the object.
    MeshBuilder b;
    b.Shade(1.0f);
    b.Frustum({0.0f, 1.0f, 0.0f}, 0.28f, 0.28f, 1.4f, 6);
    b.Shade(1.1f);
    b.Frustum({0.0f, 1.1f, 0.0f}, 0.85f, 0.0f, -1.1f, 6);
    return b.Take();
}

const std::vector<std::pair<std::string, std::function<MeshData()>>>& Makers() {
    static const std::vector<std::pair<std::string, std::function<MeshData()>>> makers = {
        {"ground", Ground},
        {"plot", Plot},
        {"plot_for_sale", PlotForSale},
        {"plot_marker", PlotMarker},
        {"sign", Sign},
        {"gate", Gate},
        {"rocks", Rocks},
        {"mountain", Mountain},
        {"slime", Slime},
        {"farmer", Farmer},
        {"barn", Barn},
        {"house", House},
        {"fence", Fence},
        {"arrow", Arrow},
        {std::string(ProceduralMeshes::ParticleName), Particle},
        {std::string(ProceduralMeshes::ShadowName), Shadow},
        {std::string(ProceduralMeshes::FallbackName), Cube},
    };
    return makers;
}

}  // namespace

const std::vector<std::string>& ProceduralMeshes::Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> result;
        for (const auto& [name, make] : Makers())
            result.push_back(name);
        return result;
    }();
    return names;
}

bool ProceduralMeshes::Has(std::string_view name) {
    const auto& names = Names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

MeshData ProceduralMeshes::Build(std::string_view name) {
    for (const auto& [known, make] : Makers()) {
        if (known == name)
            return make();
    }
    return Cube();
}

}  // namespace engine
