/*
 * Connects a component to the engine of its object, which carries out enabling, routines and
 * delayed calls. Without an object or engine, the enabled flag is still stored, but starting a
 * routine yields an empty handle and stopping does nothing.
 */
#include "engine/core/Component.h"

#include <typeinfo>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/TypeName.h"

namespace engine {

Transform& Component::GetTransform() const {
    return _gameObject->GetTransform();
}

Engine& Component::GetEngine() const {
    return *_gameObject->GetEngine();
}

bool Component::IsActiveAndEnabled() const {
    return _enabled && !_destroyed && _gameObject != nullptr && _gameObject->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled)
        return;
    // Stored before the engine is told, because OnEnabledChanged reads the new flag to choose
    // between enabling and disabling.
    _enabled = enabled;
    if (_gameObject != nullptr && _gameObject->GetEngine() != nullptr)
        _gameObject->GetEngine()->OnEnabledChanged(*this, !enabled);
}

RoutineHandle Component::StartRoutine(Routine routine) {
    if (_gameObject == nullptr || _gameObject->GetEngine() == nullptr)
        return {};
    return GetEngine().Routines().Start(*this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& handle) {
    if (_gameObject != nullptr && _gameObject->GetEngine() != nullptr)
        GetEngine().Routines().Stop(handle);
}

void Component::StopAllRoutines() {
    if (_gameObject != nullptr && _gameObject->GetEngine() != nullptr)
        GetEngine().Routines().StopAll(*this);
}

namespace {
// The action is taken by value so that it lives in the coroutine's frame through the wait.
Routine InvokeLater(std::function<void()> action, float seconds) {
    co_await WaitForSeconds(seconds);
    action();
}
}  // namespace

RoutineHandle Component::Invoke(std::function<void()> action, float seconds) {
    return StartRoutine(InvokeLater(std::move(action), seconds));
}

std::string Component::TypeName() const {
    // Dereferencing this makes typeid give the concrete class rather than Component.
    return TypeName::Short(typeid(*this));
}

}  // namespace engine
