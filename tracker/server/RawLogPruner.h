#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tracker {

class TrackerStore;

// Keeps the raw log to its retention: a thread of its own, off the request path, removes
// the requests older than the retention at start and then once per period, in small
// transactions with pauses between them so that the requests being served are not held up.
class RawLogPruner {
public:
    static constexpr std::int64_t BatchRows = 5000;

    RawLogPruner(TrackerStore& store, int retentionDays,
                 std::chrono::milliseconds period = std::chrono::hours(1));
    ~RawLogPruner();
    RawLogPruner(const RawLogPruner&) = delete;
    RawLogPruner& operator=(const RawLogPruner&) = delete;

    // Requests removed since the start.
    std::int64_t Removed() const { return _removed.load(); }

private:
    void Loop();
    void PruneOnce();

    TrackerStore& _store;
    const std::int64_t _retentionMs;
    const std::chrono::milliseconds _period;
    std::atomic<std::int64_t> _removed{0};
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tracker
