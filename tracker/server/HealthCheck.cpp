#include "tracker/server/HealthCheck.h"

#include "tracker/storage/TrackerStore.h"

namespace tracker {

HealthCheck::HealthCheck(TrackerStore& store, std::chrono::milliseconds bound)
    : _store(store), _bound(bound), _thread([this] { Probe(); }) {}

HealthCheck::~HealthCheck() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    // A query still out ends with the database's own time-outs.
    _thread.join();
}

void HealthCheck::Probe() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _stopping || _asked != _answered; });
        if (_stopping)
            return;
        const std::uint64_t asked = _asked;
        lock.unlock();
        std::string error;
        const bool ok = _store.Query("SELECT 1", {}, &error).has_value();
        lock.lock();
        _answered = asked;
        _lastOk = ok;
        _lastError = ok ? std::string() : error;
        _changed.notify_all();
    }
}

bool HealthCheck::Healthy(std::string* reason) {
    std::unique_lock lock(_mutex);
    if (_asked == _answered) {
        ++_asked;
        _askedAt = std::chrono::steady_clock::now();
        _changed.notify_all();
    }
    const std::uint64_t waitingFor = _asked;
    const bool answered =
        _changed.wait_until(lock, _askedAt + _bound, [&] { return _answered >= waitingFor; });
    if (!answered) {
        if (reason != nullptr)
            *reason =
                "the database did not answer within " + std::to_string(_bound.count()) + " ms";
        return false;
    }
    if (!_lastOk && reason != nullptr)
        *reason = "the database failed: " + _lastError;
    return _lastOk;
}

}  // namespace tracker
