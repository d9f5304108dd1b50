#pragma once

#include <cmath>

#include <glm/glm.hpp>

// Tuning and small helpers shared by the files of the navigation world.
namespace engine::navdetail {

inline constexpr int MaxPathPolys = 256;
inline constexpr int MaxStraight = MaxPathPolys + 2;
inline constexpr int QueryNodes = 4096;
inline constexpr int InitialLaneCapacity = 64;
// Passes over every agent slot go over the pool from this many slots, in chunks of SlotGrain.
inline constexpr int ParallelSlots = 1024;
inline constexpr int SlotGrain = 128;
// A destination that moved less than this follows along the surface instead of a new search.
inline constexpr float FollowRange = 3.0f;
// Hysteresis of the detail radius, so an agent on its edge does not switch every frame.
inline constexpr float DetailMargin = 2.0f;
// A moved object is noticed when it is this far from where the agent put it.
inline constexpr float MovedEpsilon = 1e-3f;
// How far around a destination a mesh point is looked for: a destination inside an obstacle
// or just off the mesh edge still leads somewhere.
inline constexpr float DestinationReach = 4.0f;

inline glm::vec3 ToVec(const float* v) {
    return {v[0], v[1], v[2]};
}

inline bool Finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline float HorizontalDistanceSquared(const glm::vec3& a, const glm::vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

}  // namespace engine::navdetail
