#include "tracker/server/HandlerPool.h"

#include "platform/MutexLock.h"

namespace tracker {

HandlerPool::HandlerPool(int threads) {
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this] { Loop(); });
}

void HandlerPool::Post(std::function<void()> work) {
    {
        platform::MutexLock lock(_mutex);
        _jobs.push_back(std::move(work));
    }
    _posted.notify_one();
}

void HandlerPool::Stop() {
    {
        platform::MutexLock lock(_mutex);
        _stopping = true;
    }
    _posted.notify_all();
    for (auto& thread : _threads) {
        if (thread.joinable())
            thread.join();
    }
}

void HandlerPool::Loop() {
    platform::MutexLock lock(_mutex);
    for (;;) {
        while (!(_stopping || !_jobs.empty()))
            _posted.wait(lock);
        if (_jobs.empty())
            return;
        auto work = std::move(_jobs.front());
        _jobs.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace tracker
