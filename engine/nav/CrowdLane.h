#pragma once

#include <memory>

#include "engine/nav/ParallelCrowd.h"

class dtNavMesh;
struct dtCrowdAgent;
struct dtCrowdAgentParams;

namespace engine {

class WorkerPool;

// One crowd and how often it is stepped. The navigation world keeps a lane for the
// agents near its focus, stepped every frame with full avoidance, and a few lanes for the
// agents far from it, each stepped every few frames with the time gathered meanwhile.
// Agents in different lanes do not see each other.
class CrowdLane {
public:
    struct Quality {
        unsigned char updateFlags = 0;
        // Velocity samples of the avoidance: divisions per ring, rings, refinement depth.
        unsigned char avoidanceDivs = 7;
        unsigned char avoidanceRings = 2;
        unsigned char avoidanceDepth = 5;
        float collisionRangeInRadii = 8.0f;
    };

    CrowdLane(const Quality& quality, int updateInterval, int phase);
    ~CrowdLane();
    CrowdLane(CrowdLane&&) noexcept = default;
    CrowdLane& operator=(CrowdLane&&) noexcept = default;

    // (Re)creates the crowd on the mesh with room for `capacity` agents. The crowd forgets
    // its agents; callers move them over first (see Transplant).
    bool Init(dtNavMesh& mesh, int capacity, float maxAgentRadius);
    // A lane of the same quality and turn, without a crowd.
    CrowdLane EmptyCopy() const { return CrowdLane(_quality, _interval, _phase); }
    bool IsReady() const { return _crowd != nullptr; }
    int Capacity() const { return _capacity; }
    int Count() const { return _count; }
    bool IsFull() const { return _count >= _capacity; }

    // Adds an agent at a point on the mesh with the lane's quality applied to the params.
    // Returns its index, or -1 when the lane is full.
    int Add(const float* position, dtCrowdAgentParams params);
    void Remove(int index);
    dtCrowdAgent& Agent(int index);
    const dtCrowdAgent& Agent(int index) const;
    // Writes an agent's params with the lane's quality applied.
    void SetParams(int index, dtCrowdAgentParams params);
    void ResetTarget(int index);
    // Avoidance steers away from mesh edges as from walls, and separation holds agents
    // apart at a distance, so either can keep an agent short of its end point for good: the
    // last stretch is walked without them (collisions still keep agents from overlapping).
    void SetFinalApproach(int index, bool finalApproach);

    // Copies an agent of another lane (position, corridor, target, velocity) into this
    // one. Returns its index here, or -1 when this lane is full. The source is untouched.
    int Transplant(const dtCrowdAgent& source);

    // Gathers the frame's time; returns true when this frame the lane is stepped.
    bool Due(long long frame) const;
    void Gather(float dt) { _gathered += dt; }
    // Steps the crowd by the gathered time over the pool's threads and clears the time.
    void Step(WorkerPool& pool);
    float Gathered() const { return _gathered; }

private:
    void ApplyQuality(dtCrowdAgentParams& params) const;

    Quality _quality;
    int _interval = 1;
    int _phase = 0;
    std::unique_ptr<ParallelCrowd> _crowd;
    int _capacity = 0;
    int _count = 0;
    float _gathered = 0.0f;
};

}  // namespace engine
