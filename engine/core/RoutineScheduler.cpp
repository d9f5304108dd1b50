#include "engine/core/RoutineScheduler.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/GameObject.h"

namespace engine {

bool RoutineHandle::IsRunning() const {
    auto task = _task.lock();
    return task != nullptr && !task->stopped && !task->finished;
}

RoutineHandle RoutineScheduler::Start(Component& host, Routine routine) {
    // A host that is going away hosts nothing more: its routines are already freed.
    if (host.IsDestroyed())
        return {};
    auto task = std::make_shared<RoutineTask>();
    task->routine = std::move(routine);
    task->host = &host;
    task->hostLife = host.Life();
    if (task->routine.State())
        task->routine.State()->scheduled = true;
    _tasks.push_back(task);
    Step(task);
    return RoutineHandle(task);
}

void RoutineScheduler::Stop(const RoutineHandle& handle) {
    if (auto task = handle.Task().lock(); task && !task->stopped && !task->finished) {
        task->stopped = true;
        if (task->routine.State())
            task->routine.State()->scheduled = false;
        ++_ended;
    }
}

void RoutineScheduler::StopAll(const Component& host) {
    for (auto& task : _tasks) {
        if (task->host == &host && !task->stopped && !task->finished) {
            task->stopped = true;
            if (task->routine.State())
                task->routine.State()->scheduled = false;
            ++_ended;
        }
    }
}

void RoutineScheduler::Drop(RoutineTask& task) {
    if (!task.stopped && !task.finished) {
        task.stopped = true;
        ++_ended;
    }
    if (task.routine.State() && task.routine.State()->Running())
        return;
    if (task.routine.State())
        task.routine.State()->scheduled = false;
    // Moved out first: the frame's locals run their destructors as it goes, and they may
    // start or stop routines, which must find this task in a consistent state.
    Routine routine = std::move(task.routine);
    Wait wait = std::move(task.wait);
    task.routine = Routine();
    task.wait = Wait{};
}

void RoutineScheduler::Release(const Component& host) {
    // By index, and holding each task: a frame's destructors may start routines.
    for (std::size_t i = 0; i < _tasks.size(); ++i) {
        std::shared_ptr<RoutineTask> task = _tasks[i];
        if (task->host == &host)
            Drop(*task);
    }
}

void RoutineScheduler::ReleaseAll() {
    // A frame's destructors may start routines; those go in the next round.
    while (!_tasks.empty()) {
        std::vector<std::shared_ptr<RoutineTask>> tasks;
        tasks.swap(_tasks);
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
            Drop(**it);
    }
    _ended = 0;
}

std::size_t RoutineScheduler::Count() const {
    return static_cast<std::size_t>(std::count_if(
        _tasks.begin(), _tasks.end(), [](const auto& t) { return !t->stopped && !t->finished; }));
}

bool RoutineScheduler::Ready(RoutineTask& task) const {
    if (task.stopped || task.finished)
        return false;
    if (task.hostLife.expired())
        return false;
    const std::int64_t frame = _time.FrameCount();
    switch (task.wait.kind) {
        case Wait::Kind::Frame:
            return frame > task.waitFrame;
        case Wait::Kind::GameSeconds:
            return frame > task.waitFrame && _time.GameTime() >= task.deadline;
        case Wait::Kind::RealSeconds:
            return frame > task.waitFrame && _time.RealTime() >= task.deadline;
        case Wait::Kind::Routine:
            return task.wait.routine == nullptr || task.wait.routine->Done();
        case Wait::Kind::Until:
            return frame > task.waitFrame && (!task.wait.condition || task.wait.condition());
        case Wait::Kind::Operation:
            // An operation done before the wait began is no event to resume on; the routine
            // goes on in the next frame, as after any other wait.
            return (!task.doneAtWait || frame > task.waitFrame) &&
                   (!task.wait.condition || task.wait.condition());
    }
    return false;
}

void RoutineScheduler::Step(const std::shared_ptr<RoutineTask>& task) {
    bool more = false;
    try {
        more = task->routine.MoveNext();
    } catch (const std::exception& e) {
        Diagnostics::Error("A routine of " + task->host->TypeName() + " failed: " + e.what());
    } catch (...) {
        Diagnostics::Error("A routine of " + task->host->TypeName() + " failed.");
    }
    if (task->stopped)
        return;
    if (!more) {
        Finish(task);
        return;
    }
    task->wait = task->routine.Current();
    task->waitFrame = _time.FrameCount();
    if (task->wait.kind == Wait::Kind::GameSeconds)
        task->deadline = _time.GameTime() + task->wait.seconds;
    if (task->wait.kind == Wait::Kind::RealSeconds)
        task->deadline = _time.RealTime() + task->wait.seconds;
    if (task->wait.kind == Wait::Kind::Operation)
        task->doneAtWait = !task->wait.condition || task->wait.condition();
    if (task->wait.kind == Wait::Kind::Routine && task->wait.routine &&
        !task->wait.routine->Done() && !task->wait.routine->scheduled) {
        // An awaited routine that nothing drives yet runs nested in this one, starting now.
        auto child = std::make_shared<RoutineTask>();
        child->routine = Routine(task->wait.routine);
        child->host = task->host;
        child->hostLife = task->hostLife;
        child->waiter = task;
        child->nested = true;
        task->wait.routine->scheduled = true;
        _tasks.push_back(child);
        Step(child);
    }
}

void RoutineScheduler::Finish(const std::shared_ptr<RoutineTask>& task) {
    task->finished = true;
    ++_ended;
    if (task->routine.State())
        task->routine.State()->scheduled = false;
    // The routine that waited for this one goes on in the same frame.
    if (auto waiter = task->waiter.lock(); waiter && !waiter->stopped && !waiter->finished &&
                                           waiter->wait.kind == Wait::Kind::Routine &&
                                           waiter->wait.routine == task->routine.State()) {
        if (!waiter->hostLife.expired())
            Step(waiter);
    }
}

void RoutineScheduler::Tick() {
    const std::size_t count = _tasks.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Copy: a step may start routines and so grow the list.
        std::shared_ptr<RoutineTask> task = _tasks[i];
        if (task->nested && !task->stopped && !task->finished) {
            auto waiter = task->waiter.lock();
            if (!waiter || waiter->stopped || waiter->finished) {
                task->stopped = true;
                ++_ended;
                continue;
            }
        }
        if (!task->stopped && !task->finished && task->hostLife.expired()) {
            task->stopped = true;
            ++_ended;
            continue;
        }
        if (Ready(*task))
            Step(task);
    }
    Compact();
}

void RoutineScheduler::Compact() {
    if (_ended == 0)
        return;
    std::erase_if(_tasks, [](const auto& t) { return t->stopped || t->finished; });
    _ended = 0;
}

}  // namespace engine
