#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"
#include "tracker/storage/SqlConnection.h"

namespace tracker {

// A fixed number of connections, each lent to one caller at a time. A connection that broke
// (the server restarted or stopped answering) is replaced by a new one when its slot is next
// taken. While the database cannot be reached, connecting is tried again only after a pause
// that doubles from MinPause to MaxPause, and callers in between fail at once: an outage then
// costs the server a few connection attempts a second rather than one per request.
class ConnectionPool {
public:
    using Connect = std::function<std::unique_ptr<SqlConnection>(std::string* error)>;
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds MinPause{100};
    static constexpr std::chrono::milliseconds MaxPause{1000};

    // One slot per connection already opened.
    ConnectionPool(Connect connect, std::vector<std::unique_ptr<SqlConnection>> opened);

    // A usable connection, waiting for a free slot; null with a reason when none could be
    // had. `fresh` tells whether it was opened just now rather than taken from the pool;
    // `renew` asks for a new one whatever the pool holds (the others may be as stale as the
    // one that just failed).
    [[nodiscard]] std::unique_ptr<SqlConnection> Acquire(bool* fresh, std::string* error,
                                                         bool renew = false);
    // Hands a connection back; a null or broken one gives back its slot only.
    void Release(std::unique_ptr<SqlConnection> connection);

    // Its slots, and those lent out now.
    int Size() const { return _size; }
    int InUse() const;

private:
    // Called with the mutex held: no connection is tried before the next pause has passed.
    void Unreachable(const std::string& reason) REQUIRES(_mutex);

    Connect _connect;
    const int _size;
    mutable platform::Mutex _mutex;
    std::condition_variable_any _returned;
    // Idle slots; a null entry is a slot whose connection broke or could not be made.
    std::vector<std::unique_ptr<SqlConnection>> _idle GUARDED_BY(_mutex);
    std::chrono::milliseconds _pause GUARDED_BY(_mutex){0};
    Clock::time_point _nextAttempt GUARDED_BY(_mutex){};
    std::string _lastError GUARDED_BY(_mutex);
};

}  // namespace tracker
