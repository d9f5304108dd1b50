#pragma once

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/nav/NavPath.h"

namespace engine {

class NavigationWorld;

// Moves its object over the navigation mesh toward a destination, as a crowd agent that
// keeps clear of the others. The component's enabled switch is the agent's on/off: off
// takes it out of the crowd and it stands still; on puts it back where its object stands,
// with no destination. Each navigation update places the object at the agent's position
// and, with UpdateRotation, turns it toward its motion.
class NavMeshAgent : public ComponentBase<NavMeshAgent> {
public:
    NavMeshAgent() = default;
    // A copy takes the settings, never the original's place in the crowd.
    NavMeshAgent(const NavMeshAgent& other);
    ~NavMeshAgent() override;

    // --- Settings (negative values count as 0, non-finite ones are ignored) ------------
    // Top speed in units per second.
    float Speed() const { return _speed; }
    void SetSpeed(float speed);
    // The largest change of velocity per second; at 0 the agent keeps its velocity.
    float Acceleration() const { return _acceleration; }
    void SetAcceleration(float acceleration);
    // How fast the object turns toward its motion, in degrees per second.
    float AngularSpeed() const { return _angularSpeed; }
    void SetAngularSpeed(float degreesPerSecond) {
        _angularSpeed = Sanitized(degreesPerSecond, _angularSpeed);
    }
    bool UpdateRotation() const { return _updateRotation; }
    void SetUpdateRotation(bool update) { _updateRotation = update; }
    // The agent arrives this close to the end of its path (at 0, within ArrivalEpsilon).
    float StoppingDistance() const { return _stoppingDistance; }
    void SetStoppingDistance(float distance) {
        _stoppingDistance = Sanitized(distance, _stoppingDistance);
    }
    float Radius() const { return _radius; }
    void SetRadius(float radius);
    float Height() const { return _height; }
    void SetHeight(float height);

    static constexpr float ArrivalEpsilon = 0.05f;

    // --- Motion ----------------------------------------------------------------------
    // Sets where to go: the nearest mesh point to `destination`. Returns false when the
    // agent is not on the mesh or no mesh point lies near the destination. The path is
    // usually computed inside this call; when many agents ask in the same frame, some
    // paths follow within a few frames (PathPending meanwhile).
    bool SetDestination(const glm::vec3& destination);
    // The destination set last, on the mesh; the agent's position before any.
    glm::vec3 Destination() const;
    // Stops the agent and forgets its destination.
    void ResetPath();
    // True from a computed path to the destination until the agent arrives.
    bool HasPath() const;
    // True while the path to a new destination waits to be computed.
    bool PathPending() const;
    // Whether the current path reaches the destination or ends nearest to it.
    NavPathStatus PathStatus() const;
    // The next corner of the path (the destination when it is in sight); the agent's
    // position when it has no path.
    glm::vec3 SteeringTarget() const;
    // The length along the path from the agent to its end; 0 without a path; the straight
    // distance to the destination while the path is pending.
    float RemainingDistance() const;
    glm::vec3 Velocity() const;
    // Moves the agent to the nearest mesh point at `position` at once, forgetting its path.
    // Returns false (and leaves it where it is) when no mesh point lies near.
    bool Warp(const glm::vec3& position);
    bool IsOnNavMesh() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class NavigationWorld;

    static float Sanitized(float value, float previous);
    void ParamsChanged();

    float _speed = 3.5f;
    float _acceleration = 8.0f;
    float _angularSpeed = 120.0f;
    float _stoppingDistance = 0.0f;
    float _radius = 0.5f;
    float _height = 2.0f;
    bool _updateRotation = true;
    NavigationWorld* _world = nullptr;
    int _slot = -1;
};

}  // namespace engine
