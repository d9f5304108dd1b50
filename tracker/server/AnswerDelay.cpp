/*
 * Runs queued actions on one timer thread as their deadlines pass. After starts the thread on
 * first use and adds to a map sorted by deadline; Loop sleeps until the earliest one or a change;
 * Stop makes Loop run the rest at once, then joins it.
 */
#include "tracker/server/AnswerDelay.h"

namespace tracker {

AnswerDelay::~AnswerDelay() {
    Stop();
}

bool AnswerDelay::After(std::chrono::milliseconds delay, std::function<void()> release) {
    std::lock_guard lock(_mutex);
    if (_stopped)
        return false;
    if (!_thread.joinable())
        _thread = std::thread([this] { Loop(); });
    _waiting.emplace(std::chrono::steady_clock::now() + delay, std::move(release));
    _changed.notify_all();
    return true;
}

void AnswerDelay::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopped = true;
    }
    _changed.notify_all();
    // An action may itself call Stop; the timer thread cannot join itself.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _thread.join();
}

void AnswerDelay::Loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        if (_waiting.empty()) {
            if (_stopped)
                return;
            _changed.wait(lock);
            continue;
        }
        const auto next = _waiting.begin();
        if (!_stopped && std::chrono::steady_clock::now() < next->first) {
            _changed.wait_until(lock, next->first);
            continue;
        }
        auto release = std::move(next->second);
        _waiting.erase(next);
        // Unlocked while the action runs, so it can call After without deadlock.
        lock.unlock();
        release();
        lock.lock();
    }
}

}  // namespace tracker
