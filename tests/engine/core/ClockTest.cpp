#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Stopwatch.h"

namespace {

using engine::Engine;

// Counts physics steps and remembers the delta time it saw in them.
class StepCounter : public engine::ComponentBase<StepCounter> {
public:
    int steps = 0;
    float fixedDelta = 0.0f;
    void FixedUpdate() override {
        ++steps;
        // Inside a fixed step the delta time reads as the step length, not the frame's duration.
        fixedDelta = GetEngine().GetTime().DeltaTime();
    }
};

struct StepCase {
    // Durations are given before scaling, in seconds.
    std::vector<float> frames;
    float timeScale;
    int expectedSteps;
};

class PhysicsStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(PhysicsStepTest, StepsFollowTheAccumulatedScaledTime) {
    Engine engine;
    engine.GetTime().SetTimeScale(GetParam().timeScale);
    StepCounter& counter = engine.CreateObject("c").AddComponent<StepCounter>();
    for (float dt : GetParam().frames)
        engine.Frame(dt);
    EXPECT_EQ(counter.steps, GetParam().expectedSteps);
    // With no step taken, the recorded delta is still its initial 0.
    if (counter.steps > 0) {
        EXPECT_FLOAT_EQ(counter.fixedDelta, 0.02f);
    }
}

// Three frames of 1/60 s make 0.05 s: two steps, with 0.01 s left over. A 0.1 s frame at half
// scale gives the same two. The 2 s hitch counts as 0.333 s, which holds 16 whole steps.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PhysicsStepTest,
    ::testing::Values(StepCase{{0.02f, 0.02f, 0.02f}, 1.0f, 3},
                      StepCase{{1.0f / 60, 1.0f / 60, 1.0f / 60}, 1.0f, 2},   // 0.05 s
                      StepCase{std::vector<float>(60, 1.0f / 60), 1.0f, 50},  // 1 s
                      StepCase{{0.01f, 0.01f, 0.01f, 0.01f}, 1.0f, 2}, StepCase{{0.1f}, 1.0f, 5},
                      StepCase{{0.1f}, 0.5f, 2}, StepCase{{0.1f, 0.1f}, 0.0f, 0},
                      // A hitch advances game time by a third of a second at most.
                      StepCase{{2.0f}, 1.0f, 16}));

TEST(ClockTest, FrameDurationsAndClocksFollowTheTimeScale) {
    Engine engine;
    engine.GetTime().SetTimeScale(0.5f);
    engine.Frame(0.1f);
    const engine::Time& t = engine.GetTime();
    EXPECT_FLOAT_EQ(t.DeltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(t.UnscaledDeltaTime(), 0.1f);
    EXPECT_NEAR(t.GameTime(), 0.05, 1e-6);
    EXPECT_NEAR(t.RealTime(), 0.1, 1e-6);
    EXPECT_EQ(t.FrameCount(), 1);
}

TEST(ClockTest, StopwatchMeasuresRealTimeAlsoWhileGameTimeStands) {
    Engine engine;
    engine.GetTime().SetTimeScale(0.0f);
    engine::Stopwatch watch(engine.GetTime());
    watch.Start();
    engine.Frame(0.25f);
    engine.Frame(0.25f);
    EXPECT_NEAR(watch.ElapsedSeconds(), 0.5, 1e-6);
    watch.Stop();
    // A stopped watch ignores this second and stays at 0.5.
    engine.Frame(1.0f);
    EXPECT_NEAR(watch.ElapsedSeconds(), 0.5, 1e-6);
    // Restarting drops the old 0.5 s and sets the watch running again, so the next frame alone
    // reads 0.1 and not 0.6.
    watch.Restart();
    engine.Frame(0.1f);
    EXPECT_NEAR(watch.ElapsedSeconds(), 0.1, 1e-6);
    EXPECT_EQ(engine.GetTime().GameTime(), 0.0);
}

// Each owner of a pause holds its own reason: game time runs at the set scale only while
// none holds, a reason held twice is still one, and releasing another's reason or one that
// never held changes nothing.
TEST(ClockTest, GameTimeStandsWhileAnyPauseReasonHolds) {
    Engine engine;
    engine::Time& time = engine.GetTime();
    time.SetTimeScale(0.5f);
    const auto advances = [&] {
        const double before = time.GameTime();
        engine.Frame(0.1f);
        return time.GameTime() > before;
    };
    time.HoldPause("menu");
    time.HoldPause("menu");
    EXPECT_EQ(time.TimeScale(), 0.0f);
    EXPECT_FALSE(advances());
    time.HoldPause("overlay");
    time.ReleasePause("menu");
    time.ReleasePause("nobody");
    EXPECT_TRUE(time.IsPausedFor("overlay"));
    EXPECT_FALSE(time.IsPausedFor("menu"));
    EXPECT_FALSE(advances());
    // A scale set meanwhile is the one game time runs at once nothing holds it.
    time.SetTimeScale(2.0f);
    EXPECT_FALSE(advances());
    time.ReleasePause("overlay");
    EXPECT_EQ(time.TimeScale(), 2.0f);
    EXPECT_TRUE(advances());
    EXPECT_FLOAT_EQ(time.DeltaTime(), 0.2f);
}

}  // namespace
