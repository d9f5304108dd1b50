#include "engine/nav/NavigationWorld.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshData.h"
#include "engine/nav/NavigationDetail.h"

namespace engine {

using namespace navdetail;

// --- Paths -----------------------------------------------------------------------------

void NavigationWorld::QueuePath(int slot) {
    AgentRecord& r = _agents[static_cast<std::size_t>(slot)];
    r.pending = true;
    if (!r.queued) {
        r.queued = true;
        _pathQueue.push_back(slot);
    }
}

void NavigationWorld::ServePathQueue() {
    while (_pathBudget > 0 && !_pathQueue.empty()) {
        const int slot = _pathQueue.front();
        _pathQueue.pop_front();
        AgentRecord& r = _agents[static_cast<std::size_t>(slot)];
        r.queued = false;
        if (r.agent == nullptr || !r.pending || r.lane < 0)
            continue;
        --_pathBudget;
        ComputePath(slot);
    }
}

void NavigationWorld::ReplanAll() {
    // Rebuilt tiles change poly references and may open or close ways; every agent on its
    // way looks for its best path again, within the path budget, following its old one
    // meanwhile.
    for (std::size_t slot = 0; slot < _agents.size(); ++slot) {
        AgentRecord& r = _agents[slot];
        if (r.agent != nullptr && r.lane >= 0 && r.hasDestination && (r.hasPath || r.pending))
            QueuePath(static_cast<int>(slot));
    }
}

void NavigationWorld::ComputePath(int slot) {
    AgentRecord& r = _agents[static_cast<std::size_t>(slot)];
    r.pending = false;
    dtCrowdAgent& agent = *CrowdAgent(r);
    const float radius = r.agent->Radius();
    const float height = r.agent->Height();

    // After a rebuild the agent's poly may be gone; find the one it stands on now.
    dtPolyRef startRef = agent.corridor.getFirstPoly();
    if (!_data->Mesh().isValidPolyRef(startRef)) {
        std::uint32_t ref = 0;
        glm::vec3 nearest;
        if (!FindNearest(ToVec(agent.npos), {2.0f * radius + 0.5f, height, 2.0f * radius + 0.5f},
                         ref, nearest)) {
            ClearPath(r);
            LaneOf(r).ResetTarget(r.index);
            return;
        }
        startRef = ref;
        dtVcopy(agent.npos, &nearest.x);
        agent.corridor.reset(ref, &nearest.x);
    }

    std::uint32_t endRef = 0;
    glm::vec3 end;
    if (!FindNearest(r.destination, {DestinationReach, height, DestinationReach}, endRef, end)) {
        r.hasPath = false;
        r.status = NavPathStatus::Invalid;
        r.straight.clear();
        LaneOf(r).ResetTarget(r.index);
        return;
    }
    dtPolyRef path[MaxPathPolys];
    int count = 0;
    const dtStatus status = _query->findPath(startRef, endRef, agent.npos, &end.x, _filter.get(),
                                             path, &count, MaxPathPolys);
    if (dtStatusFailed(status) || count == 0) {
        r.hasPath = false;
        r.status = NavPathStatus::Invalid;
        r.straight.clear();
        LaneOf(r).ResetTarget(r.index);
        return;
    }
    const bool partial = dtStatusDetail(status, DT_PARTIAL_RESULT);
    glm::vec3 corridorEnd = end;
    if (path[count - 1] != endRef)
        _query->closestPointOnPoly(path[count - 1], &end.x, &corridorEnd.x, nullptr);

    agent.corridor.setCorridor(&corridorEnd.x, path, count);
    agent.boundary.reset();
    agent.partial = false;
    agent.targetState = DT_CROWDAGENT_TARGET_VALID;
    agent.targetPathqRef = DT_PATHQ_INVALID;
    agent.targetReplan = false;
    agent.targetReplanTime = 0.0f;
    if (partial) {
        // The crowd would keep searching for a way that does not exist; to it, the reachable
        // end is the target.
        agent.targetRef = path[count - 1];
        dtVcopy(agent.targetPos, &corridorEnd.x);
    } else {
        // A path longer than the corridor holds ends short of the target; the crowd extends
        // it when the agent gets there.
        agent.targetRef = endRef;
        dtVcopy(agent.targetPos, &end.x);
    }
    r.status = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
    r.hasPath = true;
    r.cornersFresh = false;
    RefreshStraightPath(r);
}

void NavigationWorld::RefreshStraightPath(AgentRecord& record) {
    const dtCrowdAgent& agent = *CrowdAgent(record);
    float verts[MaxStraight * 3];
    int n = 0;
    _query->findStraightPath(agent.npos, agent.corridor.getTarget(), agent.corridor.getPath(),
                             agent.corridor.getPathCount(), verts, nullptr, nullptr, &n,
                             MaxStraight);
    record.straight.clear();
    record.tail.clear();
    record.cursor = 0;
    // The first vertex is the start itself.
    for (int i = 1; i < n; ++i)
        record.straight.push_back(ToVec(&verts[3 * i]));
    if (record.straight.empty())
        record.straight.push_back(ToVec(agent.corridor.getTarget()));
    record.tail.assign(record.straight.size(), 0.0f);
    for (std::size_t i = record.straight.size() - 1; i-- > 0;)
        record.tail[i] =
            record.tail[i + 1] + glm::distance(record.straight[i], record.straight[i + 1]);
}

void NavigationWorld::ClearPath(AgentRecord& record) {
    record.hasDestination = false;
    record.hasPath = false;
    record.pending = false;
    record.status = NavPathStatus::Invalid;
    record.straight.clear();
    record.tail.clear();
}

}  // namespace engine
