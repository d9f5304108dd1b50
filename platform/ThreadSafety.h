#pragma once

// Clang's thread-safety annotations, so that the locking rules a member's comment states are
// checked by the compiler: clang builds turn -Wthread-safety into errors. Other compilers
// see nothing. Use them with platform::Mutex and platform::MutexLock, which carry the
// capability (the standard library's mutex is not annotated).
//
//     platform::Mutex _mutex;
//     std::vector<Item> _queue GUARDED_BY(_mutex);
//     void Drain() REQUIRES(_mutex);
#if defined(__clang__)
#define SLIMEFARM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SLIMEFARM_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) SLIMEFARM_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY SLIMEFARM_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SLIMEFARM_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) SLIMEFARM_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) SLIMEFARM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) SLIMEFARM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SLIMEFARM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) SLIMEFARM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) SLIMEFARM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) SLIMEFARM_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS SLIMEFARM_THREAD_ANNOTATION(no_thread_safety_analysis)
