#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace tracker {

// A few threads for the slow password checks, apart from the HTTP workers: a sign-in costs
// one deliberately slow hash, and a flood of them must not take the workers that answer the
// game's reports. Bounded: when every thread is busy and the queue full, Submit refuses at
// once rather than let the queue grow.
class PasswordPool {
public:
    PasswordPool(int threads, std::size_t queueLimit);
    ~PasswordPool();
    PasswordPool(const PasswordPool&) = delete;
    PasswordPool& operator=(const PasswordPool&) = delete;

    // Runs `job` on one of the threads; false when the pool is full or stopped.
    bool Submit(std::function<void()> job);
    // Runs what is queued, then ends the threads; later Submits are refused.
    void Stop();

private:
    void Loop();

    const std::size_t _queueLimit;
    platform::Mutex _mutex;
    std::condition_variable_any _changed;
    std::deque<std::function<void()>> _queue GUARDED_BY(_mutex);
    bool _stopped GUARDED_BY(_mutex) = false;
    std::vector<std::thread> _threads;
};

}  // namespace tracker
