/*
 * Checks how the shown objects of a scene are gathered into one batch of instances per mesh. The
 * fixture pairs an Engine with a RenderList: a test fills the engine, calls Gather and then looks
 * the batches up by mesh name. The checks read batch names, instance counts, colours and model
 * matrices. A change to the scene shows in the batches after the next Gather, so Gather comes
 * between a change and the check on it.
 */
#include <gtest/gtest.h>

#include <string>

#include <glm/glm.hpp>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorControllerBuilder.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"
#include "engine/render/RenderList.h"
#include "tests/support/LogCapture.h"

namespace {

using engine::MeshRenderer;
using engine::RenderList;

struct RenderListTest : ::testing::Test {
    engine::Engine engine;
    RenderList list;

    engine::GameObject& Add(const std::string& name, const std::string& mesh,
                            const glm::vec3& at = glm::vec3(0.0f)) {
        engine::GameObject& object = engine.CreateObject(name);
        object.GetTransform().SetPosition(at);
        object.AddComponent<MeshRenderer>(mesh, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
        return object;
    }
    // The pointer leads into the list's batches, so look it up again after each Gather instead of
    // keeping it. Null means that no batch has this mesh.
    const RenderList::Batch* Find(const std::string& mesh) const {
        for (const auto& batch : list.Batches()) {
            if (batch.mesh == mesh)
                return &batch;
        }
        return nullptr;
    }
};

TEST_F(RenderListTest, OneBatchPerMeshOfShownRenderersOnly) {
    for (int i = 0; i < 5; ++i)
        Add("Slime" + std::to_string(i), "slime", glm::vec3(static_cast<float>(i), 0.0f, 0.0f));
    Add("Barn", "barn");
    // One object is hidden as a whole, the other through its renderer alone. If either were
    // gathered, the barns would number 2 or the slimes 6.
    Add("Hidden", "barn").SetActive(false);
    Add("Off", "slime").GetComponent<MeshRenderer>()->SetEnabled(false);
    list.Gather(engine);

    // Slimes, the barn, and the shadows of the shown slimes.
    ASSERT_EQ(list.Batches().size(), 3u);
    ASSERT_NE(Find("slime"), nullptr);
    EXPECT_EQ(Find("slime")->instances.size(), 5u);
    ASSERT_NE(Find("barn"), nullptr);
    EXPECT_EQ(Find("barn")->instances.size(), 1u);
    ASSERT_NE(Find("shadow"), nullptr);
    EXPECT_EQ(Find("shadow")->instances.size(), 5u);
    // Each instance carries its object's place and its renderer's colour.
    EXPECT_FLOAT_EQ(Find("slime")->instances[3].model[3].x, 3.0f);
    EXPECT_EQ(Find("barn")->instances[0].color, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
}

TEST_F(RenderListTest, AnUnknownMeshIsDrawnAsTheFallbackAndReportedOnce) {
    tests::LogCapture log;
    Add("A", "teapot");
    Add("B", "teapot");
    list.Gather(engine);
    // The second Gather shows two rules: the batch is filled afresh, or it would hold 4 instances,
    // and the warning is not repeated.
    list.Gather(engine);
    ASSERT_NE(Find("cube"), nullptr);
    EXPECT_EQ(Find("cube")->instances.size(), 2u);
    EXPECT_EQ(log.entries.size(), 1u);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "\"teapot\""));
}

TEST_F(RenderListTest, EveryParticleOfEveryEffectIsInOneBatch) {
    for (const char* name : {"Flame", "Coins"}) {
        engine::GameObject& object = engine.CreateObject(name);
        auto& effect = object.AddComponent<engine::ParticleSystem>();
        effect.SetEmissionRate(40.0f);
        // Far longer than the half second simulated below, so no particle dies before the count.
        effect.SetLifetime(10.0f);
        effect.SetStartSize(0.5f);
    }
    // Ten frames of 0.05 make 0.5 seconds, so at 40 a second each effect emits about 20 particles
    // and both about 40. The bound of 30 is more than one effect could give, with slack for
    // rounding.
    for (int i = 0; i < 10; ++i)
        engine.Frame(0.05f);
    list.Gather(engine);
    ASSERT_EQ(list.Batches().size(), 1u);
    EXPECT_EQ(list.Batches()[0].mesh, "particle");
    EXPECT_GE(list.Batches()[0].instances.size(), 30u);
}

TEST_F(RenderListTest, AMountainSinksAsItMeltsAndStandsAgainWhenGrownBack) {
    std::string error;
    auto controller = engine::AnimatorControllerBuilder()
                          .State("Idle", 1.0f, true)
                          .State("Melted", 1.0f, true)
                          .Build(error);
    ASSERT_NE(controller, nullptr) << error;
    engine::GameObject& mountain = Add("Mountain", "mountain");
    auto& animator = mountain.AddComponent<engine::Animator>(controller);

    auto height = [&] {
        list.Gather(engine);
        const RenderList::Batch* batch = Find("mountain");
        // The second column of the model matrix is the object's up axis, so its length is the
        // height scale. No length can be -1, which marks a missing batch.
        return batch != nullptr ? glm::length(glm::vec3(batch->instances[0].model[1])) : -1.0f;
    };
    EXPECT_FLOAT_EQ(height(), 1.0f);
    ASSERT_TRUE(animator.Play("Melted"));
    // No engine frame runs after Play, so Gather must read the animator's new state at once.
    EXPECT_LT(height(), 0.2f);

    // The states between: down while melting, up again while growing back.
    struct Step {
        const char* state;
        float time;
        float low;
        float high;
    };
    const Step steps[] = {{"Melting", 0.0f, 0.99f, 1.01f},     {"Melting", 0.5f, 0.4f, 0.7f},
                          {"Melting", 1.0f, 0.0f, 0.2f},       {"GrowingBack", 0.0f, 0.0f, 0.2f},
                          {"GrowingBack", 1.0f, 0.99f, 1.01f}, {"Idle", 0.3f, 1.0f, 1.0f}};
    for (const Step& s : steps) {
        // Called with a state name and a time directly, since the controller above has only Idle
        // and Melted.
        const float h = RenderList::MountainHeight(s.state, s.time);
        EXPECT_GE(h, s.low) << s.state << " at " << s.time;
        EXPECT_LE(h, s.high) << s.state << " at " << s.time;
    }
}

}  // namespace
