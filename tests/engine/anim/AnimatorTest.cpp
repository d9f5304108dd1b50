/*
 * Steps a real Engine in fixed frame lengths and checks what an Animator does with its states,
 * parameters and events. Most tests build a controller, attach it to an object, change parameters
 * and then read back the state name and the normalized time, which is the time in the state
 * divided by its length. Event tests attach EventLog components that append to one shared vector,
 * so the order of calls across receivers can be compared. The last group feeds faulty descriptions
 * to the builder and compares the complete error text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorControllerBuilder.h"
#include "engine/anim/IAnimationEventReceiver.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"

namespace {

using engine::AnimatorControllerBuilder;
using engine::Engine;
using engine::GameObject;
using Controller = std::shared_ptr<const engine::AnimatorController>;

// Frame lengths that are exact in binary keep the crossing tests free of rounding.
constexpr float Quarter = 0.25f;
// 1/60 has no exact binary form, so this length serves tests whose result does not depend on a
// frame landing exactly on a boundary.
constexpr float Dt = 1.0f / 60.0f;

// Collects what the engine reports for the duration of a test.
struct Reports {
    // The handler is global and captures this object, so only one Reports should be alive at a
    // time and it must stay where it was constructed.
    Reports() {
        engine::Diagnostics::SetHandler([this](std::string_view t) { lines.emplace_back(t); });
    }
    // Runs before `lines` is destroyed, so no report can reach a dead vector.
    ~Reports() { engine::Diagnostics::SetHandler({}); }
    std::vector<std::string> lines;
};

// A receiver that records each call as "label:function" and can then misbehave in one of two ways,
// chosen by the test after the component was added.
class EventLog : public engine::ComponentBase<EventLog>, public engine::IAnimationEventReceiver {
public:
    // The log is borrowed, not owned; several receivers may share it, and it must outlive every
    // event sent to them.
    EventLog(std::vector<std::string>* log, std::string label) : _log(log), _label(label) {}
    void OnAnimationEvent(const std::string& function) override {
        // Recorded before the throw or the hiding, so a misbehaving receiver still shows up in the
        // log.
        _log->push_back(_label + ":" + function);
        if (throws)
            throw std::runtime_error("boom");
        // Hides the object while the animator is still delivering events, which is the re-entrant
        // case the animator has to cope with.
        if (deactivates)
            GetGameObject().SetActive(false);
    }
    bool throws = false;
    bool deactivates = false;

private:
    std::vector<std::string>* _log;
    std::string _label;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller therefore still receives the null controller.
Controller Build(const AnimatorControllerBuilder& builder) {
    std::string error;
    Controller c = builder.Build(error);
    EXPECT_TRUE(c) << error;
    return c;
}

// Idle <-> Run on "run"; from any state to Jump on "jump"; Jump plays once and lands.
Controller FarmerController() {
    // No default state is named, so the first one, Idle, is where the animator starts. The
    // trailing 1.0f is an exit time in normalized time: Jump leaves after 0.5 s and Land after 1
    // s, with no condition needed.
    return Build(AnimatorControllerBuilder()
                     .Parameter("run")
                     .Parameter("jump")
                     .State("Idle", 1.0f, true)
                     .State("Run", 0.5f, true)
                     .State("Jump", 0.5f, false)
                     .State("Land", 1.0f, false)
                     .Transition("Idle", "Run", {{"run", true}})
                     .Transition("Run", "Idle", {{"run", false}})
                     .Transition("any", "Jump", {{"jump", true}})
                     .Transition("Jump", "Land", {}, 1.0f)
                     .Transition("Land", "Idle", {}, 1.0f));
}

// The member order matters: the object comes from the engine and the animator is added to the
// object, and members are initialized from top to bottom.
struct AnimatorFixture : ::testing::Test {
    Engine engine;
    GameObject& object = engine.CreateObject("Farmer");
    engine::Animator& animator = object.AddComponent<engine::Animator>(FarmerController());

    // With the default length, four frames make one second of game time.
    void Run(int frames, float dt = Quarter) {
        for (int i = 0; i < frames; ++i)
            engine.Frame(dt);
    }
};

// A frame first advances the current state and then looks for a transition. The new state
// therefore begins at exactly 0, and the frame's time is not carried over into it.
TEST_F(AnimatorFixture, ParametersDriveTransitionsAndEnteringAStateRestartsIt) {
    EXPECT_TRUE(animator.IsInState("Idle"));
    Run(3);
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.75f);

    animator.SetBool("run", true);
    Run(1);
    EXPECT_EQ(animator.CurrentStateName(), "Run");
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.0f);
    Run(5);
    EXPECT_TRUE(animator.IsInState("Run"));
    // 5 x 0.25 s over a 0.5 s state gives 2.5: a looping state keeps counting its plays instead of
    // wrapping back to 0.
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 2.5f);

    animator.SetBool("run", false);
    Run(1);
    EXPECT_TRUE(animator.IsInState("Idle"));
}

TEST_F(AnimatorFixture, NonLoopingStatePassesOneAndLeavesByExitTime) {
    animator.SetBool("jump", true);
    Run(1);
    ASSERT_TRUE(animator.IsInState("Jump"));
    // Cleared so that the any-state transition cannot pull the animator out of Land later in the
    // test.
    animator.SetBool("jump", false);
    // Jump is 0.5 s: after 0.25 s it is half done, after 0.5 s done and leaving.
    Run(1);
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.5f);
    Run(1);
    EXPECT_TRUE(animator.IsInState("Land"));
    Run(3);
    EXPECT_TRUE(animator.IsInState("Land"));
    // Land was entered at 0 on the frame that finished Jump, so three more frames give 0.75, still
    // short of its exit time.
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.75f);
}

TEST_F(AnimatorFixture, AnyStateTransitionDoesNotRestartItsTargetWhileTheConditionHolds) {
    animator.SetBool("jump", true);
    Run(1);
    ASSERT_TRUE(animator.IsInState("Jump"));
    // "jump" still holds, but a state is not left for itself: Jump plays through.
    Run(1);
    EXPECT_TRUE(animator.IsInState("Jump"));
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.5f);
    Run(1);
    EXPECT_TRUE(animator.IsInState("Land"));
    // From Land, "jump" still holds, so the any-state transition fires again.
    Run(1);
    EXPECT_TRUE(animator.IsInState("Jump"));
}

// The condition holds from the start and the three states form a ring, so following transitions
// until none applies would never end. One step a frame gives B, C, A and B again.
TEST(AnimatorTest, AtMostOneTransitionPerFrame) {
    Engine engine;
    auto& animator = engine.CreateObject("o").AddComponent<engine::Animator>(
        Build(AnimatorControllerBuilder()
                  .Parameter("go", true)
                  .State("A", 1.0f, true)
                  .State("B", 1.0f, true)
                  .State("C", 1.0f, true)
                  .Transition("A", "B", {{"go", true}})
                  .Transition("B", "C", {{"go", true}})
                  .Transition("C", "A", {{"go", true}})));
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        engine.Frame(Dt);
        seen.push_back(animator.CurrentStateName());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "C", "A", "B"}));
}

TEST_F(AnimatorFixture, TimeScaleZeroFreezesTimeAndTransitions) {
    Run(1);
    // A scale of 0 stops the transition check as well as the clock, but SetBool still takes
    // effect: the waiting "run" is acted on in the first frame after the scale returns to 1.
    engine.GetTime().SetTimeScale(0.0f);
    animator.SetBool("run", true);
    Run(10);
    EXPECT_TRUE(animator.IsInState("Idle"));
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.25f);

    engine.GetTime().SetTimeScale(1.0f);
    Run(1);
    EXPECT_TRUE(animator.IsInState("Run"));
}

TEST_F(AnimatorFixture, TimeScaleSlowsTheState) {
    engine.GetTime().SetTimeScale(0.5f);
    Run(2);
    // Two frames of 0.25 s at half speed are 0.25 s of the 1 s Idle state.
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.25f);
}

TEST_F(AnimatorFixture, UnknownParameterNamesAreIgnoredAndReportedOnce) {
    Reports reports;
    animator.SetBool("runn", true);
    animator.SetBool("runn", true);
    // Reading an unknown name gives false, and the earlier SetBool calls have not created the
    // parameter.
    EXPECT_FALSE(animator.GetBool("runn"));
    EXPECT_FALSE(animator.HasParameter("runn"));
    Run(1);
    EXPECT_TRUE(animator.IsInState("Idle"));
    // Two identical mistakes leave one line, which keeps a call made every frame from flooding the
    // output. The line names both the parameter and the object, so the culprit can be found.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("'runn'"), std::string::npos);
    EXPECT_NE(reports.lines[0].find("'Farmer'"), std::string::npos);
}

TEST(AnimatorTest, AnimatorWithoutControllerIsHarmless) {
    // Collects whatever is reported here; the test makes no claim about the messages, only about
    // the neutral return values.
    Reports reports;
    Engine engine;
    auto& animator = engine.CreateObject("o").AddComponent<engine::Animator>();
    animator.SetBool("x", true);
    engine.Frame(Dt);
    EXPECT_EQ(animator.CurrentStateName(), "");
    EXPECT_FALSE(animator.GetBool("x"));
    EXPECT_FALSE(animator.Play("Idle"));
    EXPECT_EQ(animator.NormalizedTime(), 0.0f);
}

TEST_F(AnimatorFixture, HidingTheObjectRewindsStateAndParameters) {
    animator.SetBool("run", true);
    Run(3);
    ASSERT_TRUE(animator.IsInState("Run"));
    object.SetActive(false);
    // Frames that pass while the object is hidden do not move the animator.
    Run(2);
    object.SetActive(true);
    // Checked without running a frame after the object is shown again: it is back in the default
    // state with default parameter values, so "run" has to be set anew.
    EXPECT_TRUE(animator.IsInState("Idle"));
    EXPECT_FALSE(animator.GetBool("run"));
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.0f);
}

TEST_F(AnimatorFixture, CopiesShareTheControllerAndPlayOnTheirOwn) {
    GameObject& copy = engine.Instantiate(object, glm::vec3(0.0f));
    auto* other = copy.GetComponent<engine::Animator>();
    ASSERT_NE(other, nullptr);
    // The controller is an immutable shared object, so comparing the pointers proves it was not
    // duplicated. State and parameters belong to each animator.
    EXPECT_EQ(other->Controller(), animator.Controller());
    other->SetBool("run", true);
    Run(1);
    EXPECT_TRUE(other->IsInState("Run"));
    EXPECT_TRUE(animator.IsInState("Idle"));
}

TEST_F(AnimatorFixture, PlayEntersAStateAndRejectsUnknownOnes) {
    Reports reports;
    Run(1);
    // Play needs no transition: Idle has none to Land. The new state starts at 0 immediately,
    // without waiting for a frame.
    EXPECT_TRUE(animator.Play("Land"));
    EXPECT_TRUE(animator.IsInState("Land"));
    EXPECT_FLOAT_EQ(animator.NormalizedTime(), 0.0f);
    EXPECT_FALSE(animator.Play("Fly"));
    // A rejected name leaves the current state alone and accounts for the single report.
    EXPECT_TRUE(animator.IsInState("Land"));
    EXPECT_EQ(reports.lines.size(), 1u);
}

// --- Events ----------------------------------------------------------------------------

struct EventCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    bool loop;
    float length;
    // A fraction of the length, not seconds: 0.5 in a 0.0625 s state is reached after 0.03125 s.
    float eventTime;
    float dt;
    int frames;
    int expectedCalls;
};

class AnimationEventCrossing : public ::testing::TestWithParam<EventCase> {};

// The controller has one state and no transitions, so the number of log entries depends only on
// how often the playing time passes the event.
TEST_P(AnimationEventCrossing, FiresOncePerCrossing) {
    const EventCase& c = GetParam();
    Engine engine;
    GameObject& object = engine.CreateObject("o");
    std::vector<std::string> log;
    object.AddComponent<EventLog>(&log, "r");
    object.AddComponent<engine::Animator>(Build(
        AnimatorControllerBuilder().State("S", c.length, c.loop).Event("S", c.eventTime, "Hit")));
    for (int i = 0; i < c.frames; ++i)
        engine.Frame(c.dt);
    EXPECT_EQ(static_cast<int>(log.size()), c.expectedCalls);
}

// A frame covers its start but not its end. With 13 frames of 0.25 s, an event at 0.5 is passed at
// 0.5, 1.5 and 2.5; one at 0 is passed at 0, 1, 2 and 3. An event at the end of a state that plays
// once fires in the fifth frame, which starts at 1.0. 600 frames of 1/60 s make ten plays, hence
// ten calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnimationEventCrossing,
    ::testing::Values(
        // 3.25 s of a 1 s state.
        EventCase{"LoopMiddle", true, 1.0f, 0.5f, Quarter, 13, 3},
        EventCase{"LoopStartFiresAtEveryPlay", true, 1.0f, 0.0f, Quarter, 13, 4},
        EventCase{"LoopEnd", true, 1.0f, 1.0f, Quarter, 13, 3},
        EventCase{"OnceMiddle", false, 1.0f, 0.5f, Quarter, 13, 1},
        EventCase{"OnceEndFiresAfterTheEnd", false, 1.0f, 1.0f, Quarter, 13, 1},
        // A frame that ends exactly on the event and the next one share it: once.
        EventCase{"FrameEndsOnTheEvent", false, 1.0f, 0.5f, Quarter, 2, 0},
        EventCase{"FrameStartsOnTheEvent", false, 1.0f, 0.5f, Quarter, 3, 1},
        // One frame passes several plays of a short looping state.
        EventCase{"FrameWrapsFourTimes", true, 0.0625f, 0.5f, Quarter, 1, 4},
        EventCase{"OddFrameLengths", true, 1.0f, 0.3f, Dt, 600, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimationEventTest, ReachesEveryReceiverOfTheObjectInOrderAndSurvivesAFailingOne) {
    Reports reports;
    Engine engine;
    std::vector<std::string> log;
    GameObject& object = engine.CreateObject("o");
    object.AddComponent<EventLog>(&log, "a").throws = true;
    // The animator sits between the two receivers, showing that those added before it and after it
    // are both reached.
    object.AddComponent<engine::Animator>(
        Build(AnimatorControllerBuilder().State("S", 1.0f, false).Event("S", 0.1f, "Step")));
    object.AddComponent<EventLog>(&log, "b");
    engine.CreateObject("other").AddComponent<EventLog>(&log, "elsewhere");

    engine.Frame(Quarter);
    // The exception from "a" is caught per receiver and turned into one report, so "b" is still
    // called. The receiver on the other object hears nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"a:Step", "b:Step"}));
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("Step"), std::string::npos);
}

TEST(AnimationEventTest, ReceiverThatHidesTheObjectEndsTheFrame) {
    Engine engine;
    std::vector<std::string> log;
    GameObject& object = engine.CreateObject("o");
    object.AddComponent<EventLog>(&log, "a").deactivates = true;
    object.AddComponent<EventLog>(&log, "b");
    auto& animator = object.AddComponent<engine::Animator>(Build(AnimatorControllerBuilder()
                                                                     .State("S", 1.0f, false)
                                                                     .Event("S", 0.1f, "First")
                                                                     .Event("S", 0.2f, "Second")));
    // This one frame passes both 0.1 and 0.2. Once "a" hides the object, neither the remaining
    // receiver nor the second event gets a call.
    engine.Frame(Quarter);
    EXPECT_EQ(log, (std::vector<std::string>{"a:First"}));
    // Hiding rewinds to the default state, which is S here because there is no other.
    EXPECT_TRUE(animator.IsInState("S"));
}

// --- Building ---------------------------------------------------------------------------

struct BadController {
    const char* name;
    AnimatorControllerBuilder builder;
    // The whole message, compared for equality, so a change of wording in the builder has to be
    // repeated here.
    const char* expected;
};

class AnimatorControllerBuilderErrors : public ::testing::TestWithParam<BadController> {};

// The chained calls accept bad entries without complaint; Build is where they surface, as a null
// result together with the text.
TEST_P(AnimatorControllerBuilderErrors, NamesTheBadEntry) {
    std::string error;
    EXPECT_EQ(GetParam().builder.Build(error), nullptr);
    EXPECT_EQ(error, GetParam().expected);
}

// Returns a new builder each time, so cases cannot affect one another. It already holds states 0
// and 1 and parameter 0, which is why an added state is reported as states[2] and an added
// parameter as parameters[1].
AnimatorControllerBuilder TwoStates() {
    return AnimatorControllerBuilder()
        .Parameter("p")
        .State("A", 1.0f, true)
        .State("B", 1.0f, false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnimatorControllerBuilderErrors,
    ::testing::Values(
        BadController{"NoStates", AnimatorControllerBuilder().Parameter("p"),
                      "states: a controller needs at least one state"},
        BadController{"DuplicateState", TwoStates().State("A", 1.0f, true),
                      "states[2]: there is already a state named 'A'"},
        BadController{"ZeroLength", TwoStates().State("C", 0.0f, true),
                      "states[2]: the length must be at least 0.001 seconds (got 0)"},
        BadController{"NaNLength", TwoStates().State("C", std::nanf(""), true),
                      "states[2]: the length must be at least 0.001 seconds (got nan)"},
        BadController{"ReservedName", TwoStates().State("any", 1.0f, true),
                      "states[2]: 'any' is reserved for transitions from any state"},
        BadController{"DuplicateParameter", TwoStates().Parameter("p"),
                      "parameters[1]: there is already a parameter named 'p'"},
        BadController{"UnknownDefault", TwoStates().DefaultState("C"),
                      "defaultState: no state named 'C'"},
        BadController{"UnknownSource",
                      TwoStates().Transition("A", "B", {}).Transition("X", "B", {}),
                      "transitions[1]: no state named 'X'"},
        BadController{"UnknownTarget", TwoStates().Transition("any", "X", {}),
                      "transitions[0]: no state named 'X'"},
        BadController{"UnknownCondition", TwoStates().Transition("A", "B", {{"q", true}}),
                      "transitions[0]: no parameter named 'q'"},
        BadController{"NegativeExitTime", TwoStates().Transition("A", "B", {}, -1.0f),
                      "transitions[0]: the exit time must be 0 or more (got -1)"},
        BadController{"EventOfUnknownState", TwoStates().Event("X", 0.5f, "F"),
                      "events[0]: no state named 'X'"},
        BadController{"EventPastTheEnd", TwoStates().Event("A", 1.5f, "F"),
                      "events[0]: the normalized time must be from 0 to 1 (got 1.5)"},
        BadController{"EventWithoutFunction", TwoStates().Event("A", 0.5f, ""),
                      "events[0]: the function name is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimatorControllerBuilderTest, DefaultsAndDefaultState) {
    std::string error;
    // Without DefaultState the animator would start in A, the first state added.
    Controller c = TwoStates().Parameter("on", true).DefaultState("B").Build(error);
    ASSERT_TRUE(c) << error;
    Engine engine;
    auto& animator = engine.CreateObject("o").AddComponent<engine::Animator>(c);
    // No frame has run: adding the component is enough to enter the default state and load the
    // parameter defaults, which are false unless given.
    EXPECT_TRUE(animator.IsInState("B"));
    EXPECT_TRUE(animator.GetBool("on"));
    EXPECT_FALSE(animator.GetBool("p"));
}

}  // namespace
