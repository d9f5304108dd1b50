#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/RoutineHandle.h"
#include "engine/core/Time.h"

namespace engine {

class Component;

// One routine that a component hosts, with the wait it is in.
struct RoutineTask {
    Routine routine;
    Component* host = nullptr;
    std::weak_ptr<LifeToken> hostLife;
    Wait wait;
    std::int64_t waitFrame = 0;
    double deadline = 0.0;
    bool stopped = false;
    bool finished = false;
    // Whether the operation waited for was already done when the wait began.
    bool doneAtWait = false;
    // Set for a routine that another hosted routine awaits: it runs nested in that one,
    // and ends with it.
    std::weak_ptr<RoutineTask> waiter;
    bool nested = false;
};

// Resumes the routines of all components once a frame. A wait is over at the earliest in
// the frame after it began, so a routine that waits one frame, started in frame N, resumes
// in frame N+1. Two waits end on an event instead: another routine's end, and the
// completion of an operation that was still running when the wait began; those resume at
// the next Tick, also one made between frames.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const Time& time) : _time(time) {}

    // Runs the routine's first step at once and keeps it for later steps.
    RoutineHandle Start(Component& host, Routine routine);
    void Stop(const RoutineHandle& handle);
    // Stops the host's routines; their frames go at the next compaction.
    void StopAll(const Component& host);
    // Stops the host's routines and frees their frames now, while the host still exists:
    // a routine's locals may touch it as they go (a guard that clears a busy flag).
    void Release(const Component& host);
    // Frees every routine's frame now (the engine shutting down).
    void ReleaseAll();
    // Resumes every routine whose wait is over.
    void Tick();
    // Routines that are hosted and not yet ended.
    std::size_t Count() const;

private:
    void Step(const std::shared_ptr<RoutineTask>& task);
    void Finish(const std::shared_ptr<RoutineTask>& task);
    bool Ready(RoutineTask& task) const;
    void Compact();
    // Stops one routine and frees what it holds, unless one of its steps is running.
    void Drop(RoutineTask& task);

    const Time& _time;
    std::vector<std::shared_ptr<RoutineTask>> _tasks;
    std::size_t _ended = 0;
};

}  // namespace engine
