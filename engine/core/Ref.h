#pragma once

#include <memory>

namespace engine {

// Shared by an object and its weak references; it expires when the object is destroyed.
struct LifeToken {};

// A weak reference to a scene object or component: Get() is nullptr once the target has
// been destroyed (at the end of the frame in which it was marked for destruction).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
    Ref(T* target) {        // NOLINT(google-explicit-constructor)
        if (target != nullptr) {
            _target = target;
            _life = target->Life();
        }
    }

    T* Get() const { return _life.expired() ? nullptr : _target; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& other) const { return Get() == other.Get(); }
    bool operator==(const T* other) const { return Get() == other; }

private:
    T* _target = nullptr;
    std::weak_ptr<LifeToken> _life;
};

}  // namespace engine
