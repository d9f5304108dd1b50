#include "engine/render/WorldRenderer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/anim/MeshRenderer.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/render/RenderList.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "tests/engine/render_gl/GlFarmScene.h"

namespace {

constexpr glm::ivec2 Picture{320, 240};

class WorldRendererTest : public gltest::GlFarmScene {
protected:
    // The farm drawn by the game's renderer through a lens at a slime's height, a few units
    // in front of it: the ground hides whatever of the slime lies below it.
    int SlimePixelsSeenFromTheSide(const engine::GameObject& slime) {
        const glm::vec3 at = slime.GetTransform().Position() + glm::vec3(0.0f, 0.35f, 0.0f);
        const glm::mat4 view =
            glm::lookAtLH(at - glm::vec3(0.0f, 0.0f, 3.0f), at, glm::vec3(0.0f, 1.0f, 0.0f));
        const glm::mat4 projection = glm::perspectiveLH_NO(
            glm::radians(45.0f), static_cast<float>(Picture.x) / Picture.y, 0.1f, 200.0f);
        engine::RenderList list;
        list.Gather(engine);
        renderer.Draw(list, projection * view, Picture, Picture);
        std::vector<unsigned char> rgba(static_cast<std::size_t>(Picture.x * Picture.y) * 4);
        glReadPixels(0, 0, Picture.x, Picture.y, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int count = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
            if (r > 60 && b > 60 && 2 * g < std::min(r, b))
                ++count;
        }
        return count;
    }

    // The least of the slime that shows over a whole hop (a hop lasts 0.8 s), standing where
    // nothing else is magenta.
    int LeastSeenOverAHop(SlimeController& slime) {
        EXPECT_TRUE(slime.agent->Warp(Spot));
        int least = std::numeric_limits<int>::max();
        for (int frame = 0; frame < 60; ++frame) {
            Frames(1);
            least = std::min(least, SlimePixelsSeenFromTheSide(slime.GetGameObject()));
        }
        return least;
    }

    // Open ground of the start area, away from the mountain, the barn and the farmer.
    const glm::vec3 Spot{4.0f, 0.0f, 8.0f};
    engine::WorldRenderer renderer;
};

TEST_F(WorldRendererTest, ASlimeReleasedAgainStandsOnTheGroundAsItDidBeforeItWasCaught) {
    Start(5);
    std::string error;
    ASSERT_TRUE(renderer.Initialize(error)) << error;
    auto* mountain = engine.FindByPath("Start/CyanMountain")->GetComponent<MountainController>();
    SlimeController& slime = *mountain->StuckSlimes.front();
    engine::GameObject& look = slime.GetGameObject().Child(0);
    look.GetComponent<engine::MeshRenderer>()->SetColor({1.0f, 0.0f, 1.0f, 1.0f});

    mountain->MeltMountain();
    Frames(2);
    // It stays where it is put, so the lens can find it.
    slime.agent->SetSpeed(0.0f);
    const float restHeight = look.GetTransform().LocalPosition().y;
    const int wild = LeastSeenOverAHop(slime);
    ASSERT_GT(wild, 300) << "the slime is not in the picture";

    // Caught, put away at its mountain, and let out at the next melt.
    PlayerController::instance.Get()->SlimeInterection(slime.index, &slime);
    Frames(60);
    ASSERT_FALSE(slime.GetGameObject().ActiveSelf());
    mountain->MeltMountain();
    Frames(2);
    EXPECT_FLOAT_EQ(look.GetTransform().LocalPosition().y, restHeight);
    const int released = LeastSeenOverAHop(slime);
    // Half sunk into the ground it would show about half as much.
    EXPECT_GT(released, wild * 9 / 10) << "wild " << wild << ", released again " << released;
}

}  // namespace
