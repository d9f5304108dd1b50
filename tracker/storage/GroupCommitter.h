#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "tracker/storage/SqlConnection.h"

namespace tracker {

// One writer for a database whose every commit is synced to disk. Writes that arrive
// together run in one transaction, each inside a savepoint of its own, so one flush of the
// log makes the whole group durable: a lone writer pays one flush per write, and many
// writers share a flush instead of queueing for one each. A write that fails is rolled back
// to its savepoint and leaves the others of its group in place.
class GroupCommitter {
public:
    using Work = std::function<bool(SqlConnection&, std::string* error)>;

    // The most writes of one transaction, so that one group never holds the next for long.
    static constexpr std::size_t MaxGroup = 256;

    explicit GroupCommitter(std::unique_ptr<SqlConnection> connection);
    // Writes already handed in are committed first.
    ~GroupCommitter();
    GroupCommitter(const GroupCommitter&) = delete;
    GroupCommitter& operator=(const GroupCommitter&) = delete;

    // Runs `work` in the next group and returns once the transaction holding it is
    // committed (true), or with the reason when the work or its group's commit failed; then
    // nothing of it is kept.
    [[nodiscard]] bool Run(const Work& work, std::string* error);

    // Transactions committed so far, for tests and figures.
    std::uint64_t Commits() const;

private:
    struct Job;
    void Loop();
    void RunGroup(const std::vector<Job*>& group);

    std::unique_ptr<SqlConnection> _connection;
    mutable platform::Mutex _mutex;
    std::condition_variable_any _queued;
    std::condition_variable_any _done;
    std::vector<Job*> _queue GUARDED_BY(_mutex);
    bool _stopping GUARDED_BY(_mutex) = false;
    std::uint64_t _commits GUARDED_BY(_mutex) = 0;
    std::thread _thread;
};

}  // namespace tracker
