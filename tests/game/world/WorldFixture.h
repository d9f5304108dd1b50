#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorControllerBuilder.h"
#include "engine/anim/MeshRenderer.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSource.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "game/BarnController.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace worldtest {

// A fixed step makes game time depend only on the number of frames, never on how fast the test
// runs.
constexpr float Dt = 1.0f / 60.0f;

// The slime's animation states: it jumps until harvested, then grows or shrinks once.
inline std::shared_ptr<const engine::AnimatorController> SlimeAnimations(float growSeconds,
                                                                         float shrinkSeconds) {
    std::string error;
    // Nothing leads back from growing or shrinking, and neither state loops, so each plays once
    // and then ends. The state names come from the controller's own constants, which keeps the two
    // in agreement.
    auto controller =
        engine::AnimatorControllerBuilder()
            .Parameter("isGrowing")
            .Parameter("isSmalling")
            .Parameter("isJumping")
            .Parameter("isCatch")
            .State("Jumping", 1.0f, true)
            .State(SlimeController::GrowingState, growSeconds, false)
            .State(SlimeController::SmallingState, shrinkSeconds, false)
            .Transition("Jumping", SlimeController::GrowingState, {{"isGrowing", true}})
            .Transition("Jumping", SlimeController::SmallingState, {{"isSmalling", true}})
            .Build(error);
    // A failure is recorded but does not stop the test, so the caller still receives the null
    // controller.
    EXPECT_TRUE(controller) << error;
    return controller;
}

// A real engine with the platform's store in memory, and helpers that lay out the game's
// objects as a scene file would: objects built first, then loaded together, so every
// creation step runs before any first frame.
class WorldFixture : public ::testing::Test {
protected:
    // The platform object is global, so the store has to be in place before a scene object reads
    // from it.
    WorldFixture() { platform::Platform::Current().preferences = &prefs; }
    // Clears the global pointer before the store it refers to is destroyed, so nothing outside
    // keeps pointing into a finished test.
    ~WorldFixture() override { platform::Platform::Current().preferences = nullptr; }

    // --- Scene building (before Load) ---------------------------------------------------

    engine::GameObject& Object(const std::string& name, engine::GameObject* parent = nullptr,
                               const glm::vec3& position = glm::vec3(0.0f)) {
        // A child belongs to its parent at once and reaches the engine with it; only roots wait in
        // the pending list. The list may grow freely, because each object has its own allocation
        // and the returned reference does not move.
        engine::GameObject* object = nullptr;
        if (parent != nullptr) {
            object = &parent->CreateChild(name);
        } else {
            _pending.push_back(std::make_unique<engine::GameObject>(name));
            object = _pending.back().get();
        }
        // This is a world position even for a child, so the place of its parent need not be taken
        // into account.
        object->GetTransform().SetPosition(position);
        return *object;
    }

    // Build this before the farmer, who takes the tag from it.
    GameController& Registry() { return Object("Registry").AddComponent<GameController>(); }

    // A walkable floor whose top face is at height 0.
    void Floor(float size) {
        // The box is 1 thick and centred at -0.5, which puts its top at 0. The size is the full
        // edge: 40 reaches 20 units each way.
        engine::GameObject& floor = Object("Floor", nullptr, {0.0f, -0.5f, 0.0f});
        floor.AddComponent<engine::NavMeshSource>().SetSize({size, 1.0f, size});
    }

    // The farmer: a solid body tagged as the registry's farmer, without agent or joystick.
    PlayerController& Farmer(const GameController& gc, const glm::vec3& position) {
        engine::GameObject& farmer = Object("Farmer", nullptr, position);
        farmer.SetTag(gc.TagFarmer);
        farmer.AddComponent<engine::SphereCollider>().SetRadius(0.5f);
        // Kinematic, so that neither gravity nor a collision moves the farmer and the tests alone
        // decide where it stands.
        farmer.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        return farmer.AddComponent<PlayerController>();
    }

    // A slime as placed in a scene or kept as a template: a trigger sphere on its own body,
    // an animator, a first child (its look) and optionally an agent.
    SlimeController& Slime(const std::string& name, const std::string& tag,
                           const glm::vec3& position, bool withAgent,
                           engine::GameObject* parent = nullptr) {
        engine::GameObject& slime = Object(name, parent, position);
        slime.SetTag(tag);
        auto& sphere = slime.AddComponent<engine::SphereCollider>();
        sphere.SetRadius(0.5f);
        sphere.SetIsTrigger(true);
        slime.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        slime.AddComponent<engine::Animator>(SlimeAnimations(1.0f, 1.0f));
        // Created first so that it is child 0, the one moved when a slime is put away.
        slime.CreateChild("Look").GetTransform().SetLocalPosition({0.0f, 0.5f, 0.0f});
        if (withAgent)
            slime.AddComponent<engine::NavMeshAgent>().SetStoppingDistance(0.5f);
        auto& controller = slime.AddComponent<SlimeController>();
        // Several tests rest on these two values, for example the reach of a random point and the
        // distance walked in a given time; changing them shifts those limits.
        controller.speed = 4.0f;
        controller.walkRadius = 3.0f;
        return controller;
    }

    // A trigger box without a body, tagged, as the barn, the upgrade house or a mountain.
    engine::GameObject& Zone(const std::string& name, const std::string& tag,
                             const glm::vec3& position, const glm::vec3& size) {
        engine::GameObject& zone = Object(name, nullptr, position);
        zone.SetTag(tag);
        // The size is the full edge length, so a box of 4 reaches 2 units from its centre. It has
        // no body, so whatever should touch it must bring one.
        auto& box = zone.AddComponent<engine::BoxCollider>();
        box.SetSize(size);
        box.SetIsTrigger(true);
        return zone;
    }

    // The widgets that the world components switch and write.
    struct Hud {
        UIController* ui = nullptr;
        engine::Label* coins = nullptr;
    };
    Hud MakeHud() {
        engine::GameObject& canvas = Object("Hud");
        canvas.AddComponent<engine::Canvas>();
        auto& ui = canvas.AddComponent<UIController>();
        // Sets the active flag before the caller adds the component, so a hidden widget is hidden
        // from the start. The reference return type is spelled out because a lambda would
        // otherwise try to return a copy.
        auto widget = [&](const char* name, bool active) -> engine::GameObject& {
            engine::GameObject& w = canvas.CreateChild(name);
            w.SetActive(active);
            return w;
        };
        ui.textCoinAmount = &widget("Coins", true).AddComponent<engine::Label>();
        ui.textCyanSlime = &widget("Cyan", true).AddComponent<engine::Label>();
        ui.imageBlueSlime = &widget("BlueImage", false).AddComponent<engine::Image>();
        ui.imagePurpleSlime = &widget("PurpleImage", false).AddComponent<engine::Image>();
        ui.imageRedSlime = &widget("RedImage", false).AddComponent<engine::Image>();
        ui.textBlueSlime = &widget("Blue", false).AddComponent<engine::Label>();
        ui.textPurpleSlime = &widget("Purple", false).AddComponent<engine::Label>();
        ui.textRedSlime = &widget("Red", false).AddComponent<engine::Label>();
        ui.PanelTutorial = &widget("Tutorial", false).AddComponent<engine::Panel>();
        ui.textMountain = &widget("HintMountain", false).AddComponent<engine::Label>();
        ui.textBarn = &widget("HintBarn", false).AddComponent<engine::Label>();
        ui.textUpgrade = &widget("HintUpgrade", false).AddComponent<engine::Label>();
        ui.PanelDevelopment = &widget("Upgrades", false).AddComponent<engine::Panel>();
        // The upgrade buttons start visible and their inactive images hidden, the opposite of what
        // the tutorial's first run should show, so the change can be seen.
        ui.buttonPlayerDev = &widget("SpeedButton", true).AddComponent<engine::Button>();
        ui.buttonGunDev = &widget("GunButton", true).AddComponent<engine::Button>();
        ui.buttonCapacityDev = &widget("CapacityButton", true).AddComponent<engine::Button>();
        ui.ImagePlayerInactive = &widget("SpeedInactive", false).AddComponent<engine::Image>();
        ui.ImageGunInactive = &widget("GunInactive", false).AddComponent<engine::Image>();
        return {&ui, ui.textCoinAmount};
    }

    static bool Shown(const engine::Component* widget) {
        // Looks at the widget's own flag and not at its parents. A pointer that was never set
        // counts as hidden, so an expected false does not prove that the widget exists.
        return widget != nullptr && widget->GetGameObject().ActiveSelf();
    }

    void Load() {
        EXPECT_TRUE(engine.LoadScene(std::move(_pending)));
        _pending.clear();
    }

    // --- Running --------------------------------------------------------------------------

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Frame(Dt);
    }
    // Rounds to the nearest frame. The float step is slightly above a sixtieth, so 0.1 s divides
    // to just under 6, and plain truncation would run 5 frames.
    void Run(double seconds) { Frames(static_cast<int>(seconds / Dt + 0.5)); }

    // Runs frames until the condition holds; returns the game time then, or -1 when it did
    // not hold within the given seconds.
    double RunUntil(const std::function<bool()>& condition, double maxSeconds) {
        // The extra frame makes up for the truncation and means that at least one frame runs, even
        // for a limit of 0.
        const int frames = static_cast<int>(maxSeconds / Dt) + 1;
        for (int i = 0; i < frames; ++i) {
            engine.Frame(Dt);
            // Checked only after a frame, so a condition that already holds still costs one frame
            // and returns the time after it.
            if (condition())
                return engine.GetTime().GameTime();
        }
        // Game time is not negative, so callers can tell a timeout by checking for a result of at
        // least 0.
        return -1.0;
    }

    double Now() const { return engine.GetTime().GameTime(); }

    tests::LogCapture log;
    tests::MemoryPreferences prefs;
    // Declared after the log and the store, so it is destroyed before them and they outlive its
    // objects.
    engine::Engine engine;

private:
    // Owns the roots until Load passes them on; an object built after that stays here, and outside
    // the engine, until the next Load.
    std::vector<std::unique_ptr<engine::GameObject>> _pending;
};

}  // namespace worldtest
