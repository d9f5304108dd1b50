#include "app/GameState.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorControllerBuilder.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/core/Engine.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "game/BarnController.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace {

constexpr float Dt = 1.0f / 60.0f;

// A few of the farm's objects built in code: what the summary reads, and nothing else.
class GameStateTest : public ::testing::Test {
protected:
    GameStateTest() { platform::Platform::Current().preferences = &prefs; }
    ~GameStateTest() override { platform::Platform::Current().preferences = nullptr; }

    // The object lives on the heap, so the returned reference stays valid when the list grows and
    // after Load hands the object to the engine.
    engine::GameObject& Root(const std::string& name, const glm::vec3& position = glm::vec3(0)) {
        _pending.push_back(std::make_unique<engine::GameObject>(name));
        _pending.back()->GetTransform().SetPosition(position);
        return *_pending.back();
    }

    PlayerController& Farmer() {
        Root("Game").AddComponent<GameController>();
        // Fifty units away from the slimes and the barn near z 0, so the farmer touches none of
        // them by accident.
        return Root("Farmer", {0, 0, -50}).AddComponent<PlayerController>();
    }

    void Plot(const std::string& h, const std::string& v) {
        engine::GameObject& object = Root("Plot" + h + v);
        object.AddComponent<engine::MeshRenderer>().SetEnabled(false);
        GroundData& plot = object.AddComponent<GroundData>();
        // The indices are set before Load, so the plot has its key when it starts and looks up
        // whether it was bought.
        plot.horizontalIndex = h;
        plot.verticalIndex = v;
    }

    // A slime with a trigger body and the growing animation that a harvest starts.
    static void MakeSlime(engine::GameObject& object, int colour, bool trigger = true) {
        auto& sphere = object.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(0.5f);
        sphere.SetIsTrigger(trigger);
        object.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        std::string error;
        object.AddComponent<engine::Animator>(
            engine::AnimatorControllerBuilder()
                .Parameter("isGrowing")
                .Parameter("isSmalling")
                .State("Jumping", 1.0f, true)
                .State("Growing", 1.0f, false)
                .State("Smalling", 1.0f, false)
                .Transition("any", "Growing", {{"isGrowing", true}})
                .Transition("any", "Smalling", {{"isSmalling", true}})
                .Build(error));
        object.AddComponent<SlimeController>().index = colour;
    }

    void Load() {
        engine.AdoptTemplates(std::move(_templates));
        EXPECT_TRUE(engine.LoadScene(std::move(_pending)));
        _pending.clear();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Frame(Dt);
    }

    // Contribute adds its members to an object that exists already. Starting from an empty one
    // shows exactly what it added, even if that is nothing.
    nlohmann::json Summary(const app::GameState& state) const {
        nlohmann::json json = nlohmann::json::object();
        state.Contribute(json);
        return json;
    }

    tests::LogCapture log;
    tests::MemoryPreferences prefs;
    engine::Engine engine;
    std::vector<std::unique_ptr<engine::GameObject>> _pending;
    std::vector<std::unique_ptr<engine::GameObject>> _templates;
};

TEST_F(GameStateTest, SummarisesProgressPlotsTutorialAndSlimes) {
    prefs.SetInt("coinAmount", 42);
    prefs.SetInt("gunLevel", 2);
    prefs.SetInt("gunUpgradeCost", 90);
    prefs.SetFloat("gunPower", 2.6f);
    prefs.SetFloat("playerSpeed", 17.0f);
    prefs.SetInt("maxCapacity", 8);
    prefs.SetInt("capacityLevel", 3);
    // Two of the three plots have their key stored. The third, H3V3, has none and must be left out
    // of plotsBought.
    prefs.SetInt("H1V2", 1);
    prefs.SetInt("H0V9", 1);
    PlayerController& farmer = Farmer();
    farmer.CollectedSlimes = {1, 0, 2, 0};
    Plot("1", "2");
    Plot("0", "9");
    Plot("3", "3");
    WayPointer& pointer = Root("Arrow").AddComponent<WayPointer>();
    pointer.isStart = false;
    pointer.isMountainDone = true;

    // Tag, active flag and trigger flag together decide the state, and each row stands for a
    // different one. The first three share the tag Slime: inactive is stuck, active with a trigger
    // is wild, active without one is caught.
    const struct {
        const char* tag;
        bool active;
        bool trigger;
    } slimes[] = {
        {"Slime", false, true},           // stuck in its mountain
        {"Slime", true, true},            // wild
        {"Slime", true, false},           // in the vacuum's hold
        {"CollectedSlime", false, true},  // put away
        {"CyanSlime", true, true},        // released at the barn
        {"HarvestedSlime", true, true},   // harvested
    };
    float x = 0.0f;
    for (const auto& s : slimes) {
        // Slimes with a radius of 0.5 stand 5 apart, so no contact between them can change their
        // state during the frames.
        engine::GameObject& slime = Root("Slime", {x += 5.0f, 0, 0});
        slime.SetTag(s.tag);
        slime.SetActive(s.active);
        MakeSlime(slime, 0, s.trigger);
    }
    Load();
    app::GameState state(engine);
    Frames(2);

    const nlohmann::json summary = Summary(state);
    EXPECT_EQ(summary["coins"], 42);
    EXPECT_EQ(summary["carried"], nlohmann::json({1, 0, 2, 0}));
    EXPECT_EQ(summary["levels"], nlohmann::json({{"gun", 2}, {"speed", 0}, {"capacity", 3}}));
    // Only the gun's price was stored; the other two show the price of 10 that applies to a new
    // game.
    EXPECT_EQ(summary["prices"], nlohmann::json({{"gun", 90}, {"speed", 10}, {"capacity", 10}}));
    // Floats are written as the shortest decimal that reads back as the same float.
    EXPECT_EQ(summary["gunPower"].dump(), "2.6");
    EXPECT_EQ(summary["speed"].dump(), "17.0");
    EXPECT_EQ(summary["capacity"], 8);
    // Plot H1V2 was created first but H0V9 comes first here: the list is sorted by key and doesn't
    // follow the order in the scene.
    EXPECT_EQ(summary["plotsBought"], nlohmann::json({"H0V9", "H1V2"}));
    // The pointer has left its start and finished the mountain, which makes step 2.
    EXPECT_EQ(summary["tutorial"], nlohmann::json({{"step", 2}, {"finished", false}}));
    EXPECT_EQ(summary["slimes"], nlohmann::json({{"stuck", 1},
                                                 {"wild", 1},
                                                 {"caught", 1},
                                                 {"collected", 1},
                                                 {"released", 1},
                                                 {"harvested", 1}}));
    EXPECT_EQ(summary["harvests"], nlohmann::json({0, 0, 0, 0}));
    EXPECT_EQ(state.ProgressLine(),
              "0 min: coins 42, plots 2, levels gun 2 speed 0 capacity 3, harvests 0 0 0 0, "
              "tutorial step 2");

    // Once the pointer is gone the tutorial counts as finished.
    engine.Destroy(pointer.GetGameObject());
    // The destroyed pointer is gone after the next frame, so the summary is read once that has
    // passed.
    Frames(1);
    EXPECT_EQ(Summary(state)["tutorial"], nlohmann::json({{"step", 0}, {"finished", true}}));
}

TEST_F(GameStateTest, CountsEveryHarvestOnceByColour) {
    PlayerController& farmer = Farmer();
    engine::GameObject& barn = Root("Barn", {20, 0, 0});
    barn.SetTag("Barn");
    auto& zone = barn.AddComponent<engine::BoxCollider>();
    // The zone reaches 5 units to each side of the barn, and the drop point lies at its centre, so
    // released slimes appear inside it.
    zone.SetSize({10, 10, 10});
    zone.SetIsTrigger(true);
    barn.AddComponent<BarnController>();
    engine::GameObject& drop = Root("DropPoint", {20, 0, 0});
    // The templates are added in the order of the colours, so a position in CloneTemplates matches
    // the same position in CollectedSlimes.
    for (int colour = 0; colour < 4; ++colour) {
        _templates.push_back(std::make_unique<engine::GameObject>("Released"));
        MakeSlime(*_templates.back(), colour);
        farmer.CloneTemplates.push_back(_templates.back().get());
    }
    farmer.barnLocation = &drop;
    Load();
    app::GameState state(engine);
    Frames(2);

    // Released as the farmer does at the barn: five cyan make one harvest, ten red two,
    // and four blue none yet.
    farmer.CollectedSlimes = {5, 4, 0, 10};
    farmer.InstantiateSlime();
    Frames(10);
    EXPECT_EQ(state.Harvests(), (std::array<int, 4>{1, 0, 0, 2}));
    // One cyan harvest pays 25 and two red ones 100 each, which makes 225.
    EXPECT_EQ(farmer.coinAmount, 225);
    // The growing slimes stay in sight for a while and are gone afterwards; neither counts
    // again.
    Frames(180);
    EXPECT_EQ(state.Harvests(), (std::array<int, 4>{1, 0, 0, 2}));

    // The four blue slimes released earlier are still waiting, so one more makes five and
    // completes a harvest. The other three counts must not move.
    farmer.CollectedSlimes = {0, 1, 0, 0};
    farmer.InstantiateSlime();
    Frames(10);
    EXPECT_EQ(Summary(state)["harvests"], nlohmann::json({1, 1, 0, 2}));
}

TEST_F(GameStateTest, AddsNothingWithoutAFarmer) {
    Root("Game").AddComponent<GameController>();
    Load();
    app::GameState state(engine);
    Frames(1);
    // Without a farmer not even zeros are written, so a reader can tell a scene without one from a
    // game that has no progress yet.
    EXPECT_EQ(Summary(state), nlohmann::json::object());
}

}  // namespace
