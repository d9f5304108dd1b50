#pragma once

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace platform {

// Holds a platform::Mutex for its scope, as std::lock_guard does, in a form the thread-safety
// analysis follows. It can be released and taken again inside the scope (lock, unlock), which
// is what std::condition_variable_any::wait does with it.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : _mutex(mutex) { _mutex.lock(); }
    ~MutexLock() RELEASE() {
        if (_held)
            _mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() {
        _mutex.lock();
        _held = true;
    }
    void unlock() RELEASE() {
        _held = false;
        _mutex.unlock();
    }

private:
    Mutex& _mutex;
    bool _held = true;
};

}  // namespace platform
