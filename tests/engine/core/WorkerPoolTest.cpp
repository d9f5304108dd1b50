#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/core/WorkerPool.h"

namespace {

using engine::WorkerPool;

// Starts real threads for the first `allowed` requests, then fails as an exhausted system
// does.
WorkerPool::ThreadStarter StartingOnly(int allowed, int* attempts = nullptr) {
    return [allowed, attempts, started = 0](std::function<void()> work) mutable {
        if (attempts != nullptr)
            ++*attempts;
        if (started >= allowed)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no more threads");
        ++started;
        return std::thread(std::move(work));
    };
}

// Every item is run exactly once, whatever the pool's size and the chunk size.
TEST(WorkerPoolTest, RunsEveryItemOnceOnWhateverThreadsStarted) {
    struct Case {
        int workers;
        int allowed;  // threads the system lets start
        int count;
        int grain;
    };
    const Case cases[] = {{3, 3, 1000, 7}, {3, 3, 5, 1},  {4, 2, 300, 16},
                          {4, 0, 300, 16}, {0, 0, 10, 3}, {2, 2, 1, 1}};
    for (const Case& c : cases) {
        WorkerPool pool(c.workers, StartingOnly(c.allowed));
        EXPECT_EQ(pool.WorkerCount(), std::min(c.workers, c.allowed));
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
        std::vector<std::atomic<int>> byThread(static_cast<std::size_t>(pool.ThreadCount()));
        for (int repeat = 0; repeat < 3; ++repeat) {
            pool.Run(c.count, c.grain, [&](int begin, int end, int thread) {
                EXPECT_LE(end - begin, c.grain);
                ASSERT_GE(thread, 0);
                ASSERT_LT(thread, pool.ThreadCount());
                ++byThread[static_cast<std::size_t>(thread)];
                for (int i = begin; i < end; ++i)
                    ++runs[static_cast<std::size_t>(i)];
            });
        }
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 3) << "item " << i;
    }
}

// A pool whose threads cannot start stops asking after the first refusal and runs the
// work itself.
TEST(WorkerPoolTest, AThreadThatCannotStartLeavesTheWorkToTheCaller) {
    int attempts = 0;
    WorkerPool pool(6, StartingOnly(0, &attempts));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(pool.WorkerCount(), 0);
    std::set<std::thread::id> threads;
    pool.Run(64, 1, [&](int, int, int thread) {
        EXPECT_EQ(thread, 0);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A throwing item ends only its own chunk: the rest of the job is done, the caller gets the
// first exception, every thread is joined and the pool takes the next job.
TEST(WorkerPoolTest, AThrowingItemReachesTheCallerAfterTheRestOfTheJob) {
    for (int workers : {0, 3}) {
        WorkerPool pool(workers);
        std::atomic<int> done{0};
        EXPECT_THROW(pool.Run(200, 1,
                              [&](int begin, int, int) {
                                  if (begin % 50 == 7)
                                      throw std::bad_alloc();
                                  ++done;
                              }),
                     std::bad_alloc);
        EXPECT_EQ(done.load(), 200 - 4);

        std::atomic<int> after{0};
        pool.Run(100, 3, [&](int begin, int end, int) { after += end - begin; });
        EXPECT_EQ(after.load(), 100);
    }
}

// Threads left out of the active ones take no part, so their scratch is not used.
TEST(WorkerPoolTest, OnlyTheActiveThreadsTakePart) {
    WorkerPool pool(3);
    ASSERT_EQ(pool.ActiveThreads(), 4);
    for (int active : {1, 2, 4, 9}) {
        pool.SetActiveThreads(active);
        EXPECT_EQ(pool.ActiveThreads(), std::min(active, 4));
        std::atomic<int> items{0};
        std::atomic<int> highest{0};
        pool.Run(400, 1, [&](int begin, int end, int thread) {
            items += end - begin;
            int seen = highest.load();
            while (thread > seen && !highest.compare_exchange_weak(seen, thread)) {
            }
            std::this_thread::yield();
        });
        EXPECT_EQ(items.load(), 400);
        EXPECT_LT(highest.load(), pool.ActiveThreads()) << active;
    }
}

// Jobs that come after the workers went to sleep, with or without a wake-up ahead of them,
// and after threads left out of jobs came back, still run every item once: no job waits
// for a worker that sleeps through it.
TEST(WorkerPoolTest, JobsAfterTheWorkersSleptRunEveryItemOnce) {
    WorkerPool pool(3);
    for (bool wakeFirst : {false, true}) {
        for (int active : {4, 1, 3, 4}) {
            pool.SetActiveThreads(active);
            // Long enough for every worker to stop watching for jobs and sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (wakeFirst)
                pool.WakeUp();
            std::vector<std::atomic<int>> runs(64);
            pool.Run(64, 2, [&](int begin, int end, int) {
                for (int i = begin; i < end; ++i)
                    ++runs[static_cast<std::size_t>(i)];
            });
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), 1)
                    << "item " << i << ", " << active << " threads, wake-up " << wakeFirst;
        }
    }
}

// A job started from inside a job runs where it was started, on that thread's scratch.
TEST(WorkerPoolTest, AJobInsideAJobRunsOnTheThreadThatStartedIt) {
    WorkerPool pool(3);
    std::atomic<int> inner{0};
    std::atomic<bool> sameThread{true};
    pool.Run(8, 1, [&](int, int, int outer) {
        pool.Run(10, 2, [&](int begin, int end, int thread) {
            if (thread != outer)
                sameThread = false;
            inner += end - begin;
        });
    });
    EXPECT_EQ(inner.load(), 80);
    EXPECT_TRUE(sameThread.load());
}

}  // namespace
