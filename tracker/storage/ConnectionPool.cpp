#include "tracker/storage/ConnectionPool.h"

#include <algorithm>

#include "platform/MutexLock.h"

namespace tracker {

ConnectionPool::ConnectionPool(Connect connect, std::vector<std::unique_ptr<SqlConnection>> opened)
    : _connect(std::move(connect)),
      _size(static_cast<int>(opened.size())),
      _idle(std::move(opened)) {}

int ConnectionPool::InUse() const {
    platform::MutexLock lock(_mutex);
    return _size - static_cast<int>(_idle.size());
}

std::unique_ptr<SqlConnection> ConnectionPool::Acquire(bool* fresh, std::string* error,
                                                       bool renew) {
    if (fresh != nullptr)
        *fresh = false;
    platform::MutexLock lock(_mutex);
    while (_idle.empty())
        _returned.wait(lock);
    // A live connection is lent before an empty slot is filled, and an empty slot is filled
    // before a live connection is replaced.
    const auto wanted = [renew](const auto& c) { return (c != nullptr) != renew; };
    auto slot = std::find_if(_idle.rbegin(), _idle.rend(), wanted);
    if (slot == _idle.rend())
        slot = _idle.rbegin();
    auto connection = std::move(*slot);
    _idle.erase(std::next(slot).base());
    if (connection && connection->Healthy() && !renew)
        return connection;
    connection.reset();
    if (Clock::now() < _nextAttempt) {
        if (error != nullptr)
            *error = "the database is unreachable: " + _lastError;
        lock.unlock();
        Release(nullptr);
        return nullptr;
    }
    lock.unlock();
    std::string reason;
    auto made = _connect(&reason);
    lock.lock();
    if (!made) {
        Unreachable(reason);
        if (error != nullptr)
            *error = std::move(reason);
        lock.unlock();
        Release(nullptr);
        return nullptr;
    }
    _pause = std::chrono::milliseconds(0);
    _nextAttempt = {};
    if (fresh != nullptr)
        *fresh = true;
    return made;
}

void ConnectionPool::Release(std::unique_ptr<SqlConnection> connection) {
    {
        platform::MutexLock lock(_mutex);
        // A server that stalled one connection would stall a new one too, at the cost of a
        // connect timeout for each request behind it; the pause lets those fail at once.
        if (connection && connection->Stalled())
            Unreachable("the database stopped answering");
        if (connection && !connection->Healthy())
            connection.reset();
        _idle.push_back(std::move(connection));
    }
    _returned.notify_one();
}

void ConnectionPool::Unreachable(const std::string& reason) {
    _pause = std::clamp(_pause * 2, MinPause, MaxPause);
    _nextAttempt = Clock::now() + _pause;
    _lastError = reason;
}

}  // namespace tracker
