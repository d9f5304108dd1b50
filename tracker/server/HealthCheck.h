#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace tracker {

class TrackerStore;

// Whether the database answers: a trivial query must come back within a bound. The query
// runs on a thread of its own, so a stalled database holds that thread, never the caller:
// the answer is "unhealthy" once the bound has passed. While one query is out, callers wait
// for it rather than start more, so a stall costs one connection however often it is asked.
class HealthCheck {
public:
    explicit HealthCheck(TrackerStore& store,
                         std::chrono::milliseconds bound = std::chrono::seconds(1));
    ~HealthCheck();
    HealthCheck(const HealthCheck&) = delete;
    HealthCheck& operator=(const HealthCheck&) = delete;

    // True when the database answered within the bound; else false and why.
    [[nodiscard]] bool Healthy(std::string* reason);

private:
    void Probe();

    TrackerStore& _store;
    const std::chrono::milliseconds _bound;
    std::mutex _mutex;
    std::condition_variable _changed;
    // Asked and answered probes; a probe is out while they differ.
    std::uint64_t _asked = 0;
    std::uint64_t _answered = 0;
    bool _lastOk = false;
    std::string _lastError;
    std::chrono::steady_clock::time_point _askedAt;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tracker
