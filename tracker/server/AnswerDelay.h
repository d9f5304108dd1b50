#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tracker {

// Holds answers back for tests of slow servers without holding a worker: each waiting answer
// is a deadline and an action that releases it, run by one timer thread. Stop releases every
// one at once.
class AnswerDelay {
public:
    AnswerDelay() = default;
    ~AnswerDelay();
    AnswerDelay(const AnswerDelay&) = delete;
    AnswerDelay& operator=(const AnswerDelay&) = delete;

    // Runs `release` after `delay`, or at once when stopped. False when already stopped (the
    // caller then answers at once itself).
    bool After(std::chrono::milliseconds delay, std::function<void()> release);
    void Stop();

private:
    void Loop();

    std::mutex _mutex;
    std::condition_variable _changed;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> _waiting;
    bool _stopped = false;
    std::thread _thread;
};

}  // namespace tracker
