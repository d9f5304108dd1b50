/*
 * Wraps one crowd that is stepped at its own interval and quality. Init must succeed before agents
 * can be added; after that, Add and SetParams pass params through ApplyQuality, so the lane's
 * settings override the caller's. Time collects in _gathered until Step spends it in one go, and
 * Due tells on which frames that turn falls. Transplant builds on Add to carry an agent over from
 * another lane.
 */
#include "engine/nav/CrowdLane.h"

#include <utility>

#include <DetourCommon.h>
#include <DetourCrowd.h>

#include "engine/core/WorkerPool.h"

namespace engine {

CrowdLane::CrowdLane(const Quality& quality, int updateInterval, int phase)
    : _quality(quality), _interval(updateInterval < 1 ? 1 : updateInterval), _phase(phase) {}

CrowdLane::~CrowdLane() = default;

bool CrowdLane::Init(dtNavMesh& mesh, int capacity, float maxAgentRadius) {
    // Zeroed first, so a failed Init leaves a lane that counts as full; the old crowd is dropped
    // then too.
    _capacity = 0;
    _count = 0;
    auto crowd = std::make_unique<ParallelCrowd>();
    ParallelCrowd::Avoidance avoidance;
    avoidance.divisions = _quality.avoidanceDivs;
    avoidance.rings = _quality.avoidanceRings;
    avoidance.depth = _quality.avoidanceDepth;
    if (!crowd->Init(mesh, capacity, maxAgentRadius, avoidance)) {
        _crowd.reset();
        return false;
    }
    _crowd = std::move(crowd);
    _capacity = capacity;
    return true;
}

void CrowdLane::ApplyQuality(dtCrowdAgentParams& params) const {
    params.updateFlags = _quality.updateFlags;
    params.obstacleAvoidanceType = 0;
    // The range scales with the agent: at the default 8 radii, a radius of 0.5 gives 4 units.
    params.collisionQueryRange = params.radius * _quality.collisionRangeInRadii;
}

int CrowdLane::Add(const float* position, dtCrowdAgentParams params) {
    if (_crowd == nullptr || IsFull())
        return -1;
    ApplyQuality(params);
    const int index = _crowd->Add(position, params);
    if (index >= 0)
        ++_count;
    return index;
}

void CrowdLane::Remove(int index) {
    if (_crowd == nullptr || index < 0)
        return;
    // Removing a free slot must not lower _count, or IsFull would let in more agents than the
    // capacity.
    if (const dtCrowdAgent* agent = _crowd->Agent(index); agent != nullptr && agent->active) {
        _crowd->Remove(index);
        --_count;
    }
}

dtCrowdAgent& CrowdLane::Agent(int index) {
    return *_crowd->Agent(index);
}

const dtCrowdAgent& CrowdLane::Agent(int index) const {
    return *_crowd->Agent(index);
}

void CrowdLane::SetParams(int index, dtCrowdAgentParams params) {
    ApplyQuality(params);
    _crowd->SetParams(index, params);
}

void CrowdLane::SetFinalApproach(int index, bool finalApproach) {
    dtCrowdAgentParams params = Agent(index).params;
    const unsigned steeringAround = DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    const unsigned char flags =
        finalApproach ? static_cast<unsigned char>(_quality.updateFlags & ~steeringAround)
                      : _quality.updateFlags;
    if (params.updateFlags == flags)
        return;
    params.updateFlags = flags;
    // Goes straight to the crowd: the lane's own SetParams would put the quality's flags back and
    // undo the final approach.
    _crowd->SetParams(index, params);
}

void CrowdLane::ResetTarget(int index) {
    _crowd->ResetTarget(index);
}

int CrowdLane::Transplant(const dtCrowdAgent& source) {
    const int index = Add(source.npos, source.params);
    if (index < 0)
        return -1;
    dtCrowdAgent& agent = Agent(index);
    agent.state = source.state;
    agent.partial = source.partial;
    agent.topologyOptTime = source.topologyOptTime;
    agent.desiredSpeed = source.desiredSpeed;
    dtVcopy(agent.vel, source.vel);
    dtVcopy(agent.dvel, source.dvel);
    dtVcopy(agent.nvel, source.nvel);
    if (source.corridor.getPathCount() > 0) {
        // setCorridor copies only the target and the polygon path, so reset has to set the
        // corridor's position first.
        agent.corridor.reset(source.corridor.getFirstPoly(), source.npos);
        agent.corridor.setCorridor(source.corridor.getTarget(), source.corridor.getPath(),
                                   source.corridor.getPathCount());
    }
    agent.ncorners = source.ncorners;
    for (int i = 0; i < source.ncorners; ++i) {
        dtVcopy(&agent.cornerVerts[3 * i], &source.cornerVerts[3 * i]);
        agent.cornerFlags[i] = source.cornerFlags[i];
        agent.cornerPolys[i] = source.cornerPolys[i];
    }
    // A wish for a new path goes along; the owner serves it whichever lane holds the agent.
    agent.targetState = source.targetState;
    agent.targetRef = source.targetRef;
    dtVcopy(agent.targetPos, source.targetPos);
    agent.targetReplan = source.targetReplan;
    agent.targetReplanTime = source.targetReplanTime;
    return index;
}

// With interval 4 and phase 1 the lane is due on frames 1, 5 and 9; counting from 0, a phase
// outside 0 to 3 would never come up.
bool CrowdLane::Due(long long frame) const {
    return _interval <= 1 || frame % _interval == _phase;
}

void CrowdLane::Step(WorkerPool& pool) {
    if (_crowd != nullptr && _gathered > 0.0f)
        _crowd->Step(_gathered, pool);
    // Cleared even without a crowd, so a later one doesn't start with a backlog.
    _gathered = 0.0f;
}

}  // namespace engine
