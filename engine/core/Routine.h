#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
#else
// The browser build's C++ library (emscripten 3.1.6) still keeps the coroutine support of
// C++20 under std::experimental, where its compiler looks for it too.
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace std
#endif
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/FixedName.h"
#include "engine/core/Wait.h"

namespace engine {

// Which operation produced a routine: the owning class and the operation's name. Routines
// of the same operation share it whatever their arguments.
struct RoutineOrigin {
    std::string owner;
    std::string operation;
};

// The shared state of one routine: its coroutine frame, what it waits for and how it ended.
class RoutineState {
public:
    explicit RoutineState(std::coroutine_handle<> handle) : _handle(handle) {}
    ~RoutineState();
    RoutineState(const RoutineState&) = delete;
    RoutineState& operator=(const RoutineState&) = delete;

    bool MoveNext();
    bool Done() const { return _done; }
    // True while one of its steps runs: its frame cannot be freed then.
    bool Running() const { return _running; }
    const Wait& Current() const { return _current; }
    const RoutineOrigin& Origin() const { return _origin; }

    // Set by the scheduler while it drives this routine, so a second waiter does not drive it
    // again.
    bool scheduled = false;

private:
    friend class Routine;
    std::coroutine_handle<> _handle;
    Wait _current;
    RoutineOrigin _origin;
    std::exception_ptr _failure;
    bool _done = false;
    bool _running = false;
};

// A resumable routine written as a C++20 coroutine:
//
//     engine::Routine Blink() { while (true) { Toggle(); co_await engine::WaitForSeconds(1); } }
//
// It starts lazily: nothing of its body runs until the first MoveNext(). Each MoveNext()
// runs one step, up to the next co_await, and returns true while the routine goes on;
// Current() then tells what it waits for. A routine can co_await another routine, which
// then runs nested until it ends. Copies share one routine. A default-constructed Routine
// is the null routine: it has no steps.
//
// An exception that escapes a step ends the routine, and MoveNext() throws it to the
// caller that advanced it.
class Routine {
public:
    struct promise_type {
        std::shared_ptr<RoutineState>* bind = nullptr;
        RoutineState* state = nullptr;

        Routine get_return_object();
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;

        struct WaitAwaiter {
            promise_type* promise;
            Wait wait;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) noexcept;
            void await_resume() const noexcept {}
        };
        WaitAwaiter await_transform(Wait wait) { return {this, std::move(wait)}; }
        WaitAwaiter await_transform(Routine routine);
    };

    Routine() = default;
    explicit Routine(std::shared_ptr<RoutineState> state) : _state(std::move(state)) {}

    // Advances one step. False when the routine has ended (or is the null routine).
    bool MoveNext() { return _state != nullptr && _state->MoveNext(); }
    // What the routine waits for after its last step.
    const Wait& Current() const;
    bool IsNull() const { return _state == nullptr; }
    bool Done() const { return _state == nullptr || _state->Done(); }
    const RoutineOrigin& Origin() const;
    const std::shared_ptr<RoutineState>& State() const { return _state; }

    // Names the operation that produced this routine.
    Routine& SetOrigin(std::string owner, std::string operation);

    explicit operator bool() const { return _state != nullptr; }

private:
    std::shared_ptr<RoutineState> _state;
};

// A routine whose origin is part of its type, so the producing operation names itself in
// its signature:
//
//     engine::RoutineOf<"InternetConnectionController", "CheckConnection"> CheckConnection();
//
// It converts to Routine.
template <FixedName Owner, FixedName Operation>
class RoutineOf {
public:
    struct promise_type : Routine::promise_type {
        RoutineOf get_return_object() {
            Routine routine = Routine::promise_type::get_return_object();
            routine.SetOrigin(Owner.text, Operation.text);
            return RoutineOf(std::move(routine));
        }
    };

    operator Routine() const { return _routine; }  // NOLINT(google-explicit-constructor)
    Routine AsRoutine() const { return _routine; }

private:
    explicit RoutineOf(Routine routine) : _routine(std::move(routine)) {}
    Routine _routine;
};

}  // namespace engine
