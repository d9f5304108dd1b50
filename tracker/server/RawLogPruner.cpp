#include "tracker/server/RawLogPruner.h"

#include "platform/RepeatLimiter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

RawLogPruner::RawLogPruner(TrackerStore& store, int retentionDays, std::chrono::milliseconds period)
    : _store(store),
      _retentionMs(std::int64_t{retentionDays} * 24 * 3600 * 1000),
      _period(period),
      _thread([this] { Loop(); }) {}

RawLogPruner::~RawLogPruner() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

void RawLogPruner::Loop() {
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        lock.unlock();
        PruneOnce();
        lock.lock();
        _changed.wait_for(lock, _period, [this] { return _stopping; });
    }
}

void RawLogPruner::PruneOnce() {
    const std::int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    for (;;) {
        std::string error;
        const auto removed = _store.PruneRequests(nowMs - _retentionMs, BatchRows, &error);
        if (!removed) {
            platform::RepeatLimiter::Shared().Error("raw log pruning", error);
            return;
        }
        _removed.fetch_add(*removed);
        if (*removed < BatchRows)
            return;
        std::unique_lock lock(_mutex);
        if (_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return _stopping; }))
            return;
    }
}

}  // namespace tracker
