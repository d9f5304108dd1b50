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
    // as many as are fastest at the moment (see WorkerPoolTuner).
    int ActiveThreads() const { return _active; }
    void SetActiveThreads(int threads);

    // Runs body(begin, end, thread) over the items [0, count) in chunks of at most `grain`
    // items and returns when all are done. `thread` is 0 on the calling thread and
    // 1..WorkerCount() on the workers, so a body can keep scratch memory per thread. A job
    // of a single chunk, and a job started from inside another, runs on the calling thread
    // alone. If items throw, the first exception is rethrown here after the job ends.
    void Run(int count, int grain, const std::function<void(int, int, int)>& body);

private:
    void WorkerLoop(int thread);
    // Takes chunks of the current job until none is left; returns how many it finished.
    int TakeChunks(int thread);

    std::vector<std::thread> _threads;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _finished;
    bool _stopping = false;
    bool _running = false;
    int _active = 1;
    // The current job; workers read it only between taking it up and reporting back.
    std::atomic<std::uint64_t> _generation{0};
    const std::function<void(int, int, int)>* _body = nullptr;
    int _count = 0;
    int _grain = 1;
    int _chunks = 0;
    std::atomic<int> _nextChunk{0};
    int _chunksDone = 0;
    int _busyWorkers = 0;
    std::exception_ptr _error;
};

}  // namespace engine
