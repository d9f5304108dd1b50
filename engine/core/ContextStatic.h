#pragma once

#include <concepts>
#include <utility>

#include "engine/core/EngineContext.h"
#include "engine/core/FixedName.h"

namespace engine {

// A static member of one of the system's classes whose value lives in the current engine's
// context (EngineContext::Current()). The member itself holds nothing: each engine starts
// with the value default-constructed, and what one engine stored goes with it. The key
// tells apart the members of one type and names the value ("GameController.instance").
//
//     static inline engine::ContextStatic<engine::Ref<GameController>,
//                                         "GameController.instance"> instance;
//     instance = this;
//     GameController* gc = GameController::instance.Get();
//
// Reading and writing go to the value; the value's own Get(), `->`, `*` and call are forwarded,
// so the member reads at its call sites as the plain static it stands for.
template <class T, FixedName Key>
class ContextStatic {
public:
    constexpr ContextStatic() = default;
    ContextStatic(const ContextStatic&) = delete;
    ContextStatic& operator=(const ContextStatic&) = delete;

    T& Value() const { return ContextState<Slot>().value; }

    template <class U>
    requires std::assignable_from<T&, U&&> ContextStatic& operator=(U&& value) {
        Value() = std::forward<U>(value);
        return *this;
    }

    explicit operator bool() const requires std::constructible_from<bool, const T&> {
        return static_cast<bool>(Value());
    }

    template <class U>
    requires requires(const T& value, const U& other) { value == other; }
    bool operator==(const U& other) const { return Value() == other; }

    auto Get() const requires requires(const T& value) { value.Get(); }
    { return Value().Get(); }

    auto operator->() const requires requires(const T& value) { value.operator->(); }
    { return Value().operator->(); }

    decltype(auto) operator*() const requires requires(const T& value) { *value; }
    { return *Value(); }

    template <class... Args>
    requires std::invocable<T&, Args...>
    decltype(auto) operator()(Args&&... args) const { return Value()(std::forward<Args>(args)...); }

private:
    struct Slot {
        T value{};
    };
};

}  // namespace engine
