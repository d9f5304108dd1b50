#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorControllerBuilder.h"
#include "engine/anim/ParticleSystem.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshSource.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace gametest {

constexpr float Dt = 1.0f / 60.0f;

// The preferences in memory, with every write and save noted in order, so a test can tell
// which keys a rule wrote and that each write was followed by a save.
class RecordingPreferences final : public platform::IPreferences {
public:
    int GetInt(std::string_view key, int defaultValue = 0) const override {
        return store.GetInt(key, defaultValue);
    }
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const override {
        return store.GetFloat(key, defaultValue);
    }
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override {
        return store.GetString(key, defaultValue);
    }
    void SetInt(std::string_view key, int value) override {
        journal.push_back("int " + std::string(key) + "=" + std::to_string(value));
        store.SetInt(key, value);
    }
    void SetFloat(std::string_view key, float value) override {
        journal.push_back("float " + std::string(key));
        store.SetFloat(key, value);
    }
    void SetString(std::string_view key, std::string_view value) override {
        journal.push_back("string " + std::string(key));
        store.SetString(key, value);
    }
    bool HasKey(std::string_view key) const override { return store.HasKey(key); }
    void DeleteKey(std::string_view key) override { store.DeleteKey(key); }
    // A batch is noted as its writes, in the journal's words, between brackets.
    [[nodiscard]] bool Commit(const platform::PreferencesBatch& batch) override {
        journal.push_back("batch {");
        for (const auto& write : batch.Writes()) {
            if (!write.value) {
                journal.push_back("delete " + write.key);
            } else if (const int* number = std::get_if<int>(&*write.value)) {
                journal.push_back("int " + write.key + "=" + std::to_string(*number));
            } else if (std::holds_alternative<float>(*write.value)) {
                journal.push_back("float " + write.key);
            } else {
                journal.push_back("string " + write.key);
            }
        }
        journal.push_back("}");
        return store.Commit(batch);
    }
    void Save() override {
        journal.push_back("save");
        store.Save();
    }

    // Tests seed and inspect this member directly, which bypasses the journal. Writes that arrive
    // through the interface are the ones recorded.
    tests::MemoryPreferences store;
    std::vector<std::string> journal;
};

// A real engine on a flat walkable floor, the platform's store in memory, and helpers that
// build the game's objects as a scene file would.
class GameFixture : public ::testing::Test {
protected:
    // The engine already exists at this point but no game object does, so the components created
    // later find the store installed.
    GameFixture() { platform::Platform::Current().preferences = &prefs; }

    // The reference engine is dead after the first statement, so nothing later in teardown may use
    // it. The members prefs and log outlive the whole body.
    ~GameFixture() override {
        // The scene goes first, while the store it may still write to is installed.
        _engine.reset();
        platform::Platform::Reset();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            engine.Frame(Dt);
    }

    // Adding 0.5 rounds to the nearest whole frame, where the plain cast would cut a quotient that
    // falls just short of a whole number. Run(0.15f) gives 9 frames and Run(1.4f) gives 84.
    void Run(float seconds) { Frames(static_cast<int>(seconds / Dt + 0.5f)); }

    // Events are queued first and acted on in the frames that follow, so a test queues its input
    // and then calls Frames or Run.
    engine::InputSystem& Input() { return engine::InputSystem::Of(engine); }

    // --- Scene pieces --------------------------------------------------------------------

    GameController& Registry() {
        // The object is active, so the registry's creation step runs inside AddComponent and the
        // caller gets one that has already loaded the store. Each call makes a further registry,
        // which becomes the instance only if no earlier one is alive.
        return engine.CreateObject("GameController").AddComponent<GameController>();
    }

    // The slab is 1 high and centred at y = -0.5, which puts its top at y = 0, the height at which
    // the other pieces are placed. The default size reaches from -40 to 40 in x and z and so
    // covers the barn drop point and the home mountain.
    void Floor(float size = 80.0f) {
        engine::GameObject& o = engine.CreateObject("Floor");
        o.GetTransform().SetPosition({0.0f, -0.5f, 0.0f});
        o.AddComponent<engine::NavMeshSource>().SetSize({size, 1.0f, size});
    }

    template <class W>
    W& Widget(const std::string& name, bool active = true) {
        // Hud must have run before, since the widget becomes a child of the canvas it stores in
        // _hudRoot.
        engine::GameObject& o = _hudRoot->CreateChild(name);
        // The state is set before the component is added, so the component of a hidden widget is
        // created on an object that is already inactive.
        o.SetActive(active);
        return o.AddComponent<W>();
    }

    // The HUD with every widget set, in the scene's initial state: both panels closed, the
    // blue, purple and red counters hidden.
    UIController& Hud() {
        // This comes first because each Widget call below attaches to _hudRoot. A second Hud call
        // redirects later widgets to the new canvas.
        _hudRoot = &engine.CreateObject("Canvas");
        // The controller is added while its widget fields are still unset. They are filled in
        // below, before the caller can run a frame.
        UIController& ui = _hudRoot->AddComponent<UIController>();
        ui.PanelDevelopment = &Widget<engine::Panel>("PanelDevelopment", false);
        ui.buttonGunDev = &Widget<engine::Button>("buttonGunDev");
        ui.buttonPlayerDev = &Widget<engine::Button>("buttonPlayerDev");
        ui.buttonExitPanel = &Widget<engine::Button>("buttonExitPanel");
        ui.buttonCapacityDev = &Widget<engine::Button>("buttonCapacityDev");
        ui.ImagePlayerInactive = &Widget<engine::Image>("ImagePlayerInactive", false);
        ui.ImageGunInactive = &Widget<engine::Image>("ImageGunInactive", false);
        ui.PanelInGame = &Widget<engine::Panel>("PanelInGame");
        ui.textCoinAmount = &Widget<engine::Label>("textCoinAmount");
        ui.imageBlueSlime = &Widget<engine::Image>("imageBlueSlime", false);
        ui.imagePurpleSlime = &Widget<engine::Image>("imagePurpleSlime", false);
        ui.imageRedSlime = &Widget<engine::Image>("imageRedSlime", false);
        ui.textCyanSlime = &Widget<engine::Label>("textCyanSlime");
        ui.textBlueSlime = &Widget<engine::Label>("textBlueSlime", false);
        ui.textPurpleSlime = &Widget<engine::Label>("textPurpleSlime", false);
        ui.textRedSlime = &Widget<engine::Label>("textRedSlime", false);
        ui.PanelTutorial = &Widget<engine::Panel>("PanelTutorial", false);
        ui.textMountain = &Widget<engine::Label>("textMountain", false);
        ui.textBarn = &Widget<engine::Label>("textBarn", false);
        ui.textUpgrade = &Widget<engine::Label>("textUpgrade", false);
        ui.textUpgradeGunCost = &Widget<engine::Label>("textUpgradeGunCost");
        ui.textUpgradePlayerCost = &Widget<engine::Label>("textUpgradePlayerCost");
        ui.textUpgradeCapacity = &Widget<engine::Label>("textUpgradeCapacity");
        ui.textGunLevel = &Widget<engine::Label>("textGunLevel");
        ui.textPlayerLevel = &Widget<engine::Label>("textPlayerLevel");
        ui.textCapacityLevel = &Widget<engine::Label>("textCapacityLevel");
        // The placeholder is text that no count could produce, so a "0" or "5" found later must
        // have been written by the game.
        for (engine::Label* counter :
             {ui.textCyanSlime, ui.textBlueSlime, ui.textPurpleSlime, ui.textRedSlime})
            counter->SetText("scene");
        // The scene wires the buttons to the HUD's handlers.
        ui.buttonGunDev->OnClick.Subscribe([&ui] { ui.GunUpgradeButton(); });
        // The lambda captures a reference by reference, which binds it to the UIController and not
        // to the local name. The handler therefore stays usable after Hud returns, for as long as
        // the component lives.
        ui.buttonPlayerDev->OnClick.Subscribe([&ui] { ui.PlayerUpgradeButton(); });
        ui.buttonCapacityDev->OnClick.Subscribe([&ui] { ui.CapacityUpgradeButton(); });
        ui.buttonExitPanel->OnClick.Subscribe([&ui] { ui.CloseUpgradePanel(); });
        return ui;
    }

    // One state is enough here because the tests read the boolean parameters and not a pose. The
    // parameter names must match those the farmer's code sets. If the build fails, the test is
    // marked as failed and the caller receives a null controller.
    static std::shared_ptr<const engine::AnimatorController> FarmerAnimations() {
        std::string error;
        auto controller = engine::AnimatorControllerBuilder()
                              .Parameter("isStanding")
                              .Parameter("isRunning")
                              .Parameter("isJumping")
                              .Parameter("isFlameThrower")
                              .State("Idle", 1.0f, true)
                              .Build(error);
        EXPECT_TRUE(controller) << error;
        return controller;
    }

    static std::shared_ptr<const engine::AnimatorController> SlimeAnimations() {
        std::string error;
        auto controller = engine::AnimatorControllerBuilder()
                              .Parameter("isGrowing")
                              .Parameter("isSmalling")
                              .Parameter("isJumping")
                              .Parameter("isCatch")
                              .State("Idle", 1.0f, true)
                              .Build(error);
        EXPECT_TRUE(controller) << error;
        return controller;
    }

    // A slime template of the colour, as the farmer's CloneTemplates hold them.
    engine::GameObject* SlimeTemplate(int colour) {
        // The template is built outside the scene, without CreateObject, and held by a unique_ptr
        // until the engine adopts it.
        auto slime = std::make_unique<engine::GameObject>("Template " + std::to_string(colour));
        slime->AddComponent<engine::SphereCollider>().SetIsTrigger(true);
        slime->AddComponent<engine::Animator>(SlimeAnimations());
        slime->AddComponent<SlimeController>().index = colour;
        // The plain pointer is taken before the move below, which leaves slime empty. It stays
        // usable because the engine takes over the same object.
        engine::GameObject* result = slime.get();
        std::vector<std::unique_ptr<engine::GameObject>> templates;
        templates.push_back(std::move(slime));
        engine.AdoptTemplates(std::move(templates));
        return result;
    }

    // The farmer with everything the scene gives it: agent, body and collider, animations,
    // joystick, vacuum effect, barn drop point and the four slime templates.
    PlayerController& Farmer(const glm::vec3& position = glm::vec3(0.0f)) {
        engine::GameObject& o = engine.CreateObject("Farmer");
        o.SetTag("Farmer");
        o.GetTransform().SetPosition(position);
        engine::NavMeshAgent& agent = o.AddComponent<engine::NavMeshAgent>();
        o.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
        o.AddComponent<engine::SphereCollider>().SetRadius(0.5f);
        engine::Animator& animator = o.AddComponent<engine::Animator>(FarmerAnimations());
        engine::GameObject& vacuum = o.CreateChild("Vacuum");
        vacuum.AddComponent<engine::ParticleSystem>();
        engine::GameObject& stick = engine.CreateObject("Joystick");
        engine::Joystick& joystick = stick.AddComponent<engine::Joystick>();
        dropPoint = &engine.CreateObject("BarnLocation");
        // The drop point lies about 28 units from the origin, so slimes released there do not land
        // on a farmer standing in the middle of the floor.
        dropPoint->GetTransform().SetPosition({20.0f, 0.0f, 20.0f});

        // The controller is added last, when everything its fields refer to except the templates
        // has been created. The fields are set before the caller can run a frame.
        PlayerController& farmer = o.AddComponent<PlayerController>();
        farmer.anim = &animator;
        farmer.myAgent = &agent;
        farmer.joystick = &joystick;
        farmer.slimeVacuum = &vacuum;
        farmer.barnLocation = dropPoint;
        // The position in the list is the colour index, so templates have to be appended in the
        // order 0 to 3.
        for (int colour = 0; colour < 4; ++colour)
            farmer.CloneTemplates.push_back(SlimeTemplate(colour));
        return farmer;
    }

    // A trigger volume with a tag: the barn, the upgrade house, a mountain.
    engine::GameObject& Volume(const std::string& name, const std::string& tag,
                               const glm::vec3& position, float size = 2.0f) {
        // A volume placed at the farmer's own position overlaps it from the start, so a test needs
        // no walking to cause a contact.
        engine::GameObject& o = engine.CreateObject(name);
        o.SetTag(tag);
        o.GetTransform().SetPosition(position);
        auto& box = o.AddComponent<engine::BoxCollider>();
        box.SetSize(glm::vec3(size));
        box.SetIsTrigger(true);
        return o;
    }

    // A wild slime of the colour, with a home mountain far away.
    SlimeController& WildSlime(int colour, const glm::vec3& position) {
        // The first call creates the mountain and later calls share it, so it has to stay alive
        // for as long as slimes are being made.
        if (home == nullptr) {
            home = &engine.CreateObject("Home mountain");
            home->GetTransform().SetPosition({-30.0f, 0.0f, -30.0f});
        }
        engine::GameObject& o = engine.CreateObject("Wild " + std::to_string(colour));
        o.SetTag("Slime");
        o.GetTransform().SetPosition(position);
        o.AddComponent<engine::SphereCollider>().SetIsTrigger(true);
        o.AddComponent<engine::Animator>(SlimeAnimations());
        o.CreateChild("Body");
        SlimeController& slime = o.AddComponent<SlimeController>();
        // The index selects which of the farmer's four carried counts the slime adds to, so it
        // must lie between 0 and 3 for the slime to be caught.
        slime.index = colour;
        slime.mountain = home;
        return slime;
    }

    // Every live object carrying the tag.
    std::vector<engine::GameObject*> Tagged(std::string_view tag) const {
        std::vector<engine::GameObject*> result;
        for (engine::GameObject* o : engine.AllObjects()) {
            // A destroyed object can stay in the engine's list until its destruction is carried
            // out, so marked ones are left out of the result.
            if (o->Tag() == tag && !o->IsMarkedForDestroy())
                result.push_back(o);
        }
        return result;
    }

    RecordingPreferences prefs;
    tests::LogCapture log;

private:
    // The owning pointer is declared ahead of the reference engine because members are initialised
    // in declaration order and the reference is bound to what it points at.
    std::unique_ptr<engine::Engine> _engine = std::make_unique<engine::Engine>();

protected:
    engine::Engine& engine = *_engine;
    // These pointers do not own anything. Each stays null until Farmer, WildSlime or Hud fills it.
    engine::GameObject* dropPoint = nullptr;
    engine::GameObject* home = nullptr;
    engine::GameObject* _hudRoot = nullptr;
};

}  // namespace gametest
