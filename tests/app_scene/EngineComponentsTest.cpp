#include "app/EngineComponents.h"

#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/anim/BlendShapeMesh.h"
#include "engine/core/Engine.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Collider.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/Label.h"

namespace {

struct EngineComponentsTest : ::testing::Test {
    // The registry is a member, so it is already constructed here although it is declared further
    // down. The test framework makes a new fixture for each test, so no registration carries over.
    EngineComponentsTest() { app::RegisterEngineComponents(registry); }

    // The loader's error, empty when the text loaded.
    std::string Load(const std::string& text, engine::SceneData& data) {
        std::string error;
        const bool loaded = engine::SceneLoader(registry).LoadText(text, data, error);
        EXPECT_EQ(loaded, error.empty());
        return error;
    }

    engine::ComponentRegistry registry;
};

TEST_F(EngineComponentsTest, SceneFilesCanUseEveryEngineComponent) {
    engine::SceneData data;
    const std::string error = Load(R"({"objects": [
      {"name": "Ground", "components": [{"type": "NavMeshSource", "size": [20, 1, 20], "area": 0},
                                        {"type": "BoxCollider", "size": [20, 1, 20]}]},
      {"name": "Slime", "position": [1, 0.5, 1], "components": [
        {"type": "SphereCollider", "radius": 0.5, "isTrigger": true},
        {"type": "CapsuleCollider", "radius": 0.3, "height": 1.5, "direction": 2, "enabled": false},
        {"type": "Rigidbody", "detectCollisions": true, "isKinematic": true},
        {"type": "NavMeshAgent", "speed": 3, "acceleration": 8, "stoppingDistance": 0.5},
        {"type": "Animator", "controller": {
           "parameters": {"Growing": false},
           "states": [{"name": "Idle", "length": 1, "loop": true}, {"name": "Growing", "length": 2}],
           "transitions": [{"from": "any", "to": "Growing", "when": {"Growing": true}}],
           "events": [{"state": "Growing", "time": 1, "function": "animSlimeFinalEvent"}]}},
        {"type": "ParticleSystem", "playOnAwake": false, "emissionRate": 10, "lifetime": 1, "color": [1, 1, 1, 1]},
        {"type": "BlendShapeMesh", "mesh": "mountain", "blendShapes": {"Melted": 0, "Grown": 100}},
        {"type": "MeshRenderer", "mesh": "slime", "color": [0, 1, 1, 1]},
        {"type": "NavMeshObstacle", "size": [1, 1, 1], "enabled": false}]},
      {"name": "HUD", "components": [{"type": "Canvas", "referenceResolution": [1080, 1920]}], "children": [
        {"name": "Coins", "components": [{"type": "Widget", "anchor": [0, 1], "pivot": [0, 1], "offset": [40, -40],
                                          "size": [300, 80]},
                                         {"type": "Label", "text": "0", "fontSize": 48, "alignment": "MiddleLeft"}]},
        {"name": "Upgrade", "components": [{"type": "Widget"}, {"type": "Image", "color": [1, 1, 1, 1], "sprite": "button"},
                                           {"type": "Button", "interactable": true}]},
        {"name": "Stick", "components": [{"type": "Joystick", "deadZone": 0.1, "handleRange": 150}]},
        {"name": "Panel", "components": [{"type": "Panel", "color": [0, 0, 0, 0.5]}]}]}
    ]})",
                                   data);
    ASSERT_EQ(error, "");
    engine::GameObject& slime = *data.objects[1];
    EXPECT_FALSE(slime.GetComponent<engine::CapsuleCollider>()->Enabled());
    EXPECT_FLOAT_EQ(slime.GetComponent<engine::NavMeshAgent>()->Speed(), 3.0f);
    EXPECT_EQ(slime.GetComponent<engine::BlendShapeMesh>()->GetBlendShapeIndex("Grown"), 1);

    engine::Engine engine;
    EXPECT_TRUE(engine.LoadScene(std::move(data.objects)));
    engine.Frame(1.0f / 60);
    auto* animator = engine.FindByPath("Slime")->GetComponent<engine::Animator>();
    EXPECT_EQ(animator->CurrentStateName(), "Idle");
    animator->SetBool("Growing", true);
    engine.Frame(1.0f / 60);
    EXPECT_EQ(animator->CurrentStateName(), "Growing");
    EXPECT_EQ(engine.FindByPath("HUD/Coins")->GetComponent<engine::Label>()->Text(), "0");
}

// The scene's layer table reaches every collider, templates' too: a slime meets the barn and
// whatever names no layer, never another slime.
TEST_F(EngineComponentsTest, CollidersTakeTheirLayersAndContactsFromTheScene) {
    // Only Slime and Pointer have contact lists in this scene. Barn is merely named in them, and
    // Default does not appear at all, which gives the checks below three kinds of layer.
    engine::SceneData data;
    const std::string error = Load(R"({
      "layers": {"names": ["Default", "Slime", "Barn", "Pointer"],
                 "contacts": {"Slime": ["Barn"], "Pointer": ["Barn", "Pointer"]}},
      "templates": [{"name": "Slime", "components": [{"type": "SphereCollider", "layer": "Slime"}]}],
      "objects": [
        {"name": "Barn", "components": [{"type": "BoxCollider", "layer": "Barn"}]},
        {"name": "Arrow", "components": [{"type": "CapsuleCollider", "layer": "Pointer"}]},
        {"name": "Fence", "components": [{"type": "BoxCollider"}]}]})",
                                   data);
    ASSERT_EQ(error, "");
    // The slime comes from the templates and the others from the objects. Asking for the base type
    // finds the sphere, box or capsule alike.
    auto* slime = data.templates[0]->GetComponent<engine::Collider>();
    auto* barn = data.objects[0]->GetComponent<engine::Collider>();
    auto* arrow = data.objects[1]->GetComponent<engine::Collider>();
    auto* fence = data.objects[2]->GetComponent<engine::Collider>();
    // Hands over the layer and contact set of both colliders, so that a pair can be tried in
    // either order, or one collider against itself to stand for two of its kind.
    auto meet = [](const engine::Collider* a, const engine::Collider* b) {
        return engine::Collider::LayersMeet(a->Layer(), a->ContactLayers(), b->Layer(),
                                            b->ContactLayers());
    };
    // A layer's number is its position in the list of names: Default 0, Slime 1, Barn 2, Pointer
    // 3.
    EXPECT_EQ(slime->Layer(), 1);
    EXPECT_EQ(arrow->Layer(), 3);
    // The fence names no layer and so gets 0, Default.
    EXPECT_EQ(fence->Layer(), 0);
    EXPECT_TRUE(meet(slime, barn));
    // Barn has no list of its own; Slime naming Barn is enough for the pair to meet in both
    // orders.
    EXPECT_TRUE(meet(barn, slime));
    EXPECT_FALSE(meet(slime, slime));
    // Slime lists only Barn, and Pointer lists Barn and Pointer. Neither names the other, so they
    // pass by.
    EXPECT_FALSE(meet(slime, arrow));
    // Pointer lists itself, so two arrows meet.
    EXPECT_TRUE(meet(arrow, arrow));
    // No list pairs Barn with Barn. Being named by other layers does not make a layer meet its own
    // kind.
    EXPECT_FALSE(meet(barn, barn));
    // The fence itself is among the four, so Default is shown to meet Default as well.
    for (const engine::Collider* any : {slime, barn, arrow, fence})
        EXPECT_TRUE(meet(fence, any));
}

TEST_F(EngineComponentsTest, BadEngineComponentDataIsRefusedWithItsPath) {
    // Each entry is a scene text and the whole message expected for it: the path of the offending
    // value, a colon and the reason. Positions count from 0, so with the names Default, Slime,
    // Slime the complaint is about names[2], the repetition and not the first use. A layer must be
    // given by name: the number 1 is refused even where Slime is layer 1. Without a layer table,
    // Default is the only name on offer.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"objects": [{"name": "A", "components": [{"type": "CapsuleCollider", "direction": 3}]}]})",
         "objects[0].components[0].direction: expected 0 (x), 1 (y) or 2 (z)"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Animator", "controller": {"states": [{"name": "Idle"}]}}]}]})",
         "objects[0].components[0].controller.states[0].length: missing"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Label", "alignment": "Sideways"}]}]})",
         "objects[0].components[0].alignment: unknown alignment \"Sideways\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "NavMeshSource", "area": 40}]}]})",
         "objects[0].components[0].area: expected an area from 0 to 31"},
        {R"({"objects": [{"name": "A", "components": [{"type": "SphereCollider", "radius": "big"}]}]})",
         "objects[0].components[0].radius: expected a number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "BoxCollider", "layer": "Slime"}]}]})",
         "objects[0].components[0].layer: expected one of the scene's layers (Default)"},
        {R"({"layers": {"names": ["Default", "Slime"]},
             "objects": [{"name": "A", "components": [{"type": "BoxCollider", "layer": 1}]}]})",
         "objects[0].components[0].layer: expected one of the scene's layers (Default, Slime)"},
        {R"({"layers": {"names": ["Default", "Slime", "Slime"]}})",
         "layers.names[2]: the layer \"Slime\" is named twice"},
        {R"({"layers": {"names": []}})", "layers.names: expected a list of layer names"},
        {R"({"layers": {"names": ["Default", ""]}})",
         "layers.names[1]: expected a layer name (a non-empty text)"},
        {R"({"layers": {"names": ["Default"], "contacts": {"Slime": []}}})",
         "layers.contacts.Slime: unknown layer \"Slime\""},
        {R"({"layers": {"names": ["Default", "Slime"], "contacts": {"Slime": ["Barn"]}}})",
         "layers.contacts.Slime[0]: expected one of the layer names"},
        {R"({"layers": {"names": ["Default"], "contacts": ["Default"]}})",
         "layers.contacts: expected an object of layer names and the layers they meet"},
        {R"({"layers": {"names": ["Default"], "pairs": {}}})",
         "layers.pairs: unknown member of the layers"},
        {R"({"layers": ["Default"]})",
         "layers: expected an object with \"names\" and \"contacts\""},
    };
    for (const auto& [text, message] : cases) {
        // New for each case, so nothing a refused text may have filled in reaches the next one.
        engine::SceneData data;
        // The whole message is compared, so a change of wording in the loader has to be made in
        // the table too. The scene text is printed on failure to tell the cases apart.
        EXPECT_EQ(Load(text, data), message) << text;
    }
}

}  // namespace
