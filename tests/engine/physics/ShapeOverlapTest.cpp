/*
 * Builds colliders through real scene objects and checks the world volumes that come out: whether
 * two of them overlap, what bounds they report, and which capsule axes are accepted. The case
 * table stores deferred makers instead of colliders, so it can be written before an engine exists
 * and each case then gets an engine of its own. No frame is run, so shapes have to come straight
 * from the transforms and sizes as last set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/SphereCollider.h"

namespace {

using engine::Collider;
using engine::Engine;
using engine::GameObject;

// Places a collider of some shape in a scene, through its object's transform, so the cases
// below also check how rotation and scale reach the world volume.
using Maker = std::function<Collider&(Engine&)>;

// The object lives in the engine passed in, so the returned reference must not be used after that
// engine is gone.
GameObject& Place(Engine& engine, const glm::vec3& position, const glm::vec3& euler,
                  const glm::vec3& scale) {
    GameObject& o = engine.CreateObject("shape");
    o.GetTransform().SetPosition(position);
    o.GetTransform().SetEulerAngles(euler);
    o.GetTransform().SetLocalScale(scale);
    return o;
}

// Arguments are captured by value because the maker runs after this call has returned; captures by
// reference would dangle.
Maker Sphere(glm::vec3 position, float radius, glm::vec3 scale = glm::vec3(1.0f)) {
    return [=](Engine& engine) -> Collider& {
        auto& c = Place(engine, position, {}, scale).AddComponent<engine::SphereCollider>();
        c.SetRadius(radius);
        return c;
    };
}

Maker Box(glm::vec3 position, glm::vec3 size, glm::vec3 euler = {},
          glm::vec3 scale = glm::vec3(1.0f)) {
    return [=](Engine& engine) -> Collider& {
        auto& c = Place(engine, position, euler, scale).AddComponent<engine::BoxCollider>();
        c.SetSize(size);
        return c;
    };
}

// The height is the whole length with both caps: radius 0.5 and height 3 reach 1.5 from the centre
// along the axis, not 2. Direction picks the local axis, 0 for x, 1 for y and 2 for z, before
// euler turns it.
Maker Capsule(glm::vec3 position, float radius, float height, int direction, glm::vec3 euler = {},
              glm::vec3 scale = glm::vec3(1.0f)) {
    return [=](Engine& engine) -> Collider& {
        auto& c = Place(engine, position, euler, scale).AddComponent<engine::CapsuleCollider>();
        c.SetRadius(radius);
        c.SetHeight(height);
        c.SetDirection(direction);
        return c;
    };
}

// A box that sits on a turned and stretched parent.
Maker ChildBox(glm::vec3 parentEuler, glm::vec3 parentScale, glm::vec3 localPosition,
               glm::vec3 size) {
    // The position is local to the parent, so the parent's scale and turn both act on it. With a
    // parent turned 90 degrees about y, local {2, 0, 0} lands at world {0, 0, -2}.
    return [=](Engine& engine) -> Collider& {
        GameObject& parent = Place(engine, {}, parentEuler, parentScale);
        GameObject& child = parent.CreateChild("child");
        child.GetTransform().SetLocalPosition(localPosition);
        auto& c = child.AddComponent<engine::BoxCollider>();
        c.SetSize(size);
        return c;
    };
}

struct OverlapCase {
    std::string name;
    Maker first;
    Maker second;
    bool overlaps;
};

TEST(ShapeOverlapTest, EveryPairOfShapesIsExact) {
    // Radius 0.5 under scale {1, -3, 1} becomes 1.5, so a sphere of radius 1 meets it at 2.4 but
    // not at 2.6. A sphere centre at 1.3 on each axis is 0.3 * sqrt(3) = 0.52 from the box corner,
    // beyond its radius of 0.5; at 1.25 it is 0.43. Boxes meeting at crossed edges each reach
    // sqrt(2), so they part at 2.828. The diagonal capsule's axis passes 0.14 from the box edge in
    // one case and 0.28 in the other, against a radius of 0.2.
    const std::vector<OverlapCase> cases = {
        {"spheres just apart", Sphere({0, 0, 0}, 0.5f), Sphere({1.01f, 0, 0}, 0.5f), false},
        {"spheres just overlapping", Sphere({0, 0, 0}, 0.5f), Sphere({0.99f, 0, 0}, 0.5f), true},
        {"sphere grows with its largest scale axis", Sphere({0, 0, 0}, 0.5f, {1, -3, 1}),
         Sphere({0, 2.4f, 0}, 1.0f), true},
        {"scaled sphere still ends", Sphere({0, 0, 0}, 0.5f, {1, -3, 1}),
         Sphere({2.6f, 0, 0}, 1.0f), false},

        {"sphere near a box corner, bounds overlap", Box({0, 0, 0}, {2, 2, 2}),
         Sphere({1.3f, 1.3f, 1.3f}, 0.5f), false},
        {"sphere touching a box corner", Box({0, 0, 0}, {2, 2, 2}),
         Sphere({1.25f, 1.25f, 1.25f}, 0.5f), true},
        {"sphere reaches a turned box's corner", Box({0, 0, 0}, {2, 2, 2}, {0, 45, 0}),
         Sphere({1.8f, 0, 0}, 0.5f), true},
        {"sphere beyond a turned box's corner", Box({0, 0, 0}, {2, 2, 2}, {0, 45, 0}),
         Sphere({2.0f, 0, 0}, 0.5f), false},
        {"sphere inside a box", Box({0, 0, 0}, {4, 4, 4}), Sphere({0.5f, 0, 0}, 0.1f), true},

        {"turned box reaches a box face", Box({0, 0, 0}, {2, 2, 2}, {0, 45, 0}),
         Box({2.3f, 0, 0}, {2, 2, 2}), true},
        {"turned box misses a diagonal box, bounds overlap", Box({0, 0, 0}, {2, 2, 2}, {0, 45, 0}),
         Box({2.2f, 0, 2.2f}, {2, 2, 2}), false},
        {"crossed edges apart, only an edge axis separates", Box({0, 0, 0}, {2, 2, 2}, {0, 0, 45}),
         Box({0, 2.928f, 0}, {2, 2, 2}, {45, 0, 0}), false},
        {"crossed edges touching", Box({0, 0, 0}, {2, 2, 2}, {0, 0, 45}),
         Box({0, 2.728f, 0}, {2, 2, 2}, {45, 0, 0}), true},
        {"box stretched by its parent", ChildBox({}, {2, 1, 1}, {0, 0, 0}, {1, 1, 1}),
         Sphere({1.05f, 0, 0}, 0.1f), true},
        {"box placed through a turned parent",
         ChildBox({0, 90, 0}, {1, 1, 1}, {2, 0, 0}, {1, 1, 1}), Sphere({0, 0, -2}, 0.1f), true},
        {"box not where the unturned parent would put it",
         ChildBox({0, 90, 0}, {1, 1, 1}, {2, 0, 0}, {1, 1, 1}), Sphere({2, 0, 0}, 0.1f), false},

        {"parallel capsules side by side", Capsule({0, 0, 0}, 0.5f, 2, 1),
         Capsule({0.99f, 0.5f, 0}, 0.5f, 2, 1), true},
        {"parallel capsules apart", Capsule({0, 0, 0}, 0.5f, 2, 1),
         Capsule({1.01f, 0.5f, 0}, 0.5f, 2, 1), false},
        {"crossed capsules touching", Capsule({0, 0, 0}, 0.5f, 4, 0),
         Capsule({0, 0.99f, 0}, 0.5f, 4, 2), true},
        {"crossed capsules apart", Capsule({0, 0, 0}, 0.5f, 4, 0),
         Capsule({0, 1.01f, 0}, 0.5f, 4, 2), false},
        {"capsules end to end", Capsule({0, 0, 0}, 0.5f, 2, 1), Capsule({0, 2.02f, 0}, 0.5f, 2, 1),
         false},

        {"sphere at a capsule's cap", Capsule({0, 0, 0}, 0.5f, 3, 1), Sphere({0, 1.99f, 0}, 0.5f),
         true},
        {"sphere past a capsule's cap", Capsule({0, 0, 0}, 0.5f, 3, 1), Sphere({0, 2.01f, 0}, 0.5f),
         false},
        {"sphere at a capsule's side", Capsule({0, 0, 0}, 0.5f, 3, 1),
         Sphere({0.99f, 0.7f, 0}, 0.5f), true},
        {"capsule radius grows with the larger cross axis",
         Capsule({0, 0, 0}, 0.5f, 2, 1, {}, {2, 1, 1}), Sphere({0, 0, 0.99f}, 0.0f), true},
        {"capsule height grows with its own axis", Capsule({0, 0, 0}, 0.5f, 2, 1, {}, {1, 2, 1}),
         Sphere({0, 1.95f, 0}, 0.0f), true},

        {"capsule lying on a box", Box({0, 0, 0}, {2, 2, 2}), Capsule({0, 1.49f, 0}, 0.5f, 4, 0),
         true},
        {"capsule just above a box", Box({0, 0, 0}, {2, 2, 2}), Capsule({0, 1.51f, 0}, 0.5f, 4, 0),
         false},
        {"diagonal capsule grazes a box edge", Box({0, 0, 0}, {2, 2, 2}),
         Capsule({1.1f, 0, -1.1f}, 0.2f, 10, 2, {0, 45, 0}), true},
        {"diagonal capsule passes a box edge", Box({0, 0, 0}, {2, 2, 2}),
         Capsule({1.2f, 0, -1.2f}, 0.2f, 10, 2, {0, 45, 0}), false},
        {"capsule through a box", Box({0, 0, 0}, {2, 2, 2}, {10, 20, 30}),
         Capsule({0, 0, 0}, 0.1f, 10, 0), true},
    };
    for (const OverlapCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        Engine engine;
        const engine::Shape a = testCase.first(engine).WorldShape();
        const engine::Shape b = testCase.second(engine).WorldShape();
        EXPECT_EQ(a.Overlaps(b), testCase.overlaps);
        // Asked both ways round, because the answer must not depend on which shape comes first,
        // whatever their kinds.
        EXPECT_EQ(b.Overlaps(a), testCase.overlaps);
        // Whatever overlaps must have overlapping bounds, or the broadphase would lose it.
        if (testCase.overlaps) {
            // The reverse does not hold: several cases are apart although their bounds overlap, so
            // bounds can only rule pairs out.
            EXPECT_TRUE(a.WorldBounds().Intersects(b.WorldBounds()));
        }
    }
}

TEST(ShapeOverlapTest, BoundsEncloseTurnedAndScaledShapes) {
    Engine engine;
    // A 2 m box turned 45 degrees reaches half its diagonal, sqrt(2), along x and z, while y keeps
    // its half size of 1. Around x = 1 that puts min.x at about -0.414.
    const engine::Bounds box = Box({1, 0, 0}, {2, 2, 2}, {0, 45, 0})(engine).WorldBounds();
    EXPECT_NEAR(box.min.x, 1.0f - 1.41421f, 1e-4f);
    EXPECT_NEAR(box.max.z, 1.41421f, 1e-4f);
    EXPECT_NEAR(box.max.y, 1.0f, 1e-4f);

    // Along x the capsule reaches half its height, 1.5, either side of x = 1; across the axis only
    // the radius counts.
    const engine::Bounds capsule = Capsule({1, 0, 0}, 0.5f, 3, 0)(engine).WorldBounds();
    EXPECT_NEAR(capsule.min.x, -0.5f, 1e-5f);
    EXPECT_NEAR(capsule.max.x, 2.5f, 1e-5f);
    EXPECT_NEAR(capsule.max.y, 0.5f, 1e-5f);

    // The largest scale by magnitude wins and its sign is dropped: 4 * 0.5 gives radius 2 on each
    // axis, so min.y is 1 - 2 = -1.
    const engine::Bounds sphere = Sphere({0, 1, 0}, 0.5f, {1, 1, -4})(engine).WorldBounds();
    EXPECT_NEAR(sphere.min.y, -1.0f, 1e-5f);
    EXPECT_NEAR(sphere.max.x, 2.0f, 1e-5f);
}

TEST(ShapeOverlapTest, CapsuleRefusesAnAxisOtherThanXYZ) {
    GameObject o("capsule");
    auto& capsule = o.AddComponent<engine::CapsuleCollider>();
    EXPECT_TRUE(capsule.SetDirection(2));
    // A refused value must leave the last accepted one in place, which is why the final check
    // still expects 2.
    EXPECT_FALSE(capsule.SetDirection(3));
    EXPECT_FALSE(capsule.SetDirection(-1));
    EXPECT_EQ(capsule.Direction(), 2);
}

}  // namespace
