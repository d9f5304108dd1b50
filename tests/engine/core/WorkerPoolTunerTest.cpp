#include <gtest/gtest.h>

#include <functional>

#include "engine/core/WorkerPool.h"
#include "engine/core/WorkerPoolTuner.h"

namespace {

using engine::WorkerPool;
using engine::WorkerPoolTuner;

// Feeds the tuner jobs whose cost per item depends on the active threads as `cost` says,
// and returns the number it settles on.
int Settle(WorkerPool& pool, const std::function<double(int)>& cost) {
    WorkerPoolTuner tuner(4);
    for (int job = 0; job < 2000; ++job) {
        tuner.Prepare(pool);
        tuner.Record(pool, cost(pool.ActiveThreads()) * 100.0, 100.0);
    }
    tuner.Prepare(pool);
    return tuner.Chosen();
}

TEST(WorkerPoolTunerTest, FollowsWhateverNumberOfThreadsIsFastest) {
    WorkerPool pool(7);
    ASSERT_EQ(pool.ThreadCount(), 8);
    struct Case {
        const char* machine;
        std::function<double(int)> cost;
        int expected;
    };
    const Case cases[] = {
        {"idle: every thread helps", [](int n) { return 1.0 / n; }, 8},
        {"busy: every thread waits for a core", [](int n) { return 1.0 + n; }, 1},
        {"two cores free", [](int n) { return n <= 2 ? 1.0 / n : 1.0; }, 2},
        {"no difference: the fewest", [](int) { return 1.0; }, 1},
    };
    for (const Case& c : cases) {
        pool.SetActiveThreads(pool.ThreadCount());
        EXPECT_EQ(Settle(pool, c.cost), c.expected) << c.machine;
    }
    // A pool of one thread has nothing to choose.
    WorkerPool alone(0);
    EXPECT_EQ(Settle(alone, [](int n) { return 1.0 + n; }), 1);
}

}  // namespace
