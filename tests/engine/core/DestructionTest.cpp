#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/Routine.h"
#include "engine/core/StageHandler.h"
#include "engine/core/Wait.h"
#include "tests/engine/core/Recorder.h"

namespace {

using engine::Engine;
using engine::GameObject;
using ::testing::HasSubstr;
using tests::Only;
using tests::Recorder;

constexpr float Dt = 1.0f / 60.0f;

// Collects what the engine reports for the length of a test.
struct Reports {
    std::vector<std::string> texts;
    Reports() {
        engine::Diagnostics::SetHandler([this](std::string_view t) { texts.emplace_back(t); });
    }
    ~Reports() { engine::Diagnostics::SetHandler({}); }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
};

// Runs an action in one of its hooks.
class Hooked : public engine::ComponentBase<Hooked> {
public:
    explicit Hooked(std::function<void(Hooked&)> onDestroy = {},
                    std::function<void(Hooked&)> onUpdate = {})
        : _onDestroy(std::move(onDestroy)), _onUpdate(std::move(onUpdate)) {}
    void Update() override {
        if (_onUpdate)
            _onUpdate(*this);
    }
    void OnDestroy() override {
        if (_onDestroy)
            _onDestroy(*this);
    }

private:
    std::function<void(Hooked&)> _onDestroy;
    std::function<void(Hooked&)> _onUpdate;
};

TEST(DestructionTest, WhatOnDestroyAttachesToTheDyingObjectIsRefusedAndNeverRuns) {
    Reports reports;
    std::vector<std::string> journal;
    Engine engine;
    GameObject& dying = engine.CreateObject("slime");
    dying.CreateChild("eye").AddComponent<Recorder>(&journal, "eye");
    // Several hooks that attach, so the component list grows under the walk that calls them.
    for (int i = 0; i < 4; ++i) {
        dying.AddComponent<Hooked>([&journal, i](Hooked& self) {
            GameObject& object = self.GetGameObject();
            object.AddComponent<Recorder>(&journal, "added" + std::to_string(i));
            object.CreateChild("spark" + std::to_string(i))
                .AddComponent<Recorder>(&journal, "child" + std::to_string(i));
            // A spark of its own in the scene is fine: it does not die with the slime.
            self.GetEngine().CreateObject("loose").AddComponent<Recorder>(&journal, "loose");
        });
    }
    engine.Frame(Dt);
    journal.clear();

    engine.Destroy(dying);
    engine.Frame(Dt);
    engine.Frame(Dt);

    EXPECT_EQ(Only(journal, ".Awake"), std::vector<std::string>(4, "loose.Awake"));
    EXPECT_EQ(Only(journal, "eye.OnDestroy"), std::vector<std::string>{"eye.OnDestroy"});
    for (const auto& entry : journal) {
        EXPECT_THAT(entry, ::testing::Not(HasSubstr("added")));
        EXPECT_THAT(entry, ::testing::Not(HasSubstr("child")));
    }
    EXPECT_EQ(engine.FindByPath("slime"), nullptr);
    EXPECT_EQ(engine.FindAllActive<Recorder>().size(), 4u);
    // Each hook is refused its component, its child and the child's component.
    ASSERT_EQ(reports.texts.size(), 12u);
    EXPECT_THAT(reports.texts[0], HasSubstr("cannot join slime: the object is being destroyed"));
}

TEST(DestructionTest, SceneLoadsAndDestructionAreRefusedInsideAFrame) {
    Reports reports;
    std::vector<std::string> journal;
    Engine engine;
    GameObject& keep = engine.CreateObject("keep");
    keep.AddComponent<Recorder>(&journal, "keep");
    bool loaded = true;
    bool processed = true;
    engine.CreateObject("caller").AddComponent<Hooked>(
        [](Hooked&) {},
        [&](Hooked& self) {
            Engine& e = self.GetEngine();
            e.Destroy(self.GetGameObject());
            std::vector<std::unique_ptr<GameObject>> scene;
            scene.push_back(std::make_unique<GameObject>("other"));
            loaded = e.LoadScene(std::move(scene));
            processed = e.ProcessDestruction();
        });
    engine.Frame(Dt);

    EXPECT_FALSE(loaded);
    EXPECT_FALSE(processed);
    EXPECT_EQ(reports.texts.size(), 2u);
    EXPECT_EQ(engine.FindByPath("other"), nullptr);
    EXPECT_EQ(engine.FindByPath("keep"), &keep);
    // The caller still went at the frame's end, and the frame went on after the refusals.
    EXPECT_EQ(engine.FindByPath("caller"), nullptr);
    EXPECT_EQ(Only(journal, "keep.Update"), std::vector<std::string>{"keep.Update"});
    // Between frames both are fine.
    EXPECT_TRUE(engine.ProcessDestruction());
    EXPECT_TRUE(engine.LoadScene({}));
}

// A routine that holds a guard: its destructor clears the host's busy flag, as routines do
// that mark their host busy while they wait.
class Busy : public engine::ComponentBase<Busy> {
public:
    explicit Busy(std::vector<std::string>* journal) : _journal(journal) {}
    bool busy = false;

    engine::Routine Work() {
        struct Guard {
            Busy* host;
            ~Guard() {
                host->busy = false;
                host->_journal->push_back("guard");
            }
        } guard{this};
        busy = true;
        co_await engine::WaitForSeconds(100.0);
    }
    void OnDisable() override { _journal->push_back("busy.OnDisable"); }
    void OnDestroy() override { _journal->push_back("busy.OnDestroy"); }
    ~Busy() override { _journal->push_back("busy.freed"); }

private:
    std::vector<std::string>* _journal;
};

// A system that notes when it goes.
struct Noted {
    std::vector<std::string>* journal;
    ~Noted() { journal->push_back("system.freed"); }
};

TEST(DestructionTest, AHostsRoutineFramesGoBeforeTheHost) {
    std::vector<std::string> journal;
    Engine engine;
    Busy& host = engine.CreateObject("host").AddComponent<Busy>(&journal);
    host.StartRoutine(host.Work());
    engine.Frame(Dt);
    ASSERT_TRUE(host.busy);

    engine.Destroy(host.GetGameObject());
    engine.Frame(Dt);
    EXPECT_EQ(journal, (std::vector<std::string>{"busy.OnDisable", "busy.OnDestroy", "guard",
                                                 "busy.freed"}));
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

TEST(DestructionTest, AnEngineGoesInOrderRoutinesThenHooksThenObjectsThenSystems) {
    std::vector<std::string> journal;
    Reports reports;
    {
        Engine engine;
        engine.SetSystem(std::make_shared<Noted>(Noted{&journal}));
        Busy& host = engine.CreateObject("host").AddComponent<Busy>(&journal);
        GameObject& kept = engine.CreateObject("kept");
        kept.AddComponent<Hooked>([&journal](Hooked& self) {
            // The systems are still there for what unregisters itself at shutdown, and
            // nothing new joins the scene.
            journal.push_back(self.GetEngine().GetSystem<Noted>() != nullptr ? "system there"
                                                                             : "system gone");
            self.GetEngine().CreateObject("late").AddComponent<Recorder>(&journal, "late");
            self.GetGameObject().CreateChild("late child");
        });
        engine.KeepAcrossLoads(kept);
        host.StartRoutine(host.Work());
        engine.Frame(Dt);
        journal.clear();
        // Leaving the scope destroys the engine with the routine suspended.
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"guard", "busy.OnDisable", "busy.OnDestroy",
                                                 "system there", "busy.freed", "system.freed"}));
    // The late object, its component and the late child.
    ASSERT_EQ(reports.texts.size(), 3u);
    for (const auto& text : reports.texts)
        EXPECT_THAT(text, HasSubstr("the engine is shutting down"));
}

}  // namespace

namespace {

// A system that counts the frames it took part in.
struct Counting {
    std::shared_ptr<int> frames = std::make_shared<int>(0);
    engine::StageHandler stage;
    void Install(engine::Engine& engine) {
        stage = engine::StageHandler(engine, engine::FrameStage::Navigation,
                                     [frames = frames] { ++*frames; });
    }
};

TEST(SystemTest, AnInstalledSystemRunsUntilItIsReplacedOrItsEngineGoes) {
    auto first = std::make_shared<Counting>();
    const std::shared_ptr<int> firstFrames = first->frames;
    const std::weak_ptr<Counting> firstAlive = first;
    auto second = std::make_shared<Counting>();
    {
        engine::Engine engine;
        engine.SetSystem(std::move(first));
        engine.Frame(Dt);
        engine.SetSystem(second);
        EXPECT_TRUE(firstAlive.expired());
        engine.Frame(Dt);
        engine.Frame(Dt);
        EXPECT_EQ(engine.GetSystem<Counting>(), second.get());
    }
    EXPECT_EQ(*firstFrames, 1);
    EXPECT_EQ(*second->frames, 2);
    // The second one outlives the engine and has let go of it.
    EXPECT_FALSE(second->stage.Subscribed());
}

}  // namespace
