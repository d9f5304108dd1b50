/*
 * Ties each agent component to a slot in _agents and, once it stands on the mesh, to a crowd agent
 * in one of the lanes. Adding an agent tries to place it at once and otherwise puts its slot on a
 * waiting list. A destination is snapped to the mesh, then reached by sliding the current
 * corridor, searching straight away while the path budget lasts, or queuing the search. The
 * getters combine the record with the live crowd agent, and a lane of -1 marks a record that has
 * none.
 */
#include "engine/nav/NavigationWorld.h"

#include <algorithm>
#include <cmath>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavigationDetail.h"
#include "platform/Log.h"

namespace engine {

using namespace navdetail;

// --- Agents ----------------------------------------------------------------------------

NavigationWorld::AgentRecord* NavigationWorld::RecordOf(const NavMeshAgent& agent) {
    // Yields null for an agent of another world and for a slot that now holds someone else, so
    // callers can treat null as not registered.
    if (agent._world != this || agent._slot < 0 ||
        static_cast<std::size_t>(agent._slot) >= _agents.size())
        return nullptr;
    AgentRecord& r = _agents[static_cast<std::size_t>(agent._slot)];
    return r.agent == &agent ? &r : nullptr;
}

// The record must be placed: a lane of -1 would index far outside _lanes. Fetch the pointer again
// after a lane change or growth, since both transplant the agent.
dtCrowdAgent* NavigationWorld::CrowdAgent(const AgentRecord& record) {
    return &_lanes[static_cast<std::size_t>(record.lane)].Agent(record.index);
}

dtCrowdAgentParams NavigationWorld::ParamsFor(const NavMeshAgent& agent) const {
    dtCrowdAgentParams p{};
    p.radius = agent.Radius();
    p.height = agent.Height();
    p.maxAcceleration = agent.Acceleration();
    p.maxSpeed = agent.Speed();
    // Both ranges scale with the agent: a radius of 0.5 gives 4 and 15.
    p.collisionQueryRange = agent.Radius() * 8.0f;
    p.pathOptimizationRange = agent.Radius() * 30.0f;
    p.separationWeight = 2.0f;
    p.obstacleAvoidanceType = 0;
    p.queryFilterType = 0;
    p.userData = nullptr;
    return p;
}

void NavigationWorld::AddAgent(NavMeshAgent& agent) {
    if (RecordOf(agent) != nullptr)
        return;
    int slot;
    if (!_freeAgentSlots.empty()) {
        slot = _freeAgentSlots.back();
        _freeAgentSlots.pop_back();
    } else {
        slot = static_cast<int>(_agents.size());
        _agents.emplace_back();
    }
    AgentRecord& r = _agents[static_cast<std::size_t>(slot)];
    r = AgentRecord{};
    r.agent = &agent;
    agent._world = this;
    agent._slot = slot;
    ++_agentCount;
    if (_data != nullptr)
        Place(r);
    // The lane is still -1 when there is no mesh yet or Place failed, so the slot has to wait.
    if (r.lane < 0)
        _unplaced.push_back(slot);
}

void NavigationWorld::RemoveAgent(NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr)
        return;
    // Must come before the record is cleared, because the lane and index stored there are what
    // frees the crowd agent.
    Unplace(*r);
    const bool queued = r->queued;
    *r = AgentRecord{};
    // A stale entry in the path queue finds the slot empty and is skipped.
    r->queued = queued;
    _freeAgentSlots.push_back(agent._slot);
    agent._world = nullptr;
    agent._slot = -1;
    --_agentCount;
}

void NavigationWorld::Place(AgentRecord& record) {
    if (_data == nullptr || record.lane >= 0)
        return;
    NavMeshAgent& agent = *record.agent;
    const glm::vec3 position = agent.GetTransform().Position();
    std::uint32_t ref = 0;
    glm::vec3 nearest;
    // A radius of 0.5 gives a reach of 1.5, so an agent slightly off the mesh still snaps onto it.
    const float reach = 2.0f * agent.Radius() + 0.5f;
    if (!FindNearest(position, {reach, agent.Height(), reach}, ref, nearest)) {
        // Warns once; the flag is cleared only when a placement succeeds, so repeated attempts
        // stay quiet.
        if (!record.warnedOffMesh) {
            record.warnedOffMesh = true;
            platform::Log::Warning("Navigation: agent '" + agent.GetGameObject().Name() +
                                   "' is not on the navigation mesh; it waits until it is.");
        }
        return;
    }
    const int slot = agent._slot;
    const int lane = LaneFor(nearest, slot);
    if (_lanes[static_cast<std::size_t>(lane)].IsFull())
        GrowLane(lane);
    // If the lane could not grow, this may find no room; the record then keeps lane -1 and counts
    // as unplaced.
    const int index = _lanes[static_cast<std::size_t>(lane)].Add(&nearest.x, ParamsFor(agent));
    if (index < 0)
        return;
    record.lane = lane;
    record.index = index;
    record.warnedOffMesh = false;
    agent.GetTransform().SetPosition(nearest);
    // Read back from the transform, so this holds what the object reports rather than what was
    // asked for.
    record.written = agent.GetTransform().Position();
    // The new crowd agent has no route yet, so a remembered destination needs a fresh search.
    if (record.hasDestination)
        QueuePath(slot);
}

void NavigationWorld::Unplace(AgentRecord& record) {
    // A lane of -1 makes a second call harmless, and the upper bound covers a record whose lane
    // number no longer exists.
    if (record.lane >= 0 && static_cast<std::size_t>(record.lane) < _lanes.size())
        LaneOf(record).Remove(record.index);
    record.lane = -1;
    record.index = -1;
}

// Puts the agent back on the mesh at the given position. The destination is kept, so a successful
// Place queues a new path to it.
void NavigationWorld::FollowObject(int slot, const glm::vec3& position) {
    AgentRecord& r = _agents[static_cast<std::size_t>(slot)];
    Unplace(r);
    r.hasPath = false;
    r.straight.clear();
    r.agent->GetTransform().SetPosition(position);
    Place(r);
    if (r.lane < 0)
        _unplaced.push_back(slot);
}

void NavigationWorld::AgentParamsChanged(NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr || r->lane < 0)
        return;
    LaneOf(*r).SetParams(r->index, ParamsFor(agent));
    // The speed is the agent's top speed, now as much as later: an agent that moves faster
    // than a lowered speed slows to it at once. The crowd would only brake at the agent's
    // acceleration, so one stopped with a speed of 0 would coast on for several frames.
    dtCrowdAgent& crowdAgent = *CrowdAgent(*r);
    const float top = agent.Speed();
    // Scaling keeps the direction: a velocity of length 8 under a top speed of 2 is multiplied by
    // 0.25.
    for (float* velocity : {crowdAgent.vel, crowdAgent.nvel, crowdAgent.dvel}) {
        const float length = dtVlen(velocity);
        if (length > top)
            dtVscale(velocity, velocity, length > 0.0f ? top / length : 0.0f);
    }
}

bool NavigationWorld::SetDestination(NavMeshAgent& agent, const glm::vec3& destination) {
    if (!Sync())
        return false;
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr || r->lane < 0)
        return false;
    std::uint32_t ref = 0;
    glm::vec3 target;
    // With no mesh point in reach this returns before the record is touched, so the former
    // destination stays.
    if (!FindNearest(destination, {DestinationReach, agent.Height(), DestinationReach}, ref,
                     target))
        return false;
    r->destination = target;
    r->hasDestination = true;

    // A destination that moves a little (one that follows a stick every frame) slides the
    // end of the current corridor along the surface instead of searching again.
    dtCrowdAgent& crowdAgent = *CrowdAgent(*r);
    // Sliding needs a complete path whose corridor still ends in the target polygon, and a short
    // horizontal move: an offset of (1, 2) gives 5, within the limit of 9, while (3, 1) gives 10
    // and is searched anew.
    if (r->hasPath && !r->pending && r->status == NavPathStatus::Complete &&
        crowdAgent.targetState == DT_CROWDAGENT_TARGET_VALID &&
        crowdAgent.corridor.getLastPoly() == crowdAgent.targetRef &&
        HorizontalDistanceSquared(target, ToVec(crowdAgent.corridor.getTarget())) <=
            FollowRange * FollowRange) {
        crowdAgent.corridor.moveTargetPosition(&target.x, _query, _filter.get());
        const glm::vec3 reached = ToVec(crowdAgent.corridor.getTarget());
        // The slide can stop short at a mesh edge. Only an end within 0.001 of the target is
        // accepted; otherwise a search follows.
        if (HorizontalDistanceSquared(reached, target) < 1e-6f) {
            crowdAgent.targetRef = crowdAgent.corridor.getLastPoly();
            dtVcopy(crowdAgent.targetPos, &reached.x);
            // The crowd's corners still lead to the old end, so distance and steering must use the
            // refreshed straight path for now.
            r->cornersFresh = false;
            RefreshStraightPath(*r);
            return true;
        }
    }
    if (_pathBudget > 0) {
        --_pathBudget;
        ComputePath(agent._slot);
    } else {
        // The old route leads elsewhere, so HasPath must not report it while the search waits.
        r->hasPath = false;
        QueuePath(agent._slot);
    }
    return true;
}

void NavigationWorld::ResetPath(NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr)
        return;
    ClearPath(*r);
    if (r->lane >= 0) {
        LaneOf(*r).ResetTarget(r->index);
        dtCrowdAgent& a = *CrowdAgent(*r);
        // Without this the agent would coast on, braking only at its acceleration.
        dtVset(a.vel, 0.0f, 0.0f, 0.0f);
        dtVset(a.nvel, 0.0f, 0.0f, 0.0f);
    }
}

glm::vec3 NavigationWorld::Destination(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r != nullptr && r->hasDestination)
        return r->destination;
    return agent.GetTransform().Position();
}

bool NavigationWorld::HasPath(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    return r != nullptr && r->lane >= 0 && r->hasPath;
}

bool NavigationWorld::PathPending(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    return r != nullptr && r->pending;
}

NavPathStatus NavigationWorld::PathStatus(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    return r != nullptr ? r->status : NavPathStatus::Invalid;
}

glm::vec3 NavigationWorld::SteeringTarget(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr || r->lane < 0 || !r->hasPath)
        return agent.GetTransform().Position();
    const dtCrowdAgent& a = *CrowdAgent(*r);
    // Prefers the crowd's next corner, then the stored corner at the cursor, clamped to the last
    // one, and finally the corridor's end.
    if (r->cornersFresh && a.ncorners > 0)
        return ToVec(a.cornerVerts);
    if (!r->straight.empty())
        return r->straight[std::min(r->cursor, r->straight.size() - 1)];
    return ToVec(a.corridor.getTarget());
}

float NavigationWorld::RemainingDistance(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr || r->lane < 0)
        return 0.0f;
    const dtCrowdAgent& a = *CrowdAgent(*r);
    const glm::vec3 position = ToVec(a.npos);
    // No route is known yet, so the straight line to the destination stands in for its length.
    if (r->pending)
        return glm::distance(position, r->destination);
    if (!r->hasPath)
        return 0.0f;
    if (!r->cornersFresh || a.ncorners == 0) {
        if (r->straight.empty())
            return glm::distance(position, ToVec(a.corridor.getTarget()));
        return glm::distance(position, r->straight.front()) + r->tail.front();
    }
    // Sums the live corners, then adds the stored rest: 2 to the first corner, 3 to the second and
    // a tail of 5 from there make 10.
    float along = glm::distance(position, ToVec(a.cornerVerts));
    for (int i = 1; i < a.ncorners; ++i)
        along += dtVdist(&a.cornerVerts[3 * (i - 1)], &a.cornerVerts[3 * i]);
    // The last live corner is already the path's end, so there is no tail to add.
    if ((a.cornerFlags[a.ncorners - 1] & DT_STRAIGHTPATH_END) != 0)
        return along;
    // Beyond the crowd's few corners the rest of the path is the same as when it was
    // straightened, as long as the last corner is one of its corners.
    const glm::vec3 last = ToVec(&a.cornerVerts[3 * (a.ncorners - 1)]);
    // Starts at the cursor and saves the match there, so later calls skip corners already passed.
    // Corners match within 0.01.
    for (std::size_t j = r->cursor; j < r->straight.size(); ++j) {
        const glm::vec3 d = r->straight[j] - last;
        if (glm::dot(d, d) < 1e-4f) {
            r->cursor = j;
            return along + r->tail[j];
        }
    }
    // No stored corner matches, so the corridor has changed since it was straightened and the
    // polyline must be rebuilt.
    RefreshStraightPath(*r);
    return glm::distance(position, r->straight.front()) + r->tail.front();
}

glm::vec3 NavigationWorld::Velocity(const NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr || r->lane < 0)
        return glm::vec3(0.0f);
    return ToVec(CrowdAgent(*r)->vel);
}

bool NavigationWorld::Warp(NavMeshAgent& agent, const glm::vec3& position) {
    if (!Sync())
        return false;
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr)
        return false;
    std::uint32_t ref = 0;
    glm::vec3 nearest;
    const float reach = 2.0f * agent.Radius() + 0.5f;
    // Checked before anything is cleared, so a position off the mesh leaves the agent's path and
    // place alone.
    if (!FindNearest(position, {reach, agent.Height(), reach}, ref, nearest))
        return false;
    ClearPath(*r);
    Unplace(*r);
    agent.GetTransform().SetPosition(nearest);
    Place(*r);
    return r->lane >= 0;
}

bool NavigationWorld::IsOnNavMesh(const NavMeshAgent& agent) {
    Sync();
    AgentRecord* r = RecordOf(agent);
    return r != nullptr && r->lane >= 0 && CrowdAgent(*r)->state == DT_CROWDAGENT_STATE_WALKING;
}

}  // namespace engine
