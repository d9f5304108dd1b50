#pragma once

#include <memory>

namespace engine {

struct RoutineTask;

// Refers to a routine that a component hosts; it can be asked whether the routine still
// runs and used to stop it. An empty handle refers to nothing.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<RoutineTask> task) : _task(std::move(task)) {}

    bool IsRunning() const;
    bool Empty() const { return _task.expired(); }
    const std::weak_ptr<RoutineTask>& Task() const { return _task; }

private:
    std::weak_ptr<RoutineTask> _task;
};

}  // namespace engine
