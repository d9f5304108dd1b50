#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "tests/engine/physics/Probe.h"

namespace {

using engine::Collider;
using engine::GameObject;
using tests::Probe;
using Lines = std::vector<std::string>;

// Layers as a farm declares them: slimes meet the barn, not each other; the barn is in a
// layer of its own; layer 0 meets everything.
constexpr int Default = 0;
constexpr int Slime = 1;
constexpr int Barn = 2;
constexpr std::uint32_t Bit(int layer) {
    return 1u << layer;
}
constexpr std::uint32_t SlimeRow = Bit(Default) | Bit(Barn);
constexpr std::uint32_t BarnRow = Bit(Default) | Bit(Slime);

struct Yard {
    Lines journal;
    engine::Engine engine;

    GameObject& Body(const std::string& name, glm::vec3 at, int layer, std::uint32_t row) {
        GameObject& o = engine.CreateObject(name);
        o.GetTransform().SetPosition(at);
        auto& sphere = o.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(0.6f);
        sphere.SetIsTrigger(true);
        EXPECT_TRUE(sphere.SetLayer(layer, row));
        o.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        o.AddComponent<Probe>(&journal, name);
        return o;
    }

    Lines Step() {
        journal.clear();
        engine.Frame(0.02f);
        return journal;
    }
};

TEST(ContactLayersTest, PairsOfLayersWithoutContactsNeverReachAComponent) {
    Yard yard;
    GameObject& a = yard.Body("a", {0, 0, 0}, Slime, SlimeRow);
    yard.Body("b", {0.5f, 0, 0}, Slime, SlimeRow);
    GameObject& barn = yard.Body("barn", {20, 0, 0}, Barn, BarnRow);
    // Slime on slime: nothing, however long they overlap, and no contact is kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(yard.Step(), Lines{});
    EXPECT_EQ(engine::PhysicsWorld::Of(yard.engine).ContactCount(), 0u);

    // Slime and barn: enter, stay, exit as without layers.
    barn.GetTransform().SetPosition({-1.0f, 0, 0});
    EXPECT_EQ(yard.Step(), (Lines{"a.Enter(barn)", "barn.Enter(a)"}));
    EXPECT_EQ(yard.Step(), (Lines{"a.Stay(barn)", "barn.Stay(a)"}));
    barn.GetTransform().SetPosition({-5, 0, 0});
    EXPECT_EQ(yard.Step(), (Lines{"a.Exit(barn)", "barn.Exit(a)"}));

    // A collider nobody put in a layer meets every layer.
    yard.Body("stray", {0.2f, 0, 0.2f}, Default, Collider::AllLayers);
    EXPECT_EQ(yard.Step(),
              (Lines{"a.Enter(stray)", "stray.Enter(a)", "b.Enter(stray)", "stray.Enter(b)"}));

    // A pair whose layers stop meeting ends silently, as if a collider had left.
    ASSERT_TRUE(a.GetComponent<engine::SphereCollider>()->SetLayer(Slime, Bit(Slime)));
    EXPECT_EQ(yard.Step(), (Lines{"b.Stay(stray)", "stray.Stay(b)"}));
}

TEST(ContactLayersTest, OnlyThirtyTwoLayersExist) {
    engine::Engine engine;
    auto& box = engine.CreateObject("box").AddComponent<engine::BoxCollider>();
    for (int bad : {-1, Collider::LayerCount, 1000})
        EXPECT_FALSE(box.SetLayer(bad, 0)) << bad;
    EXPECT_EQ(box.Layer(), 0);
    EXPECT_EQ(box.ContactLayers(), Collider::AllLayers);
    EXPECT_TRUE(box.SetLayer(31, Bit(3)));
    EXPECT_EQ(box.Layer(), 31);
    EXPECT_EQ(box.ContactLayers(), Bit(3));
}

}  // namespace
