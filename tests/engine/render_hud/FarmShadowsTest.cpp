/*
 * Checks frame by frame that no shadow is drawn without a caster while slimes are caught and
 * carried off. The test warps the farmer to one slime after another and passes each frame's
 * gathered list to ShadowsOfNothing, which needs no window or GL since it compares positions in
 * the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/nav/NavMeshAgent.h"
#include "engine/render/ProceduralMeshes.h"
#include "engine/render/RenderList.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "tests/engine/render_hud/FarmScene.h"

namespace {

class FarmShadowsTest : public hudtest::FarmScene {
protected:
    // What a shadow in the drawn list lacks: something drawn right above it, near the ground.
    // Empty when every shadow has one.
    static std::string ShadowsOfNothing(const engine::RenderList& list) {
        std::vector<glm::vec3> drawn;
        const engine::RenderList::Batch* shadows = nullptr;
        for (const engine::RenderList::Batch& batch : list.Batches()) {
            if (batch.mesh == engine::ProceduralMeshes::ShadowName) {
                shadows = &batch;
            } else if (batch.mesh != engine::ProceduralMeshes::ParticleName) {
                // Column 3 of a model matrix is its position. Particles are left out, so an effect
                // alone cannot account for a shadow.
                for (const engine::RenderList::Instance& instance : batch.instances)
                    drawn.emplace_back(instance.model[3]);
            }
        }
        std::string missing;
        // Without a shadow batch the loop visits nothing and the answer is empty.
        for (const engine::RenderList::Instance& shadow :
             shadows != nullptr ? shadows->instances
                                : std::vector<engine::RenderList::Instance>{}) {
            const glm::vec2 at(shadow.model[3].x, shadow.model[3].z);
            bool found = false;
            for (const glm::vec3& caster : drawn) {
                // A caster 0.03 to the side and 0.4 up matches; one 0.06 aside or 2.5 up does not.
                if (glm::length(glm::vec2(caster.x, caster.z) - at) < 0.05f && caster.y >= 0.0f &&
                    caster.y <= 2.0f)
                    found = true;
            }
            if (!found)
                missing += " (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")";
        }
        return missing;
    }
};

TEST_F(FarmShadowsTest, EveryShadowLiesUnderSomethingDrawnWhileTheFarmerCatchesAndCarries) {
    // A first run: the tutorial's arrow hovers over the farmer while it catches.
    Start(5);
    auto* mountain = engine.FindByPath("Start/CyanMountain")->GetComponent<MountainController>();
    PlayerController& farmer = *PlayerController::instance.Get();
    mountain->MeltMountain();
    Frames(3);
    engine::RenderList list;
    for (SlimeController* slime : mountain->StuckSlimes) {
        ASSERT_TRUE(farmer.myAgent->Warp(slime->GetTransform().Position()));
        // Caught, sucked in for 0.8 s, then put away and carried.
        for (int frame = 0; frame < 60; ++frame) {
            // The 60 frames last 1 s, leaving about 12 for carrying; single steps catch a shadow
            // left alone for just one frame.
            Frames(1);
            list.Gather(engine);
            ASSERT_EQ(ShadowsOfNothing(list), "") << "frame " << frame;
        }
    }
    // Shows that the catches took place, so the checks above covered them.
    EXPECT_EQ(farmer.CollectedSlimes[0], 5);
}

}  // namespace
