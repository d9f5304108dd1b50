#pragma once

#include <functional>
#include <memory>

namespace engine {

class RoutineState;

// What a routine waits for before its next step. A routine names one of these after each
// step; the scheduler resumes it, at the earliest in the next frame, once the wait is over.
struct Wait {
    enum class Kind {
        Frame,        // the next frame
        GameSeconds,  // seconds of game time (stands still while the time scale is 0)
        RealSeconds,  // seconds of real time
        Routine,      // another routine has ended
        Until,        // a condition holds
        Operation,    // an asynchronous operation (an HTTP request, ...) is done
    };

    Kind kind = Kind::Frame;
    double seconds = 0.0;
    std::shared_ptr<RoutineState> routine;
    std::function<bool()> condition;
};

// The waits, as routines write them: `co_await engine::NextFrame();`.
inline Wait NextFrame() {
    return Wait{};
}
inline Wait WaitForSeconds(double seconds) {
    return Wait{Wait::Kind::GameSeconds, seconds, {}, {}};
}
inline Wait WaitForSecondsRealtime(double seconds) {
    return Wait{Wait::Kind::RealSeconds, seconds, {}, {}};
}
inline Wait WaitUntil(std::function<bool()> condition) {
    return Wait{Wait::Kind::Until, 0.0, {}, std::move(condition)};
}
// Waits for an asynchronous operation that tells whether it is done (an HTTP request
// handle, for instance). The operation is kept alive until the wait is over. Unlike the
// other waits, its completion resumes the routine at once, whenever the scheduler next runs,
// also between frames: the closing sequence ticks the routines while no frame advances, and
// an answer that arrives then must still be handled.
template <class Operation>
Wait WaitFor(std::shared_ptr<Operation> operation) {
    return Wait{Wait::Kind::Operation, 0.0, {}, [operation = std::move(operation)] {
                    return operation == nullptr || operation->IsDone();
                }};
}

}  // namespace engine
