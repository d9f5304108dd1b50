/*
 * Checks that seeded random numbers repeat and stay in range, and that a delayed call waits in
 * game time.
 */
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Engine.h"

namespace {

TEST(RandomTest, TheSameSeedMakesTheSameChoicesAndValuesStayInRange) {
    engine::Random a(42);
    engine::Random b(42);
    for (int i = 0; i < 1000; ++i) {
        const glm::vec3 p = a.InsideUnitSphere();
        ASSERT_EQ(p, b.InsideUnitSphere());
        ASSERT_LE(glm::dot(p, p), 1.0f);
        const float f = a.Range(2.0f, 3.0f);
        ASSERT_EQ(f, b.Range(2.0f, 3.0f));
        ASSERT_GE(f, 2.0f);
        ASSERT_LT(f, 3.0f);
        const int n = a.Range(0, 4);
        ASSERT_EQ(n, b.Range(0, 4));
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 4);
    }
    // The upper bound is excluded, so this range holds no value; the lower bound comes back.
    EXPECT_EQ(a.Range(5, 5), 5);
}

class Delayed : public engine::ComponentBase<Delayed> {
public:
    std::vector<double> calls;
    void Start() override {
        Invoke([this] { calls.push_back(GetEngine().GetTime().GameTime()); }, 0.5f);
    }
};

TEST(RandomTest, InvokeCallsTheOperationAfterTheDelayInGameTime) {
    engine::Engine engine;
    Delayed& d = engine.CreateObject("d").AddComponent<Delayed>();
    // 29 frames reach about 0.483 s, short of the delay.
    for (int i = 0; i < 29; ++i)
        engine.Frame(1.0f / 60);
    EXPECT_TRUE(d.calls.empty());
    for (int i = 0; i < 3; ++i)
        engine.Frame(1.0f / 60);
    ASSERT_EQ(d.calls.size(), 1u);
    // Start runs in the first frame, when game time is already 1/60 s, so the call is due from
    // about 0.517 s.
    EXPECT_GE(d.calls[0], 0.5 + 1.0 / 60 - 1e-6);
}

}  // namespace
