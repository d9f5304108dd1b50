#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace tracker {

// Threads that run requests' work while their connections are suspended, so that a request
// waiting for its commit holds no worker of the server. The requests a store commits in
// groups then wait together and share one sync, as many as there are threads here, rather
// than as few as there are workers.
class HandlerPool {
public:
    explicit HandlerPool(int threads);
    // Runs what was posted, then ends the threads.
    ~HandlerPool() { Stop(); }
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    void Post(std::function<void()> work);
    // Runs every job already posted to its end and joins the threads; callable once or more.
    void Stop();

private:
    void Loop();

    platform::Mutex _mutex;
    std::condition_variable_any _posted;
    std::deque<std::function<void()>> _jobs GUARDED_BY(_mutex);
    bool _stopping GUARDED_BY(_mutex) = false;
    std::vector<std::thread> _threads;
};

}  // namespace tracker
