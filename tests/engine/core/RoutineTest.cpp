/*
 * Checks coroutine routines run by an Engine on behalf of a host component: when their steps run,
 * what each kind of wait needs to resume, and what ends them. The coroutines write to a journal or
 * counter at each step, while the tests advance frames, tick the routines directly or step one by
 * hand. Starting a routine runs it up to its first wait, so results can appear before the next
 * frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/Routine.h"

namespace {

using engine::Engine;
using engine::Routine;

constexpr float Dt = 1.0f / 60.0f;

class Host : public engine::ComponentBase<Host> {};

struct RoutineFixture : ::testing::Test {
    // The host belongs to an object this engine owns, so the engine must be declared first. Each
    // test gets a new fixture, with its frame count starting afresh.
    Engine engine;
    Host& host = engine.CreateObject("host").AddComponent<Host>();
    std::vector<std::string> journal;
};

// The coroutine keeps these references across its waits, not copies, so both objects must outlive
// the routine.
Routine Steps(std::vector<std::string>& journal, const Engine& engine) {
    journal.push_back("first@" + std::to_string(engine.GetTime().FrameCount()));
    co_await engine::NextFrame();
    journal.push_back("second@" + std::to_string(engine.GetTime().FrameCount()));
}

TEST_F(RoutineFixture, StartsLazilyRunsItsFirstStepInsideStartAndResumesNextFrame) {
    Routine routine = Steps(journal, engine);
    EXPECT_TRUE(journal.empty());
    engine.Frame(Dt);  // frame 1
    // The routine is passed without a move and the local one later reports Done, so both refer to
    // the same running coroutine.
    host.StartRoutine(routine);
    EXPECT_EQ(journal, std::vector<std::string>{"first@1"});
    engine.Frame(Dt);
    EXPECT_EQ(journal, (std::vector<std::string>{"first@1", "second@2"}));
    EXPECT_TRUE(routine.Done());
}

Routine Timed(std::vector<std::string>& journal, bool realtime) {
    if (realtime) {
        co_await engine::WaitForSecondsRealtime(1.0);
    } else {
        co_await engine::WaitForSeconds(1.0);
    }
    journal.push_back(realtime ? "real" : "game");
}

TEST_F(RoutineFixture, TimeScaleZeroStopsGameTimeWaitsButNotRealTimeWaits) {
    engine.GetTime().SetTimeScale(0.0f);
    host.StartRoutine(Timed(journal, false));
    host.StartRoutine(Timed(journal, true));
    // 59 frames make about 0.983 s, just short of the wait; the two frames after them pass one
    // second with room for rounding.
    for (int i = 0; i < 59; ++i)
        engine.Frame(Dt);
    EXPECT_TRUE(journal.empty());
    engine.Frame(Dt);
    engine.Frame(Dt);
    EXPECT_EQ(journal, std::vector<std::string>{"real"});
    engine.GetTime().SetTimeScale(1.0f);
    // Game time stood still at scale zero, so the game wait still needs its full second: 61 frames
    // make about 1.017 s.
    for (int i = 0; i < 61; ++i)
        engine.Frame(Dt);
    EXPECT_EQ(journal, (std::vector<std::string>{"real", "game"}));
}

// WaitFor is given a shared pointer to this and asks IsDone, so a test completes the operation by
// setting the flag.
struct FakeRequest {
    bool done = false;
    bool IsDone() const { return done; }
};

Routine Child(std::vector<std::string>& journal) {
    journal.push_back("child begins");
    co_await engine::NextFrame();
    journal.push_back("child ends");
}

Routine Parent(std::vector<std::string>& journal, std::shared_ptr<FakeRequest> request) {
    // The child's first step runs as part of the parent's, and when the child ends the parent goes
    // on in that same frame.
    co_await Child(journal);
    journal.push_back("parent after child");
    co_await engine::WaitFor(request);
    journal.push_back("parent after request");
}

TEST_F(RoutineFixture, WaitsForAnotherRoutineAndForAnOperation) {
    auto request = std::make_shared<FakeRequest>();
    engine::RoutineHandle handle = host.StartRoutine(Parent(journal, request));
    EXPECT_EQ(journal, std::vector<std::string>{"child begins"});
    engine.Frame(Dt);
    EXPECT_EQ(journal,
              (std::vector<std::string>{"child begins", "child ends", "parent after child"}));
    engine.Frame(Dt);
    engine.Frame(Dt);
    EXPECT_EQ(journal.size(), 3u);
    request->done = true;
    engine.Frame(Dt);
    EXPECT_EQ(journal.back(), "parent after request");
    EXPECT_FALSE(handle.IsRunning());
}

Routine AwaitOperation(std::vector<std::string>& journal, std::shared_ptr<FakeRequest> request) {
    co_await engine::WaitFor(std::move(request));
    journal.push_back("answered");
}

Routine AwaitFrame(std::vector<std::string>& journal) {
    co_await engine::NextFrame();
    journal.push_back("next frame");
}

// The closing sequence ticks the routines while no frame advances: an answer arriving then
// must still reach its routine, while waits for frames stay where they are.
TEST_F(RoutineFixture, ACompletedOperationResumesItsRoutineAlsoBetweenFrames) {
    engine.Frame(Dt);
    auto request = std::make_shared<FakeRequest>();
    host.StartRoutine(AwaitOperation(journal, request));
    host.StartRoutine(AwaitFrame(journal));
    engine.Routines().Tick();
    EXPECT_TRUE(journal.empty());
    request->done = true;
    engine.Routines().Tick();
    EXPECT_EQ(journal, std::vector<std::string>{"answered"});
    EXPECT_EQ(engine.GetTime().FrameCount(), 1);

    // An operation already done when the wait begins gives no event: the next frame it is.
    journal.clear();
    host.StartRoutine(AwaitOperation(journal, request));
    // No frame has passed since the wait began, so this tick resumes neither routine, although the
    // request is done.
    engine.Routines().Tick();
    EXPECT_EQ(journal, std::vector<std::string>{});
    engine.Frame(Dt);
    EXPECT_EQ(journal, (std::vector<std::string>{"next frame", "answered"}));
}

Routine Forever(int& ticks) {
    while (true) {
        ++ticks;
        co_await engine::NextFrame();
    }
}

TEST_F(RoutineFixture, RoutinesEndWithTheirHostsObjectAndCanBeStopped) {
    int a = 0;
    int b = 0;
    engine::RoutineHandle first = host.StartRoutine(Forever(a));
    engine::RoutineHandle second = host.StartRoutine(Forever(b));
    engine.Frame(Dt);
    host.StopRoutine(first);
    engine.Frame(Dt);
    // The first step runs inside StartRoutine. a counts that one and one frame before it is
    // stopped, giving 2; b counts one more frame, giving 3.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    // Deactivating the object ends its routines for good: reactivating does not resume them, so b
    // stays at 3.
    host.GetGameObject().SetActive(false);
    host.GetGameObject().SetActive(true);
    engine.Frame(Dt);
    EXPECT_EQ(b, 3);
    EXPECT_FALSE(second.IsRunning());
    EXPECT_EQ(engine.Routines().Count(), 0u);
}

Routine FailsLater() {
    // Waiting first makes the exception come out during a frame, not inside StartRoutine.
    co_await engine::NextFrame();
    throw std::runtime_error("step failed");
}

TEST_F(RoutineFixture, AFailingStepEndsTheRoutineAndIsReported) {
    std::vector<std::string> errors;
    engine::Diagnostics::SetHandler([&](std::string_view text) { errors.emplace_back(text); });
    engine::RoutineHandle handle = host.StartRoutine(FailsLater());
    engine.Frame(Dt);
    engine::Diagnostics::SetHandler({});
    EXPECT_FALSE(handle.IsRunning());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "A routine of Host failed: step failed");
}

// The names are part of the return type, so they survive the conversion to Routine and do not
// depend on the argument.
engine::RoutineOf<"Sampler", "Measure"> Measure(int) {
    co_return;
}

TEST(RoutineOriginTest, TheProducingOperationNamesItselfWhateverTheArguments) {
    Routine a = Measure(1);
    Routine b = Measure(2);
    EXPECT_EQ(a.Origin().owner, "Sampler");
    EXPECT_EQ(b.Origin().operation, "Measure");
    EXPECT_EQ(Routine().Origin().owner, "");
    // A default-constructed routine has no coroutine behind it; it counts as done and can be
    // stepped without effect.
    EXPECT_TRUE(Routine().Done());
    EXPECT_FALSE(Routine().MoveNext());
}

TEST(RoutineStepTest, MoveNextStepsByHandAndCurrentTellsTheWait) {
    std::vector<std::string> journal;
    Routine routine = Timed(journal, true);
    ASSERT_TRUE(routine.MoveNext());
    EXPECT_EQ(routine.Current().kind, engine::Wait::Kind::RealSeconds);
    EXPECT_EQ(routine.Current().seconds, 1.0);
    // MoveNext does not check the wait itself: this step goes on at once though no second has
    // passed, and false means that the body has ended.
    EXPECT_FALSE(routine.MoveNext());
    EXPECT_EQ(journal, std::vector<std::string>{"real"});
}

}  // namespace
