#include "tracker/storage/GroupCommitter.h"

#include "platform/MutexLock.h"

namespace tracker {

struct GroupCommitter::Job {
    const Work* work;
    bool finished = false;
    bool ok = false;
    std::string error;
};

GroupCommitter::GroupCommitter(std::unique_ptr<SqlConnection> connection)
    : _connection(std::move(connection)), _thread([this] { Loop(); }) {}

GroupCommitter::~GroupCommitter() {
    {
        platform::MutexLock lock(_mutex);
        _stopping = true;
    }
    _queued.notify_all();
    _thread.join();
}

std::uint64_t GroupCommitter::Commits() const {
    platform::MutexLock lock(_mutex);
    return _commits;
}

bool GroupCommitter::Run(const Work& work, std::string* error) {
    Job job{&work};
    platform::MutexLock lock(_mutex);
    if (_stopping) {
        if (error != nullptr)
            *error = "the database is closing";
        return false;
    }
    _queue.push_back(&job);
    _queued.notify_one();
    while (!job.finished)
        _done.wait(lock);
    if (!job.ok && error != nullptr)
        *error = std::move(job.error);
    return job.ok;
}

void GroupCommitter::Loop() {
    platform::MutexLock lock(_mutex);
    for (;;) {
        while (!(_stopping || !_queue.empty()))
            _queued.wait(lock);
        if (_queue.empty())
            return;
        // Whatever queued while the last group was being synced forms the next group.
        const std::size_t count = std::min(_queue.size(), MaxGroup);
        std::vector<Job*> group(_queue.begin(), _queue.begin() + static_cast<long>(count));
        _queue.erase(_queue.begin(), _queue.begin() + static_cast<long>(count));
        lock.unlock();
        RunGroup(group);
        lock.lock();
        for (Job* job : group)
            job->finished = true;
        _done.notify_all();
    }
}

void GroupCommitter::RunGroup(const std::vector<Job*>& group) {
    SqlConnection& db = *_connection;
    const auto failAll = [&](const std::string& reason) {
        for (Job* job : group) {
            if (job->ok || job->error.empty())
                job->error = reason;
            job->ok = false;
        }
    };
    std::string error;
    if (!db.BeginWrite(&error)) {
        failAll(error);
        return;
    }
    // A group of one needs no savepoint: its own failure rolls back the whole transaction.
    const bool alone = group.size() == 1;
    bool anyKept = false;
    for (Job* job : group) {
        if (!alone && !db.RunScript("SAVEPOINT write", &error)) {
            db.Rollback();
            failAll(error);
            return;
        }
        job->ok = (*job->work)(db, &job->error);
        if (job->ok) {
            anyKept = true;
            if (!alone && !db.RunScript("RELEASE write", &error)) {
                db.Rollback();
                failAll(error);
                return;
            }
            continue;
        }
        if (alone)
            break;
        // Some faults (a full disk, a failed write) end the whole transaction; then its
        // savepoint is gone too, and nothing of the group can be kept.
        if (!db.RunScript("ROLLBACK TO write; RELEASE write", &error)) {
            db.Rollback();
            failAll("the transaction was lost after a failed write: " + job->error);
            return;
        }
    }
    if (!anyKept) {
        db.Rollback();
        return;
    }
    if (!db.Commit(&error)) {
        db.Rollback();
        failAll(error);
        return;
    }
    platform::MutexLock lock(_mutex);
    ++_commits;
}

}  // namespace tracker
