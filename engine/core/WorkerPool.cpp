#include "engine/core/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

// The crowd's step hands the pool a job every few microseconds, and at a high frame rate the
// next frame's step comes within a millisecond; a worker that watches this long for the
// next job catches them without a wake-up, which costs tens of microseconds each on the
// thread that wakes it. At 60 frames a second the workers sleep between frames and are
// woken once a frame.
constexpr auto WorkerSpin = std::chrono::microseconds(500);
// The caller waits only for the last chunks of a job that other threads are finishing.
constexpr auto CallerSpin = std::chrono::microseconds(100);
// How long a spin keeps its core before it starts yielding it.
constexpr auto BusySpin = std::chrono::microseconds(20);
// The clock is read once per this many pauses while spinning.
constexpr int PausesPerClockRead = 64;

// The pool and index of the worker running on this thread, so a job started from inside
// another knows which thread's scratch it may use.
thread_local const WorkerPool* currentPool = nullptr;
thread_local int currentThread = 0;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until `done` holds or `spin` has passed; returns whether it holds. Past the first
// few microseconds it offers its core to any other thread at every clock read: on a machine
// with more threads than cores, the thread it waits for may be one that waits for a core.
template <class Done>
bool SpinFor(std::chrono::microseconds spin, Done&& done) {
    const auto start = std::chrono::steady_clock::now();
    const auto busyUntil = start + BusySpin;
    const auto until = start + spin;
    for (int i = 1;; ++i) {
        if (done())
            return true;
        if (i % PausesPerClockRead == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                return false;
            if (now >= busyUntil)
                std::this_thread::yield();
        }
        Relax();
    }
}

constexpr std::uint64_t OpenBit = 1;

}  // namespace

WorkerPool::WorkerPool(int workers, ThreadStarter starter) {
    if (workers <= 0)
        return;
    try {
        // Reserved first, so keeping a started thread can never fail and leave it joinable.
        _threads.reserve(static_cast<std::size_t>(workers));
    } catch (...) {
        return;
    }
    for (int i = 0; i < workers; ++i) {
        const int thread = i + 1;
        std::function<void()> work = [this, thread] { WorkerLoop(thread); };
        std::thread started;
        try {
            started = starter ? starter(std::move(work)) : std::thread(std::move(work));
        } catch (...) {
            // Out of threads (or memory): the pool makes do with those it has.
            break;
        }
        if (!started.joinable())
            break;
        _threads.push_back(std::move(started));
    }
    _active.store(ThreadCount());
}

void WorkerPool::SetActiveThreads(int threads) {
    // Not while a job runs: its workers have taken it up already.
    if (!_running.load())
        _active.store(std::clamp(threads, 1, ThreadCount()));
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread& t : _threads)
        t.join();
}

int WorkerPool::DefaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, 8);
}

void WorkerPool::WakeUp() {
    if (_sleepers.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _wakeRequests.fetch_add(1);
    }
    // One worker is woken from here; it wakes the others (see AwaitJob), so the caller pays
    // for one wake-up, not for all of them.
    _wake.notify_one();
}

void WorkerPool::Run(int count, int grain, const std::function<void(int, int, int)>& body) {
    if (count <= 0)
        return;
    grain = std::max(grain, 1);
    const int chunks = (count + grain - 1) / grain;
    // The caller's thread runs a job alone when nobody could help, and so does a job
    // started from inside a job: its threads are busy with the outer one.
    const bool alone = _threads.empty() || chunks == 1 || _active.load() <= 1 ||
                       currentPool == this || _running.exchange(true);
    if (alone) {
        const int thread = currentPool == this ? currentThread : 0;
        std::exception_ptr error;
        for (int c = 0; c < chunks; ++c) {
            const int begin = c * grain;
            try {
                body(begin, std::min(count, begin + grain), thread);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
        return;
    }

    // No worker is inside a job now (the last Run waited for them), so the fields are ours
    // until the job word opens them.
    _body = &body;
    _count = count;
    _grain = grain;
    _chunks = chunks;
    _nextChunk.store(0, std::memory_order_relaxed);
    const std::uint64_t job = ((_job.load() >> 1) + 1) << 1;
    _job.store(job | OpenBit);
    if (_sleepers.load() > 0) {
        // Taken and let go, so a worker that is about to sleep either sees the job or is
        // already waiting when the notification comes.
        { std::lock_guard<std::mutex> lock(_mutex); }
        _wake.notify_one();
    }
    TakeChunks(0);
    // Every chunk is taken: workers that come late find the job closed. Those still busy
    // with a chunk are waited for.
    _job.store(job);
    WaitForWorkers();
    _body = nullptr;
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        error = std::exchange(_error, nullptr);
    }
    _running.store(false);
    if (error)
        std::rethrow_exception(error);
}

void WorkerPool::WaitForWorkers() {
    if (SpinFor(CallerSpin, [this] { return _busyWorkers.load() == 0; }))
        return;
    std::unique_lock<std::mutex> lock(_mutex);
    _callerWaiting.store(true);
    _finished.wait(lock, [this] { return _busyWorkers.load() == 0; });
    _callerWaiting.store(false);
}

void WorkerPool::TakeChunks(int thread) {
    for (;;) {
        const int c = _nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (c >= _chunks)
            break;
        const int begin = c * _grain;
        try {
            (*_body)(begin, std::min(_count, begin + _grain), thread);
        } catch (...) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (!_error)
                _error = std::current_exception();
        }
    }
}

std::uint64_t WorkerPool::AwaitJob(std::uint64_t seen, int thread) {
    for (;;) {
        std::uint64_t job = seen;
        // Threads left out of the active ones go to sleep at once, leaving their cores.
        if (thread < _active.load() && SpinFor(WorkerSpin, [&] {
                job = _job.load(std::memory_order_acquire);
                return job != seen;
            }))
            return job;

        std::unique_lock<std::mutex> lock(_mutex);
        if (_stopping)
            return 0;
        _sleepers.fetch_add(1);
        const std::uint64_t wakeRequests = _wakeRequests.load();
        _wake.wait(lock, [&] {
            return _stopping || _job.load() != seen || _wakeRequests.load() != wakeRequests;
        });
        _sleepers.fetch_sub(1);
        if (_stopping)
            return 0;
        lock.unlock();
        // Woken for a job or ahead of one: so are the others that sleep.
        if (_sleepers.load() > 0)
            _wake.notify_all();
        job = _job.load();
        if (job != seen)
            return job;
        // Woken ahead of a job: watch for it again.
    }
}

void WorkerPool::WorkerLoop(int thread) {
    currentPool = this;
    currentThread = thread;
    std::uint64_t seen = _job.load();
    for (;;) {
        const std::uint64_t job = AwaitJob(seen, thread);
        if (job == 0)
            return;
        seen = job;
        // A closed job, or one while this worker is not among the active threads, is none
        // of its business.
        if ((job & OpenBit) == 0 || thread >= _active.load())
            continue;
        _busyWorkers.fetch_add(1);
        // Counted as busy before looking again, so the caller either waits for this worker
        // or has closed the job and this worker sees it.
        if (_job.load() == job)
            TakeChunks(thread);
        _busyWorkers.fetch_sub(1);
        if (_callerWaiting.load()) {
            std::lock_guard<std::mutex> lock(_mutex);
            _finished.notify_one();
        }
    }
}

}  // namespace engine
