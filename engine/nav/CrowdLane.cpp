#include "engine/nav/CrowdLane.h"

#include <utility>

#include <DetourCommon.h>
#include <DetourCrowd.h>

namespace engine {

CrowdLane::CrowdLane(const Quality& quality, int updateInterval, int phase)
    : _quality(quality), _interval(updateInterval < 1 ? 1 : updateInterval), _phase(phase) {}

CrowdLane::~CrowdLane() {
    dtFreeCrowd(_crowd);
}

CrowdLane::CrowdLane(CrowdLane&& other) noexcept
    : _quality(other._quality),
      _interval(other._interval),
      _phase(other._phase),
      _crowd(std::exchange(other._crowd, nullptr)),
      _capacity(std::exchange(other._capacity, 0)),
      _count(std::exchange(other._count, 0)),
      _gathered(other._gathered) {}

CrowdLane& CrowdLane::operator=(CrowdLane&& other) noexcept {
    if (this != &other) {
        dtFreeCrowd(_crowd);
        _quality = other._quality;
        _interval = other._interval;
        _phase = other._phase;
        _crowd = std::exchange(other._crowd, nullptr);
        _capacity = std::exchange(other._capacity, 0);
        _count = std::exchange(other._count, 0);
        _gathered = other._gathered;
    }
    return *this;
}

bool CrowdLane::Init(dtNavMesh& mesh, int capacity, float maxAgentRadius) {
    dtFreeCrowd(_crowd);
    _crowd = dtAllocCrowd();
    _capacity = 0;
    _count = 0;
    if (_crowd == nullptr || !_crowd->init(capacity, maxAgentRadius, &mesh)) {
        dtFreeCrowd(_crowd);
        _crowd = nullptr;
        return false;
    }
    _capacity = capacity;
    dtObstacleAvoidanceParams avoidance = *_crowd->getObstacleAvoidanceParams(0);
    avoidance.adaptiveDivs = _quality.avoidanceDivs;
    avoidance.adaptiveRings = _quality.avoidanceRings;
    avoidance.adaptiveDepth = _quality.avoidanceDepth;
    _crowd->setObstacleAvoidanceParams(0, &avoidance);
    return true;
}

void CrowdLane::ApplyQuality(dtCrowdAgentParams& params) const {
    params.updateFlags = _quality.updateFlags;
    params.obstacleAvoidanceType = 0;
    params.collisionQueryRange = params.radius * _quality.collisionRangeInRadii;
}

int CrowdLane::Add(const float* position, dtCrowdAgentParams params) {
    if (_crowd == nullptr || IsFull())
        return -1;
    ApplyQuality(params);
    const int index = _crowd->addAgent(position, &params);
    if (index >= 0)
        ++_count;
    return index;
}

void CrowdLane::Remove(int index) {
    if (_crowd == nullptr || index < 0)
        return;
    if (_crowd->getAgent(index) != nullptr && _crowd->getAgent(index)->active) {
        _crowd->removeAgent(index);
        --_count;
    }
}

dtCrowdAgent& CrowdLane::Agent(int index) {
    return *_crowd->getEditableAgent(index);
}

const dtCrowdAgent& CrowdLane::Agent(int index) const {
    return *_crowd->getEditableAgent(index);
}

void CrowdLane::SetParams(int index, dtCrowdAgentParams params) {
    ApplyQuality(params);
    _crowd->updateAgentParameters(index, &params);
}

void CrowdLane::SetFinalApproach(int index, bool finalApproach) {
    dtCrowdAgentParams params = Agent(index).params;
    const unsigned steeringAround = DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    const unsigned char flags =
        finalApproach ? static_cast<unsigned char>(_quality.updateFlags & ~steeringAround)
                      : _quality.updateFlags;
    if (params.updateFlags == flags)
        return;
    // The crowd copies the whole parameter block; edit a copy and write it back.
    params.updateFlags = flags;
    _crowd->updateAgentParameters(index, &params);
}

void CrowdLane::ResetTarget(int index) {
    _crowd->resetMoveTarget(index);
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
    switch (source.targetState) {
        case DT_CROWDAGENT_TARGET_REQUESTING:
        case DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE:
        case DT_CROWDAGENT_TARGET_WAITING_FOR_PATH:
            // A path search of the other crowd cannot be carried over; ask this one.
            _crowd->requestMoveTarget(index, source.targetRef, source.targetPos);
            break;
        default:
            agent.targetState = source.targetState;
            agent.targetRef = source.targetRef;
            dtVcopy(agent.targetPos, source.targetPos);
            agent.targetReplan = source.targetReplan;
            break;
    }
    agent.targetReplanTime = source.targetReplanTime;
    return index;
}

bool CrowdLane::Due(long long frame) const {
    return _interval <= 1 || frame % _interval == _phase;
}

void CrowdLane::Step() {
    if (_crowd != nullptr && _gathered > 0.0f)
        _crowd->update(_gathered, nullptr);
    _gathered = 0.0f;
}

}  // namespace engine
