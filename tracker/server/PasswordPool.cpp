#include "tracker/server/PasswordPool.h"

#include <algorithm>

#include "platform/MutexLock.h"

namespace tracker {

PasswordPool::PasswordPool(int threads, std::size_t queueLimit) : _queueLimit(queueLimit) {
    for (int i = 0; i < std::max(1, threads); ++i)
        _threads.emplace_back([this] { Loop(); });
}

PasswordPool::~PasswordPool() {
    Stop();
}

bool PasswordPool::Submit(std::function<void()> job) {
    {
        platform::MutexLock lock(_mutex);
        if (_stopped || _queue.size() >= _queueLimit)
            return false;
        _queue.push_back(std::move(job));
    }
    _changed.notify_one();
    return true;
}

void PasswordPool::Stop() {
    {
        platform::MutexLock lock(_mutex);
        _stopped = true;
    }
    _changed.notify_all();
    for (auto& thread : _threads) {
        if (thread.joinable())
            thread.join();
    }
}

void PasswordPool::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            platform::MutexLock lock(_mutex);
            while (!(_stopped || !_queue.empty()))
                _changed.wait(lock);
            // Queued jobs run even when stopping: each holds a suspended connection that
            // must get its answer before the server can close.
            if (_queue.empty())
                return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        job();
    }
}

}  // namespace tracker
