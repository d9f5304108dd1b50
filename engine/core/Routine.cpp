#include "engine/core/Routine.h"

namespace engine {

namespace {
const Wait& FinishedWait() {
    static const Wait wait{};
    return wait;
}
const RoutineOrigin& NoOrigin() {
    static const RoutineOrigin origin{};
    return origin;
}
}  // namespace

RoutineState::~RoutineState() {
    if (_handle)
        _handle.destroy();
}

bool RoutineState::MoveNext() {
    // A routine that is already running cannot be advanced from inside itself.
    if (_done || _running || !_handle)
        return false;
    _running = true;
    // Cleared before the resume, because the step's own co_await stores the next wait while
    // resume() runs.
    _current = Wait{};
    _handle.resume();
    _running = false;
    if (_handle.done()) {
        _done = true;
        _current = Wait{};
        // Free the frame now: it may hold references the routine no longer needs.
        _handle.destroy();
        // The destructor destroys a handle that is not null, so this prevents a second destroy.
        _handle = nullptr;
        if (_failure) {
            // Emptied before the throw, so the failure is reported once and later calls just
            // return false.
            std::exception_ptr failure = std::exchange(_failure, nullptr);
            std::rethrow_exception(failure);
        }
        return false;
    }
    return true;
}

Routine Routine::promise_type::get_return_object() {
    auto handle = std::coroutine_handle<promise_type>::from_promise(*this);
    auto shared = std::make_shared<RoutineState>(handle);
    state = shared.get();
    return Routine(std::move(shared));
}

void Routine::promise_type::unhandled_exception() noexcept {
    if (state != nullptr)
        state->_failure = std::current_exception();
}

void Routine::promise_type::WaitAwaiter::await_suspend(std::coroutine_handle<>) noexcept {
    if (promise->state != nullptr)
        promise->state->_current = std::move(wait);
}

Routine::promise_type::WaitAwaiter Routine::promise_type::await_transform(Routine routine) {
    // Awaiting the null routine still suspends once, with a default wait.
    if (routine.IsNull())
        return {this, Wait{}};
    return {this, Wait{Wait::Kind::Routine, 0.0, routine.State(), {}}};
}

const Wait& Routine::Current() const {
    return _state ? _state->Current() : FinishedWait();
}

const RoutineOrigin& Routine::Origin() const {
    return _state ? _state->_origin : NoOrigin();
}

Routine& Routine::SetOrigin(std::string owner, std::string operation) {
    if (_state)
        _state->_origin = RoutineOrigin{std::move(owner), std::move(operation)};
    return *this;
}

}  // namespace engine
