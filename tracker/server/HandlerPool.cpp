#include "tracker/server/HandlerPool.h"

namespace tracker {

HandlerPool::HandlerPool(int threads) {
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this] { Loop(); });
}

void HandlerPool::Post(std::function<void()> work) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(work));
    }
    _posted.notify_one();
}

void HandlerPool::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _posted.notify_all();
    for (auto& thread : _threads) {
        if (thread.joinable())
            thread.join();
    }
}

void HandlerPool::Loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _posted.wait(lock, [this] { return _stopping || !_jobs.empty(); });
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
