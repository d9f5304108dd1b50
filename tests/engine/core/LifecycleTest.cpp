#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/CloneMap.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/StartupHooks.h"
#include "tests/engine/core/Recorder.h"

namespace {

using engine::Engine;
using engine::GameObject;
using tests::Only;
using tests::Recorder;

constexpr float Dt = 1.0f / 60.0f;

// Builds an object that the caller still has to hand over through LoadScene, AddObject or
// AddChild. The recorder keeps a plain pointer to the journal, so tests declare the journal before
// the engine: locals go in reverse order, and a hook that runs while the engine goes still finds
// its journal.
std::unique_ptr<GameObject> ObjectWith(std::vector<std::string>& journal, const std::string& label,
                                       bool active = true) {
    auto o = std::make_unique<GameObject>(label);
    o->AddComponent<Recorder>(&journal, label);
    o->SetActive(active);
    return o;
}

TEST(LifecycleTest, LoadedSceneRunsEveryCreationStepBeforeAnyFirstFrame) {
    std::vector<std::string> journal;
    engine::StartupHooks::Register([&] { journal.push_back("hook"); });
    Engine engine;
    std::vector<std::unique_ptr<GameObject>> scene;
    scene.push_back(ObjectWith(journal, "a"));
    scene.push_back(ObjectWith(journal, "b"));
    scene.back()->AddChild(ObjectWith(journal, "c"));
    EXPECT_TRUE(engine.LoadScene(std::move(scene)));
    EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable", "b.Awake", "b.OnEnable",
                                                 "c.Awake", "c.OnEnable", "hook"}));
    journal.clear();
    engine.Frame(Dt);
    EXPECT_EQ(Only(journal, "Start"), (std::vector<std::string>{"a.Start", "b.Start", "c.Start"}));
    EXPECT_EQ(Only(journal, "Update"),
              (std::vector<std::string>{"a.Update", "b.Update", "c.Update"}));
    // Every first frame comes before any update.
    EXPECT_EQ(journal[2], "c.Start");

    // The hooks run after the first scene only.
    journal.clear();
    EXPECT_TRUE(engine.LoadScene({}));
    EXPECT_EQ(Only(journal, "hook"), std::vector<std::string>{});
}

TEST(LifecycleTest, InactiveObjectWaitsAndWakesInsideTheActivationCall) {
    std::vector<std::string> journal;
    Engine engine;
    GameObject& parent = engine.AddObject(ObjectWith(journal, "parent"));
    // The child is inactive by its own flag while its parent is active, so joining a live
    // hierarchy is not enough to wake it.
    GameObject& sleeper = parent.AddChild(ObjectWith(journal, "sleeper", false));
    engine.Frame(Dt);
    engine.Frame(Dt);
    EXPECT_EQ(Only(journal, "sleeper.Awake"), std::vector<std::string>{});

    // Awake and OnEnable run before SetActive returns, so the checks need no frame in between;
    // Start still waits for the next frame.
    sleeper.SetActive(true);
    EXPECT_EQ(journal.back(), "sleeper.OnEnable");
    EXPECT_TRUE(sleeper.GetComponent<Recorder>()->IsAwake());
    journal.clear();
    engine.Frame(Dt);
    EXPECT_EQ(Only(journal, "sleeper.Start"), std::vector<std::string>{"sleeper.Start"});

    // Deactivating the parent disables the child; reactivating enables it without a second Awake.
    journal.clear();
    // Both directions go parent first, unlike destruction, where the child's hooks come before the
    // parent's.
    parent.SetActive(false);
    parent.SetActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"parent.OnDisable", "sleeper.OnDisable",
                                                 "parent.OnEnable", "sleeper.OnEnable"}));
}

// Adds a recorder to a new object from its Update, once.
class Spawner : public engine::ComponentBase<Spawner> {
public:
    explicit Spawner(std::vector<std::string>* journal) : _journal(journal) {}
    void Update() override {
        // Without this guard each later frame would create another "late" object and the second
        // frame's exact journal would not match.
        if (_spawned)
            return;
        _spawned = true;
        // The new object is already live and active, so AddComponent runs Awake and OnEnable
        // before it returns.
        GetEngine().CreateObject("late").AddComponent<Recorder>(_journal, "late");
    }

private:
    std::vector<std::string>* _journal;
    bool _spawned = false;
};

TEST(LifecycleTest, ObjectCreatedDuringUpdateStartsNextFrameBeforeItsFirstUpdate) {
    std::vector<std::string> journal;
    Engine engine;
    engine.CreateObject("spawner").AddComponent<Spawner>(&journal);
    engine.Frame(Dt);
    EXPECT_EQ(journal, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
    journal.clear();
    // A frame of 0.02 s, added to the 1/60 s already passed, is long enough for one fixed step,
    // which the shorter first frame was not. That puts Start, FixedUpdate and Update in one
    // journal and shows their order.
    engine.Frame(0.02f);
    EXPECT_EQ(journal, (std::vector<std::string>{"late.Start", "late.FixedUpdate", "late.Update"}));
}

TEST(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrame) {
    std::vector<std::string> journal;
    Engine engine;
    GameObject& doomed = engine.AddObject(ObjectWith(journal, "doomed"));
    doomed.AddChild(ObjectWith(journal, "child"));
    engine::Ref<GameObject> ref(&doomed);
    engine.Frame(Dt);
    journal.clear();

    // Destroy only schedules the object. ProcessDestruction is then called directly, so the
    // journal holds the destruction hooks without those of another frame.
    engine.Destroy(doomed);
    EXPECT_TRUE(ref);  // still there until the frame ends
    engine.ProcessDestruction();
    EXPECT_FALSE(ref);
    // Children go before their parent, and each object is disabled before it is destroyed, so a
    // parent's OnDestroy runs after its children have had theirs.
    EXPECT_EQ(journal, (std::vector<std::string>{"child.OnDisable", "child.OnDestroy",
                                                 "doomed.OnDisable", "doomed.OnDestroy"}));
    EXPECT_EQ(engine.Roots().size(), 0u);
    EXPECT_EQ(engine.FindFirstActive<Recorder>(), nullptr);
}

// A class of its own that adds no frame hooks, and one derived from a component class that
// adds them without a ComponentBase of its own: the frame must still reach the latter.
class Quiet : public engine::ComponentBase<Quiet> {};
class Chatty : public Quiet {
public:
    explicit Chatty(std::vector<std::string>* journal) : _journal(journal) {}
    std::unique_ptr<engine::Component> Clone() const override {
        return std::make_unique<Chatty>(*this);
    }
    void FixedUpdate() override { _journal->push_back("chatty.FixedUpdate"); }
    void Update() override { _journal->push_back("chatty.Update"); }

private:
    std::vector<std::string>* _journal;
};

TEST(LifecycleTest, FrameHooksReachEveryClassThatHasThemInCreationOrderAfterDestruction) {
    std::vector<std::string> journal;
    Engine engine;
    engine.AddObject(ObjectWith(journal, "a"));
    GameObject& doomed = engine.AddObject(ObjectWith(journal, "doomed"));
    engine.CreateObject("quiet").AddComponent<Quiet>();
    engine.CreateObject("chatty").AddComponent<Chatty>(&journal);
    engine.AddObject(ObjectWith(journal, "b"));
    engine.Frame(Dt);
    engine.Destroy(doomed);
    engine.Frame(Dt);
    engine.AddObject(ObjectWith(journal, "c"));
    journal.clear();
    engine.Frame(0.02f);
    EXPECT_EQ(Only(journal, ".Update"),
              (std::vector<std::string>{"a.Update", "chatty.Update", "b.Update", "c.Update"}));
    EXPECT_EQ(Only(journal, "FixedUpdate"),
              (std::vector<std::string>{"a.FixedUpdate", "chatty.FixedUpdate", "b.FixedUpdate",
                                        "c.FixedUpdate"}));
}

TEST(LifecycleTest, KeptObjectsSurviveASceneLoadAndOthersAreDestroyed) {
    std::vector<std::string> journal;
    Engine engine;
    GameObject& kept = engine.AddObject(ObjectWith(journal, "kept"));
    GameObject& child = kept.AddChild(ObjectWith(journal, "keptChild"));
    engine.AddObject(ObjectWith(journal, "old"));
    engine.KeepAcrossLoads(child);  // keeps the whole hierarchy from its root
    EXPECT_TRUE(engine.LoadScene({}));
    ASSERT_EQ(engine.Roots().size(), 1u);
    EXPECT_EQ(engine.Roots()[0], &kept);
    EXPECT_EQ(Only(journal, "OnDestroy"), std::vector<std::string>{"old.OnDestroy"});
}

TEST(LifecycleTest, FindFirstActiveSkipsInactiveObjectsAndFollowsCreationOrder) {
    std::vector<std::string> journal;
    Engine engine;
    engine.AddObject(ObjectWith(journal, "hidden", false));
    GameObject& first = engine.AddObject(ObjectWith(journal, "first"));
    engine.AddObject(ObjectWith(journal, "second"));
    EXPECT_EQ(engine.FindFirstActive<Recorder>()->Label(), "first");
    first.SetActive(false);
    EXPECT_EQ(engine.FindFirstActive<Recorder>()->Label(), "second");
    EXPECT_EQ(engine.FindByPath("second")->Name(), "second");
}

// Holds a reference to another object, to show that copies point into their own hierarchy.
class Pointer : public engine::ComponentBase<Pointer> {
public:
    GameObject* target = nullptr;
    glm::vec3 positionAtAwake{0.0f};
    // Storing the position here shows that Instantiate places the copy before waking it; a later
    // placement would leave the stored value different from (3, 0, 4).
    void Awake() override { positionAtAwake = GetTransform().Position(); }
    // A pointer into the copied hierarchy becomes its counterpart in the copy, while a pointer to
    // something outside comes back unchanged. The test covers both, with "eye" and "outside".
    void RemapReferences(const engine::CloneMap& map) override { target = map.Map(target); }
};

TEST(LifecycleTest, InstantiateCopiesATemplateWithReferencesIntoTheCopy) {
    Engine engine;
    GameObject outside("outside");
    auto prefab = std::make_unique<GameObject>("slime");
    prefab->SetTag("Slime");
    GameObject& eye = prefab->CreateChild("eye");
    eye.GetTransform().SetLocalPosition({0, 1, 0});
    Pointer& pointer = prefab->AddComponent<Pointer>();
    pointer.target = &eye;
    Pointer& outer = eye.AddComponent<Pointer>();
    outer.target = &outside;
    EXPECT_FALSE(pointer.IsAwake());  // a template never runs

    GameObject& copy = engine.Instantiate(*prefab, {3, 0, 4});
    Pointer* copied = copy.GetComponent<Pointer>();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->IsAwake());
    EXPECT_EQ(copied->positionAtAwake, glm::vec3(3, 0, 4));
    EXPECT_EQ(copy.Tag(), "Slime");
    EXPECT_EQ(copied->target, copy.FindChild("eye"));
    EXPECT_EQ(copy.FindChild("eye")->GetComponent<Pointer>()->target, &outside);
    // The eye keeps its local offset (0, 1, 0) under the copy's root at (3, 0, 4), which gives (3,
    // 1, 4).
    EXPECT_EQ(copy.FindChild("eye")->GetTransform().Position(), glm::vec3(3, 1, 4));
    EXPECT_EQ(pointer.target, &eye);
}

TEST(LifecycleTest, ApplicationEventsArriveBeforeTheNextFrameAndPauseAndQuitSave) {
    std::vector<std::string> journal;
    Engine engine;
    engine.AddObject(ObjectWith(journal, "a"));
    engine.AddObject(ObjectWith(journal, "off", false));
    engine.SetSaveHook([&] { journal.push_back("save"); });
    engine.Frame(Dt);
    journal.clear();
    engine.PostApplicationEvent(engine::ApplicationEvent::Blur);
    engine.PostApplicationEvent(engine::ApplicationEvent::Pause);
    engine.PostApplicationEvent(engine::ApplicationEvent::Resume);
    engine.PostApplicationEvent(engine::ApplicationEvent::Quit);
    // Posting only queues the events; the hooks and the save run inside the next Frame.
    EXPECT_TRUE(journal.empty());
    engine.Frame(Dt);
    // Only the first six entries are compared because the same frame goes on to its ordinary
    // updates. The save follows the Pause and Quit hooks, so state changed in those hooks can be
    // saved, and it does not follow Blur or Resume. The inactive "off" adds no entry.
    EXPECT_EQ(
        std::vector<std::string>(journal.begin(), journal.begin() + 6),
        (std::vector<std::string>{"a.Blur", "a.Pause", "save", "a.Resume", "a.Quit", "save"}));
}

// Fails in its update, to show that one broken component does not stop the frame.
class Broken : public engine::ComponentBase<Broken> {
public:
    void Update() override { throw std::runtime_error("boom"); }
};

TEST(LifecycleTest, AFailingHookIsReportedAndTheFrameGoesOn) {
    std::vector<std::string> journal;
    std::vector<std::string> errors;
    engine::Diagnostics::SetHandler([&](std::string_view text) { errors.emplace_back(text); });
    Engine engine;
    engine.CreateObject("broken").AddComponent<Broken>();
    engine.AddObject(ObjectWith(journal, "after"));
    engine.Frame(Dt);
    // The handler refers to the local errors list, so it is cleared before that list goes out of
    // scope.
    engine::Diagnostics::SetHandler({});
    EXPECT_EQ(Only(journal, "Update"), std::vector<std::string>{"after.Update"});
    ASSERT_EQ(errors.size(), 1u);
    // The report is built from the component's name, the hook's name and the exception's text.
    EXPECT_EQ(errors[0], "Broken.Update failed: boom");
}

}  // namespace
