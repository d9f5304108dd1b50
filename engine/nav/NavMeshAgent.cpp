/*
 * Holds an agent's settings and hands its motion to the NavigationWorld it is registered with.
 * OnEnable asks the engine's world to add the agent; OnDisable and the destructor take it out.
 * While _world is null, setters just store their value, and queries and commands return neutral
 * answers instead of failing. No method here assigns _world or _slot; the world, as a friend, can.
 */
#include "engine/nav/NavMeshAgent.h"

#include <cmath>

#include "engine/core/Engine.h"
#include "engine/nav/NavigationWorld.h"

namespace engine {

// _world and _slot keep their defaults; with a copied _world, the copy's destructor would ask the
// world to remove an agent it never added.
NavMeshAgent::NavMeshAgent(const NavMeshAgent& other)
    : ComponentBase<NavMeshAgent>(other),
      _speed(other._speed),
      _acceleration(other._acceleration),
      _angularSpeed(other._angularSpeed),
      _stoppingDistance(other._stoppingDistance),
      _radius(other._radius),
      _height(other._height),
      _updateRotation(other._updateRotation) {}

NavMeshAgent::~NavMeshAgent() {
    if (_world != nullptr)
        _world->RemoveAgent(*this);
}

float NavMeshAgent::Sanitized(float value, float previous) {
    // Tested first because NaN < 0 is false, so NaN would otherwise be stored as it is.
    if (!std::isfinite(value))
        return previous;
    return value < 0.0f ? 0.0f : value;
}

void NavMeshAgent::ParamsChanged() {
    if (_world != nullptr)
        _world->AgentParamsChanged(*this);
}

void NavMeshAgent::SetSpeed(float speed) {
    // A non-finite speed comes back as _speed, so the comparison below drops it as well.
    const float value = Sanitized(speed, _speed);
    // Callers may set the same value every frame; the crowd need not hear of it.
    if (value == _speed)
        return;
    _speed = value;
    ParamsChanged();
}

void NavMeshAgent::SetAcceleration(float acceleration) {
    const float value = Sanitized(acceleration, _acceleration);
    // Callers may set the same value every frame; the crowd need not hear of it.
    if (value == _acceleration)
        return;
    _acceleration = value;
    ParamsChanged();
}

void NavMeshAgent::SetRadius(float radius) {
    const float value = Sanitized(radius, _radius);
    // Callers may set the same value every frame; the crowd need not hear of it.
    if (value == _radius)
        return;
    _radius = value;
    ParamsChanged();
}

void NavMeshAgent::SetHeight(float height) {
    // A crowd agent needs some height.
    const float h = Sanitized(height, _height);
    // Applied after Sanitized, so 0 and -3 both end up as 0.01, while NaN keeps the old height.
    const float value = h > 0.01f ? h : 0.01f;
    if (value == _height)
        return;
    _height = value;
    ParamsChanged();
}

bool NavMeshAgent::SetDestination(const glm::vec3& destination) {
    return _world != nullptr && _world->SetDestination(*this, destination);
}

glm::vec3 NavMeshAgent::Destination() const {
    return _world != nullptr ? _world->Destination(*this) : GetTransform().Position();
}

void NavMeshAgent::ResetPath() {
    if (_world != nullptr)
        _world->ResetPath(*this);
}

bool NavMeshAgent::HasPath() const {
    return _world != nullptr && _world->HasPath(*this);
}

bool NavMeshAgent::PathPending() const {
    return _world != nullptr && _world->PathPending(*this);
}

NavPathStatus NavMeshAgent::PathStatus() const {
    return _world != nullptr ? _world->PathStatus(*this) : NavPathStatus::Invalid;
}

glm::vec3 NavMeshAgent::SteeringTarget() const {
    return _world != nullptr ? _world->SteeringTarget(*this) : GetTransform().Position();
}

// Without a world this is 0, the same as at the end of a path, so 0 alone doesn't prove arrival.
float NavMeshAgent::RemainingDistance() const {
    return _world != nullptr ? _world->RemainingDistance(*this) : 0.0f;
}

glm::vec3 NavMeshAgent::Velocity() const {
    return _world != nullptr ? _world->Velocity(*this) : glm::vec3(0.0f);
}

bool NavMeshAgent::Warp(const glm::vec3& position) {
    return _world != nullptr && _world->Warp(*this, position);
}

bool NavMeshAgent::IsOnNavMesh() const {
    return _world != nullptr && _world->IsOnNavMesh(*this);
}

void NavMeshAgent::OnEnable() {
    NavigationWorld::Of(GetEngine()).AddAgent(*this);
}

void NavMeshAgent::OnDisable() {
    if (_world != nullptr)
        _world->RemoveAgent(*this);
}

}  // namespace engine
