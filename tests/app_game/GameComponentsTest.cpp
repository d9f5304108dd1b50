#include "app/GameComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/EngineComponents.h"
#include "app/ServicesWiring.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputSystem.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "foundation/routines/CoroutineController.h"
#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/GroundData.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/host/KesGmControllerBase.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MemoryPreferences.h"

namespace {

constexpr float Dt = 1.0f / 60.0f;

// Knows the engine's, the game's and the services' component types once constructed, so a test can
// declare one and load scenes straight away.
struct Registry {
    Registry() {
        app::RegisterEngineComponents(components);
        app::RegisterGameComponents(components);
        app::ServicesWiring::RegisterComponents(components);
    }
    engine::ComponentRegistry components;
};

// The farm's own scene file, loaded and started on a store in memory.
class FarmSceneTest : public ::testing::Test {
protected:
    // The platform gets the store before Start loads the scene, so what the game reads and saves
    // stays in this test's memory.
    FarmSceneTest() {
        platform::Platform::Current().preferences = &prefs;
        // Faults the engine contains (a failing hook) are complaints too.
        engine::Diagnostics::SetHandler([](std::string_view text) { platform::Log::Error(text); });
    }
    // The platform and the diagnostics are shared by the whole process, so both are put back for
    // the next test, before the members they lead to are destroyed.
    ~FarmSceneTest() override {
        engine::Diagnostics::SetHandler({});
        platform::Platform::Current().preferences = nullptr;
    }

    void Start(int frames) {
        engine::SceneData scene;
        std::string error;
        ASSERT_TRUE(engine::SceneLoader(registry.components)
                        .LoadFile(app::Application::DefaultScenePath(), scene, error))
            << error;
        engine.AdoptTemplates(std::move(scene.templates));
        app::ServicesWiring::InstallFactories();
        EXPECT_TRUE(engine.LoadScene(std::move(scene.objects)));
        ASSERT_TRUE(engine::NavigationWorld::Of(engine).Build());
        for (int i = 0; i < frames; ++i)
            engine.Frame(Dt);
    }

    // A missing widget counts as not shown. ActiveInHierarchy also looks at the parents, so a
    // widget that is active inside a closed panel isn't shown either.
    static bool Shown(const engine::Component* widget) {
        return widget != nullptr && widget->GetGameObject().ActiveInHierarchy();
    }

    // The engine stands last and is therefore destroyed first, while the log, the store and the
    // registry still exist.
    tests::LogCapture log;
    tests::MemoryPreferences prefs;
    Registry registry;
    engine::Engine engine;
};

TEST_F(FarmSceneTest, StartsAFirstRunWithTheTutorialAndNothingToComplainAbout) {
    // Thirty frames are half a second of play, enough for start-up and the first updates to leave
    // their complaints in the log.
    Start(30);
    for (const auto& entry : log.entries)
        EXPECT_EQ(entry.channel, platform::LogChannel::Info) << entry.text;

    // The tutorial found its panel and hints, and withholds two of the upgrades.
    UIController& ui = *UIController::instance.Get();
    EXPECT_TRUE(Shown(ui.PanelTutorial));
    EXPECT_TRUE(Shown(ui.textMountain));
    // ActiveSelf asks for the button's own switch, so the answer doesn't depend on whether the
    // panel around it is open.
    EXPECT_FALSE(ui.buttonPlayerDev->GetGameObject().ActiveSelf());
    EXPECT_FALSE(ui.buttonGunDev->GetGameObject().ActiveSelf());
    EXPECT_TRUE(ui.buttonCapacityDev->GetGameObject().ActiveSelf());
    // The fallback is 0, so a 1 can only come from the game having stored it during this run.
    EXPECT_EQ(prefs.GetInt("firstTime", 0), 1);
    // Nothing is bought and nothing is out yet.
    for (engine::GameObject* object : engine.AllObjects()) {
        if (object->GetComponent<GroundData>() != nullptr) {
            EXPECT_FALSE(GroundData::IsBought(object)) << object->Name();
        }
    }
}

TEST_F(FarmSceneTest, EverySlimeComesHomeToItsMountainAndEveryPlotHasItsOwnKey) {
    Start(1);
    int mountains = 0;
    std::set<std::string> keys;
    int plots = 0;
    for (engine::GameObject* object : engine.AllObjects()) {
        if (auto* mountain = object->GetComponent<MountainController>()) {
            ++mountains;
            // The link is checked from both ends: the mountain lists the slime, and the slime
            // names that mountain's object as its home.
            EXPECT_FALSE(mountain->StuckSlimes.empty()) << object->Name();
            for (SlimeController* slime : mountain->StuckSlimes) {
                ASSERT_NE(slime, nullptr);
                EXPECT_EQ(slime->mountain, object) << slime->GetGameObject().Name();
            }
        }
        if (auto* slime = object->GetComponent<SlimeController>()) {
            // A catchable slime without a home would be lost when caught.
            EXPECT_NE(slime->mountain, nullptr) << object->Name();
        }
        if (auto* plot = object->GetComponent<GroundData>()) {
            ++plots;
            // The indices form the key under which a purchase is saved, so 1 and 2 give H1V2. The
            // set drops duplicates: if two plots shared a key, it would hold fewer entries than
            // there are plots, and buying one would mark the other as bought too.
            keys.insert("H" + plot->horizontalIndex + "V" + plot->verticalIndex);
        }
    }
    EXPECT_EQ(mountains, 15);
    EXPECT_EQ(static_cast<int>(keys.size()), plots);

    // Both ground groups hold plots as the tutorial expects them: holder, then the plot.
    const WayPointer& pointer = *WayPointer::instance.Get();
    // The groups are read through the pointer's own fields, so a reference missing from the scene
    // fails here as well.
    for (const engine::GameObject* group : {pointer.SecondGrounds, pointer.ThirdGrounds}) {
        ASSERT_NE(group, nullptr);
        ASSERT_GT(group->ChildCount(), 0u);
        for (const engine::GameObject* holder : group->Children())
            EXPECT_NE(holder->Child(0).GetComponent<GroundData>(), nullptr) << holder->Name();
    }
}

TEST_F(FarmSceneTest, TheUpgradeButtonsRunTheirOperations) {
    Start(2);
    UIController& ui = *UIController::instance.Get();
    PlayerController& farmer = *PlayerController::instance.Get();
    engine::InputSystem& input = engine::InputSystem::Of(engine);
    farmer.coinAmount = 100;
    ui.OpenUpgradePanel();
    // A first run withholds the speed and gun buttons, so they are opened here before they are
    // pressed.
    ui.OpenPlayerUpgradeButton();
    ui.OpenGunUpgradeButton();

    // Presses wait in the input system until the next frame, which handles all three. Without that
    // frame the levels below would still be 0.
    input.QueueButtonPress(*ui.buttonCapacityDev);
    input.QueueButtonPress(*ui.buttonGunDev);
    input.QueueButtonPress(*ui.buttonPlayerDev);
    engine.Frame(Dt);
    EXPECT_EQ(farmer.capaticyLevel, 1);
    EXPECT_EQ(farmer.gunLevel, 1);
    EXPECT_EQ(farmer.playerLevel, 1);
    // Each first upgrade costs 10, so three of them take 30 of the 100 coins.
    EXPECT_EQ(farmer.coinAmount, 70);

    input.QueueButtonPress(*ui.buttonExitPanel);
    engine.Frame(Dt);
    EXPECT_FALSE(Shown(ui.PanelDevelopment));
}

TEST_F(FarmSceneTest, ABarnWithoutDropPointComplainsOnlyWhenSlimesAreCarried) {
    Start(2);
    PlayerController& farmer = *PlayerController::instance.Get();
    // Clearing the reference after the start imitates a scene in which the drop point was never
    // wired.
    farmer.barnLocation = nullptr;
    auto visitBarn = [&] {
        // Out of the barn's reach, then just outside its yard's fence, inside its volume.
        ASSERT_TRUE(farmer.myAgent->Warp({0.0f, 0.0f, -4.0f}));
        // Two frames let the contact with the barn end, so that the next warp counts as a new
        // entry and a second visit triggers the barn again.
        engine.Frame(Dt);
        engine.Frame(Dt);
        ASSERT_TRUE(farmer.myAgent->Warp({-13.0f, 0.0f, -6.0f}));
        engine.Frame(Dt);
        engine.Frame(Dt);
    };
    // Counts errors since the start of the test, so the figures of both visits add up.
    const auto complaints = [&] {
        return std::count_if(log.entries.begin(), log.entries.end(), [](const auto& entry) {
            return entry.channel == platform::LogChannel::Error;
        });
    };

    visitBarn();
    EXPECT_EQ(complaints(), 0) << "nothing carried, nothing to release";

    // A null slime raises the carried count without taking a slime from the scene.
    farmer.SlimeInterection(0, nullptr);
    farmer.SlimeInterection(0, nullptr);
    visitBarn();
    // Two slimes are released but one error is expected: the complaint is made per visit and not
    // per slime.
    EXPECT_EQ(complaints(), 1);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Error, "barnLocation is not set"));
    EXPECT_EQ(farmer.CollectedSlimes[0], 0) << "released at the farmer instead";
}

TEST_F(FarmSceneTest, AStepBuysOnlyThePlotWalkedIntoFromThePlotBeforeIt) {
    Start(2);
    PlayerController& farmer = *PlayerController::instance.Get();
    // Far more than the plots here cost, so a plot that stays unsold was refused because of where
    // the farmer stood, not for lack of coins.
    farmer.coinAmount = 100000;
    // Takes a fresh list of the bought plots' names at each call, so two calls can be compared.
    const auto bought = [&] {
        std::set<std::string> names;
        for (engine::GameObject* object : engine.AllObjects()) {
            if (object->GetComponent<GroundData>() != nullptr && GroundData::IsBought(object))
                names.insert(object->Name());
        }
        return names;
    };
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
            engine.Frame(Dt);
    };
    struct Case {
        const char* name;
        // Given away first, as the tutorial does.
        std::vector<const char*> given;
        // Where the farmer goes: the nearest walkable point to this spot.
        glm::vec2 spot;
        std::set<std::string> newlyBought;
    };
    // The easy land leaves the start area northwards: E1, E3 and E2 side by side along the
    // start's edge at z 24, then E4 and E5 north of E3. Cells are 16 wide.
    const std::vector<Case> cases = {
        {"the start's edge between E1 and E3", {}, {-8.0f, 24.0f}, {}},
        {"the start's edge between E3 and E2", {}, {8.0f, 24.0f}, {}},
        {"the corner of E1 beside E3 and diagonal to E4",
         {"SecondGrounds/E1Holder/E1", "SecondGrounds/E2Holder/E2"},
         {-8.0f, 40.0f},
         {}},
        {"the corner of E2 beside E3 and diagonal to E4", {}, {8.0f, 40.0f}, {}},
        {"into E3 from the start", {}, {0.0f, 24.0f}, {"E3"}},
        {"the corner of E3 beside E4", {}, {7.5f, 40.0f}, {}},
        {"into E4 from E3", {}, {0.0f, 40.0f}, {"E4"}},
        {"into B1 from the start", {}, {24.0f, 0.0f}, {"B1"}},
    };
    // The cases share one farm and their order matters, since a plot bought or given in one stays
    // bought in those after it. E3, bought from the start area in the fifth case, is what lets the
    // farmer buy E4 in the seventh; before that, the corners touching E3 and E4 must sell nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : c.given)
            engine.FindByPath(path)->GetComponent<GroundData>()->SetGround();
        // From the farmer's start, away from every sale zone, so each spot is a new step in.
        ASSERT_TRUE(farmer.myAgent->Warp({0.0f, 0.0f, -4.0f}));
        // These frames end the contacts at the previous spot. The list is taken after them, so
        // plots given away above are already in it and don't count as bought by the step.
        frames(3);
        const std::set<std::string> before = bought();
        ASSERT_TRUE(farmer.myAgent->Warp({c.spot.x, 0.0f, c.spot.y}));
        frames(5);
        std::set<std::string> added;
        // Keeps the names that are new since the step. For the corner cases this set must stay
        // empty, even though the farmer stands at the edge of a plot for sale.
        for (const std::string& name : bought()) {
            if (before.count(name) == 0)
                added.insert(name);
        }
        EXPECT_EQ(added, c.newlyBought);
    }
}

// Covers the limits of a price: below 0 and fractions are refused, while 0 is a valid price.
TEST(GroundDataFieldsTest, ANegativePlotPriceIsRefusedWithItsPath) {
    Registry registry;
    const std::string scene =
        R"({"objects": [{"name": "Plot", "components": [{"type": "GroundData", "fieldCost": %s}]}]})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-5", "objects[0].components[0].fieldCost: expected a price of 0 or more"},
        {"2.5", "objects[0].components[0].fieldCost: expected a whole number"},
        {"0", ""},
    };
    for (const auto& [cost, message] : cases) {
        std::string text = scene;
        // The %s is plain text and not a format: its two characters are replaced by the case's
        // value, so the JSON can hold a number of any form.
        text.replace(text.find("%s"), 2, cost);
        engine::SceneData data;
        std::string error;
        // An empty message marks the case that must load; for it the error text has to stay empty
        // as well.
        EXPECT_EQ(engine::SceneLoader(registry.components).LoadText(text, data, error),
                  message.empty())
            << cost;
        EXPECT_EQ(error, message) << cost;
    }
}

// A mistake in the form of an entry is reported with the entry's index and member, as in
// onClick[0].call. A reference that leads to no object, or to one without a button, is reported
// for onClick as a whole. The HUD is the third object in the text, hence objects[2].
TEST(ButtonWiringTest, BadWiringIsRefusedWithItsPath) {
    Registry registry;
    const std::string scene = R"({"objects": [
      {"name": "Close", "components": [{"type": "Button"}]},
      {"name": "Plain"},
      {"name": "HUD", "components": [{"type": "UIController", "onClick": %s}]}]})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"button": {"ref": "Close"}, "call": "CloseUpgradePanel"})",
         "objects[2].components[0].onClick: expected an array of {\"button\": reference, "
         "\"call\": operation name}"},
        {R"([{"button": {"ref": "Close"}, "call": "Explode"}])",
         "objects[2].components[0].onClick[0].call: UIController has no operation \"Explode\""},
        {R"([{"button": {"ref": "Close"}}])",
         "objects[2].components[0].onClick[0].call: expected the name of a HUD operation"},
        {R"([{"call": "CloseUpgradePanel"}])",
         "objects[2].components[0].onClick[0].button: expected a reference to a button"},
        {R"([{"button": {"ref": "Plain"}, "call": "CloseUpgradePanel"}])",
         "objects[2].components[0].onClick: the object \"Plain\" has no such component"},
        {R"([{"button": {"ref": "Nowhere"}, "call": "CloseUpgradePanel"}])",
         "objects[2].components[0].onClick: no object at path \"Nowhere\""},
        {R"([{"button": {"ref": "Close"}, "call": "CloseUpgradePanel", "when": "always"}])",
         "objects[2].components[0].onClick[0].when: unknown member of a button wiring"},
    };
    // Every case must fail to load, and the exact text is compared because it's what tells a
    // scene's author where to look.
    for (const auto& [wiring, message] : cases) {
        std::string text = scene;
        text.replace(text.find("%s"), 2, wiring);
        engine::SceneData data;
        std::string error;
        EXPECT_FALSE(engine::SceneLoader(registry.components).LoadText(text, data, error))
            << wiring;
        EXPECT_EQ(error, message) << wiring;
    }
}

}  // namespace
