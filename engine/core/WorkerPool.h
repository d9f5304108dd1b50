#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// A fixed set of threads that share out the items of one job at a time, the calling thread
// working along. A job's items must not depend on each other's results: whichever thread
// runs an item, and in whatever order, the job's outcome is the same, so work spread over
// the pool stays reproducible for any number of threads.
//
// The jobs of a frame are a fraction of a millisecond each and come in quick succession, so
// handing one over must cost far less than waking a sleeping thread: a worker that finished
// a job keeps watching for the next one for a short while before it sleeps, and the caller
// waits for the end of a job the same way. Taking up and finishing a job touch only atomics;
// the mutex serves only threads that go to sleep.
//
// The pool never takes the process down: a thread that cannot start leaves the pool
// smaller (with none, every item runs on the calling thread), an exception thrown by an
// item ends only that item's chunk and reaches the caller of Run once every other chunk is
// done, and the destructor joins every thread it started.
class WorkerPool {
public:
    // Starts a thread running `work`; the default is std::thread. Tests replace it to see
    // what happens when threads cannot start.
    using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

    // Starts up to `workers` threads beside the caller's.
    explicit WorkerPool(int workers, ThreadStarter starter = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The threads that run a job's items: the workers that started, plus the caller.
    int ThreadCount() const { return static_cast<int>(_threads.size()) + 1; }
    int WorkerCount() const { return static_cast<int>(_threads.size()); }

    // The threads a pool should have on this machine, the caller's included: one per core,
    // at most eight, since the jobs of a frame are too small to feed more.
    static int DefaultThreadCount();

    // How many of the threads take part in jobs, the caller included (1..ThreadCount(),
    // all by default). Jobs whose outcome does not depend on the threads can be run on
    // as many as are fastest at the moment (see WorkerPoolTuner). Threads left out sleep.
    int ActiveThreads() const { return _active.load(std::memory_order_relaxed); }
    void SetActiveThreads(int threads);

    // Lets sleeping workers wake up now, ahead of jobs that are about to come, so the first
    // of them does not wait for the wake-up. Costs nothing when they are awake.
    void WakeUp();

    // Runs body(begin, end, thread) over the items [0, count) in chunks of at most `grain`
    // items and returns when all are done. `thread` is 0 on the calling thread and
    // 1..WorkerCount() on the workers, so a body can keep scratch memory per thread. A job
    // of a single chunk, and a job started from inside another, runs on the calling thread
    // alone. If items throw, the first exception is rethrown here after the job ends.
    void Run(int count, int grain, const std::function<void(int, int, int)>& body);

private:
    void WorkerLoop(int thread);
    // Waits for a job other than `seen`: watches for a while, then sleeps. Returns the job
    // word it found, or 0 when the pool stops.
    std::uint64_t AwaitJob(std::uint64_t seen, int thread);
    void WaitForWorkers();
    // Takes chunks of the current job until none is left.
    void TakeChunks(int thread);

    std::vector<std::thread> _threads;
    std::atomic<int> _active{1};
    std::atomic<bool> _running{false};

    // The current job: its generation times two, plus one while it is open to workers. A
    // worker takes a job up only while the word still says open with the generation it saw,
    // so it never reads the fields of a job that ended or of the next one being written.
    std::atomic<std::uint64_t> _job{0};
    const std::function<void(int, int, int)>* _body = nullptr;
    int _count = 0;
    int _grain = 1;
    int _chunks = 0;
    std::atomic<int> _nextChunk{0};
    std::atomic<int> _busyWorkers{0};

    // Sleeping, on either side, and the first exception of a job.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _finished;
    std::atomic<int> _sleepers{0};
    std::atomic<bool> _callerWaiting{false};
    bool _stopping = false;
    std::atomic<std::uint64_t> _wakeRequests{0};
    std::exception_ptr _error;
};

}  // namespace engine
