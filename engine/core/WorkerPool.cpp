#include "engine/core/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

// A frame hands the pool several jobs in quick succession; a worker that waits this long
// for the next one before it sleeps catches them without the cost of a wake-up each.
constexpr auto SpinTime = std::chrono::microseconds(20);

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
    _active = ThreadCount();
}

void WorkerPool::SetActiveThreads(int threads) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Not while a job runs: its workers have taken it up already.
    if (!_running)
        _active = std::clamp(threads, 1, ThreadCount());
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

void WorkerPool::Run(int count, int grain, const std::function<void(int, int, int)>& body) {
    if (count <= 0)
        return;
    grain = std::max(grain, 1);
    const int chunks = (count + grain - 1) / grain;
    bool alone = _threads.empty() || chunks == 1 || _active <= 1;
    if (!alone) {
        std::lock_guard<std::mutex> lock(_mutex);
        alone = _running;
        if (!alone) {
            _running = true;
            _body = &body;
            _count = count;
            _grain = grain;
            _chunks = chunks;
            _nextChunk.store(0, std::memory_order_relaxed);
            _chunksDone = 0;
            _error = nullptr;
            _generation.fetch_add(1, std::memory_order_release);
        }
    }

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

    _wake.notify_all();
    const int done = TakeChunks(0);
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _chunksDone += done;
        _finished.wait(lock, [this] { return _chunksDone == _chunks && _busyWorkers == 0; });
        _body = nullptr;
        _running = false;
        error = std::exchange(_error, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
}

int WorkerPool::TakeChunks(int thread) {
    int done = 0;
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
        ++done;
    }
    return done;
}

void WorkerPool::WorkerLoop(int thread) {
    currentPool = this;
    currentThread = thread;
    std::uint64_t seen = 0;
    for (;;) {
        const auto spinUntil = std::chrono::steady_clock::now() + SpinTime;
        while (_generation.load(std::memory_order_acquire) == seen &&
               std::chrono::steady_clock::now() < spinUntil)
            Relax();

        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(
            lock, [&] { return _stopping || _generation.load(std::memory_order_relaxed) != seen; });
        if (_stopping)
            return;
        seen = _generation.load(std::memory_order_relaxed);
        // A job that ended before this worker woke is none of its business, and neither is
        // one while the worker is not among the active threads.
        if (_body == nullptr || thread >= _active)
            continue;
        ++_busyWorkers;
        lock.unlock();
        const int done = TakeChunks(thread);
        lock.lock();
        _chunksDone += done;
        --_busyWorkers;
        if (_chunksDone == _chunks && _busyWorkers == 0)
            _finished.notify_one();
    }
}

}  // namespace engine
