#pragma once

#include <mutex>

#include "platform/ThreadSafety.h"

namespace platform {

// A std::mutex that clang's thread-safety analysis knows as a capability, so members marked
// GUARDED_BY it are checked at every use. It is BasicLockable (lock, unlock, try_lock), so
// std::condition_variable_any waits on a MutexLock of it.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { _mutex.lock(); }
    void unlock() RELEASE() { _mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return _mutex.try_lock(); }

private:
    std::mutex _mutex;
};

}  // namespace platform
