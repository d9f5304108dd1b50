#include "engine/nav/NavigationWorld.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavBox.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshData.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSource.h"
#include "platform/Log.h"

namespace engine {

namespace {

constexpr int MaxPathPolys = 256;
constexpr int MaxStraight = MaxPathPolys + 2;
constexpr int QueryNodes = 4096;
constexpr int InitialLaneCapacity = 64;
// A destination that moved less than this follows along the surface instead of a new search.
constexpr float FollowRange = 3.0f;
// Hysteresis of the detail radius, so an agent on its edge does not switch every frame.
constexpr float DetailMargin = 2.0f;
// A moved object is noticed when it is this far from where the agent put it.
constexpr float MovedEpsilon = 1e-3f;
// How far around a destination a mesh point is looked for: a destination inside an obstacle
// or just off the mesh edge still leads somewhere.
constexpr float DestinationReach = 4.0f;

glm::vec3 ToVec(const float* v) {
    return {v[0], v[1], v[2]};
}

bool Finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float HorizontalDistanceSquared(const glm::vec3& a, const glm::vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// Collects the nearest point of the polys whose area is in the mask.
class NearestInAreas final : public dtPolyQuery {
public:
    NearestInAreas(const dtNavMeshQuery& query, const float* point, std::uint32_t mask)
        : _query(query), _point(point), _mask(mask) {}

    void process(const dtMeshTile* /*tile*/, dtPoly** polys, dtPolyRef* refs, int count) override {
        for (int i = 0; i < count; ++i) {
            const unsigned area = polys[i]->getArea();
            if (area >= 32 || (_mask & (1u << area)) == 0)
                continue;
            float closest[3];
            if (dtStatusFailed(_query.closestPointOnPoly(refs[i], _point, closest, nullptr)))
                continue;
            const float d = dtVdistSqr(closest, _point);
            if (d < bestDistanceSquared) {
                bestDistanceSquared = d;
                dtVcopy(best, closest);
            }
        }
    }

    float bestDistanceSquared = std::numeric_limits<float>::infinity();
    float best[3] = {0.0f, 0.0f, 0.0f};

private:
    const dtNavMeshQuery& _query;
    const float* _point;
    std::uint32_t _mask;
};

}  // namespace

NavigationWorld::NavigationWorld(Engine& engine)
    : _engine(engine), _filter(std::make_unique<dtQueryFilter>()) {}

void NavigationWorld::Install(Engine& engine) {
    _stage = StageHandler(engine, FrameStage::Navigation,
                          [this] { Update(_engine.GetTime().DeltaTime()); });
}

NavigationWorld::~NavigationWorld() {
    for (AgentRecord& r : _agents) {
        if (r.agent != nullptr) {
            r.agent->_world = nullptr;
            r.agent->_slot = -1;
        }
    }
    for (ObstacleRecord& r : _obstacles) {
        if (r.obstacle != nullptr) {
            r.obstacle->_world = nullptr;
            r.obstacle->_slot = -1;
        }
    }
    _lanes.clear();
    dtFreeNavMeshQuery(_query);
}

NavigationWorld& NavigationWorld::Of(Engine& engine) {
    if (NavigationWorld* world = engine.GetSystem<NavigationWorld>())
        return *world;
    return engine.SetSystem(std::make_shared<NavigationWorld>(engine));
}

// --- Mesh ------------------------------------------------------------------------------

bool NavigationWorld::Build() {
    std::vector<NavMeshData::Source> sources;
    for (GameObject* object : _engine.AllObjects()) {
        if (object->IsMarkedForDestroy())
            continue;
        for (NavMeshSource* source : object->GetComponents<NavMeshSource>()) {
            sources.push_back(
                {NavBox::FromLocal(object->GetTransform(), source->Center(), source->Size()),
                 source->Area()});
        }
    }
    std::string error;
    std::unique_ptr<NavMeshData> data = NavMeshData::Build(sources, _settings, error);

    // Everything that refers to the old mesh goes; agents keep their destinations.
    for (std::size_t slot = 0; slot < _agents.size(); ++slot) {
        AgentRecord& r = _agents[slot];
        if (r.agent == nullptr)
            continue;
        const bool wasPlaced = r.lane >= 0;
        Unplace(r);
        r.hasPath = false;
        r.straight.clear();
        if (wasPlaced)
            _unplaced.push_back(static_cast<int>(slot));
    }
    _lanes.clear();
    _pathQueue.clear();
    for (AgentRecord& r : _agents)
        r.queued = false;
    for (ObstacleRecord& r : _obstacles)
        r.ref = 0;
    dtFreeNavMeshQuery(_query);
    _query = nullptr;
    _data = std::move(data);

    if (_data == nullptr) {
        _buildFailed = true;
        platform::Log::Error("Navigation: no mesh was built: " + error + ".");
        return false;
    }
    _buildFailed = false;
    _query = dtAllocNavMeshQuery();
    if (_query == nullptr || dtStatusFailed(_query->init(&_data->Mesh(), QueryNodes))) {
        platform::Log::Error("Navigation: no mesh was built: out of memory for its queries.");
        dtFreeNavMeshQuery(_query);
        _query = nullptr;
        _data.reset();
        _buildFailed = true;
        return false;
    }
    ResetLanes();
    for (ObstacleRecord& r : _obstacles) {
        if (r.obstacle != nullptr)
            Carve(r);
    }
    _data->Flush();
    platform::Log::Info("Navigation: baked " + std::to_string(sources.size()) +
                        " walkable source(s) into " + std::to_string(_data->TileCount()) +
                        " tile(s) with " + std::to_string(_data->PolyCount()) + " poly(s).");
    Sync();
    return true;
}

int NavigationWorld::TileCount() const {
    return _data != nullptr ? _data->TileCount() : 0;
}

int NavigationWorld::PolyCount() const {
    return _data != nullptr ? _data->PolyCount() : 0;
}

void NavigationWorld::ResetLanes() {
    _lanes.clear();
    CrowdLane::Quality nearQuality;
    nearQuality.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE |
                              DT_CROWD_SEPARATION | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
    // Fewer refinement steps than the library's default: the difference does not show at a
    // game's agent density and it saves much of the cost of avoidance. The division count
    // must stay odd: with an even one this version of the sampler leaves one sample of its
    // pattern unset, and agents then move differently from run to run.
    nearQuality.avoidanceDivs = 7;
    nearQuality.avoidanceRings = 2;
    nearQuality.avoidanceDepth = 3;
    nearQuality.collisionRangeInRadii = 8.0f;
    _lanes.emplace_back(nearQuality, 1, 0);

    // Far agents follow their corridors and keep apart through collision handling only.
    CrowdLane::Quality farQuality;
    farQuality.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;
    farQuality.collisionRangeInRadii = 4.0f;
    const int farLanes = _farInterval > 1 ? _farInterval : 0;
    for (int i = 0; i < farLanes; ++i)
        _lanes.emplace_back(farQuality, _farInterval, i);

    const float maxRadius = std::max(_settings.agentRadius, 0.5f);
    for (CrowdLane& lane : _lanes) {
        if (!lane.Init(_data->Mesh(), InitialLaneCapacity, maxRadius))
            platform::Log::Error("Navigation: out of memory for the crowd.");
    }
}

void NavigationWorld::GrowLane(int lane) {
    CrowdLane& current = _lanes[static_cast<std::size_t>(lane)];
    CrowdLane bigger = current.EmptyCopy();
    if (!bigger.Init(_data->Mesh(), std::max(current.Capacity(), 1) * 2,
                     std::max(_settings.agentRadius, 0.5f))) {
        platform::Log::Error("Navigation: out of memory for a larger crowd.");
        return;
    }
    bigger.Gather(current.Gathered());
    for (AgentRecord& r : _agents) {
        if (r.agent == nullptr || r.lane != lane)
            continue;
        r.index = bigger.Transplant(current.Agent(r.index));
        if (r.index < 0)
            r.lane = -1;
    }
    current = std::move(bigger);
}

// --- Queries ---------------------------------------------------------------------------

bool NavigationWorld::FindNearest(const glm::vec3& point, const glm::vec3& halfExtents,
                                  std::uint32_t& ref, glm::vec3& nearest) {
    if (_query == nullptr || !Finite(point))
        return false;
    dtPolyRef found = 0;
    float p[3];
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    const float center[3] = {point.x, point.y, point.z};
    // Detour reports success with no poly when nothing lies in the box.
    if (dtStatusFailed(_query->findNearestPoly(center, extents, _filter.get(), &found, p)) ||
        found == 0)
        return false;
    ref = found;
    nearest = ToVec(p);
    return true;
}

std::optional<glm::vec3> NavigationWorld::SamplePosition(const glm::vec3& point, float maxDistance,
                                                         int areaMask) {
    if (!Finite(point) || !(maxDistance >= 0.0f) || !std::isfinite(maxDistance) || !Sync())
        return std::nullopt;
    const float center[3] = {point.x, point.y, point.z};
    const float extents[3] = {maxDistance, maxDistance, maxDistance};
    NearestInAreas nearest(*_query, center, static_cast<std::uint32_t>(areaMask));
    _query->queryPolygons(center, extents, _filter.get(), &nearest);
    // The poly search covers a box; only points within the sphere count.
    if (!(nearest.bestDistanceSquared <= maxDistance * maxDistance))
        return std::nullopt;
    return ToVec(nearest.best);
}

NavPath NavigationWorld::CalculatePath(const glm::vec3& from, const glm::vec3& to) {
    NavPath result;
    if (!Sync())
        return result;
    std::uint32_t startRef = 0, endRef = 0;
    glm::vec3 start, end;
    const float r = _settings.agentRadius;
    if (!FindNearest(from, {2.0f * r + 0.5f, _settings.agentHeight, 2.0f * r + 0.5f}, startRef,
                     start) ||
        !FindNearest(to, {DestinationReach, _settings.agentHeight, DestinationReach}, endRef, end))
        return result;
    dtPolyRef path[MaxPathPolys];
    int count = 0;
    const dtStatus status = _query->findPath(startRef, endRef, &start.x, &end.x, _filter.get(),
                                             path, &count, MaxPathPolys);
    if (dtStatusFailed(status) || count == 0)
        return result;
    glm::vec3 last = end;
    if (path[count - 1] != endRef)
        _query->closestPointOnPoly(path[count - 1], &end.x, &last.x, nullptr);
    float verts[MaxStraight * 3];
    int n = 0;
    _query->findStraightPath(&start.x, &last.x, path, count, verts, nullptr, nullptr, &n,
                             MaxStraight);
    for (int i = 0; i < n; ++i)
        result.corners.push_back(ToVec(&verts[3 * i]));
    result.status = dtStatusDetail(status, DT_PARTIAL_RESULT) ? NavPathStatus::Partial
                                                              : NavPathStatus::Complete;
    return result;
}

// --- Level of detail -------------------------------------------------------------------

void NavigationWorld::SetDetailRadius(float radius) {
    if (std::isfinite(radius))
        _detailRadius = std::max(radius, 0.0f);
}

void NavigationWorld::SetFarUpdateInterval(int frames) {
    frames = std::clamp(frames, 1, 16);
    if (frames == _farInterval)
        return;
    _farInterval = frames;
    if (_data == nullptr)
        return;
    // New lanes: gather every agent in the near lane first, then rebuild the far ones.
    for (AgentRecord& r : _agents) {
        if (r.agent != nullptr && r.lane > 0)
            MoveToLane(r, 0);
    }
    CrowdLane nearLane = std::move(_lanes[0]);
    ResetLanes();
    _lanes[0] = std::move(nearLane);
}

int NavigationWorld::FarLaneFor(int slot) const {
    if (_lanes.size() <= 1)
        return 0;
    return 1 + slot % static_cast<int>(_lanes.size() - 1);
}

int NavigationWorld::LaneFor(const glm::vec3& position, int slot) const {
    const GameObject* focus = _focus.Get();
    if (focus == nullptr)
        return 0;
    const float d2 = HorizontalDistanceSquared(position, focus->GetTransform().Position());
    return d2 <= _detailRadius * _detailRadius ? 0 : FarLaneFor(slot);
}

void NavigationWorld::MoveToLane(AgentRecord& record, int lane) {
    if (record.lane == lane || record.lane < 0)
        return;
    if (_lanes[static_cast<std::size_t>(lane)].IsFull())
        GrowLane(lane);
    CrowdLane& from = LaneOf(record);
    CrowdLane& to = _lanes[static_cast<std::size_t>(lane)];
    const int index = to.Transplant(from.Agent(record.index));
    if (index < 0)
        return;
    from.Remove(record.index);
    record.lane = lane;
    record.index = index;
}

void NavigationWorld::AssignLanes() {
    const GameObject* focus = _focus.Get();
    if (focus == nullptr) {
        for (AgentRecord& r : _agents) {
            if (r.agent != nullptr && r.lane > 0)
                MoveToLane(r, 0);
        }
        return;
    }
    const glm::vec3 center = focus->GetTransform().Position();
    const float enter = _detailRadius * _detailRadius;
    const float leave = (_detailRadius + DetailMargin) * (_detailRadius + DetailMargin);
    for (std::size_t slot = 0; slot < _agents.size(); ++slot) {
        AgentRecord& r = _agents[slot];
        if (r.agent == nullptr || r.lane < 0)
            continue;
        const float d2 = HorizontalDistanceSquared(ToVec(CrowdAgent(r)->npos), center);
        if (r.lane == 0 && d2 > leave)
            MoveToLane(r, FarLaneFor(static_cast<int>(slot)));
        else if (r.lane > 0 && d2 < enter)
            MoveToLane(r, 0);
    }
}

// --- Frame -----------------------------------------------------------------------------

bool NavigationWorld::Sync() {
    if (_data == nullptr) {
        if (_buildFailed || !Build())
            return false;
    }
    if (_data->HasPendingChanges() && _data->Flush())
        ReplanAll();
    if (!_unplaced.empty()) {
        std::vector<int> waiting;
        waiting.swap(_unplaced);
        for (int slot : waiting) {
            AgentRecord& r = _agents[static_cast<std::size_t>(slot)];
            if (r.agent != nullptr && r.lane < 0) {
                Place(r);
                if (r.lane < 0)
                    _unplaced.push_back(slot);
            }
        }
    }
    return true;
}

void NavigationWorld::Update(float dt) {
    ++_frame;
    _pathBudget = _pathBudgetPerFrame;
    if (_agentCount == 0 && _data == nullptr)
        return;
    if (!Sync())
        return;

    // Objects that game code moved since the last update take their agents along.
    for (std::size_t slot = 0; slot < _agents.size(); ++slot) {
        AgentRecord& r = _agents[slot];
        if (r.agent == nullptr || r.lane < 0)
            continue;
        const glm::vec3 position = r.agent->GetTransform().Position();
        const glm::vec3 d = position - r.written;
        if (glm::dot(d, d) > MovedEpsilon * MovedEpsilon)
            FollowObject(static_cast<int>(slot), position);
    }

    AssignLanes();
    ServePathQueue();

    if (dt > 0.0f) {
        std::vector<char> stepped(_lanes.size(), 0);
        for (std::size_t i = 0; i < _lanes.size(); ++i) {
            _lanes[i].Gather(dt);
            if (_lanes[i].Due(_frame - 1)) {
                _lanes[i].Step();
                stepped[i] = 1;
            }
        }
        for (AgentRecord& r : _agents) {
            if (r.agent == nullptr || r.lane < 0 || !stepped[static_cast<std::size_t>(r.lane)])
                continue;
            r.cornersFresh = true;
            CheckArrival(r);
        }
    }
    for (AgentRecord& r : _agents) {
        if (r.agent != nullptr && r.lane >= 0)
            WriteTransform(r, dt);
    }
}

void NavigationWorld::WriteTransform(AgentRecord& record, float dt) {
    const dtCrowdAgent& agent = *CrowdAgent(record);
    glm::vec3 position = ToVec(agent.npos);
    const glm::vec3 velocity = ToVec(agent.vel);
    // A far agent waiting for its turn glides on its velocity, so it does not stutter.
    const float ahead = record.lane > 0 ? LaneOf(record).Gathered() : 0.0f;
    position += velocity * ahead;
    Transform& transform = record.agent->GetTransform();
    transform.SetPosition(position);
    record.written = transform.Position();

    const float speed2 = velocity.x * velocity.x + velocity.z * velocity.z;
    if (!record.agent->UpdateRotation() || speed2 < 1e-6f || dt <= 0.0f)
        return;
    const glm::vec3 forward = transform.Forward();
    const float current = std::atan2(forward.x, forward.z);
    const float target = std::atan2(velocity.x, velocity.z);
    float delta = std::remainder(target - current, 2.0f * glm::pi<float>());
    const float step = glm::radians(record.agent->AngularSpeed()) * dt;
    if (std::fabs(delta) > step)
        delta = delta > 0.0f ? step : -step;
    transform.SetRotation(glm::angleAxis(current + delta, glm::vec3(0.0f, 1.0f, 0.0f)));
}

void NavigationWorld::CheckArrival(AgentRecord& record) {
    if (!record.hasPath)
        return;
    dtCrowdAgent& agent = *CrowdAgent(record);
    if (agent.targetState != DT_CROWDAGENT_TARGET_VALID)
        return;
    // The crowd slows down near the end but never stops; arrival is ours to decide, and only
    // once the end is among the next corners.
    float remaining;
    if (agent.ncorners == 0) {
        remaining = dtVdist(agent.npos, agent.corridor.getTarget());
    } else {
        if ((agent.cornerFlags[agent.ncorners - 1] & DT_STRAIGHTPATH_END) == 0) {
            LaneOf(record).SetFinalApproach(record.index, false);
            return;
        }
        remaining = dtVdist(agent.npos, agent.cornerVerts);
        for (int i = 1; i < agent.ncorners; ++i)
            remaining += dtVdist(&agent.cornerVerts[3 * (i - 1)], &agent.cornerVerts[3 * i]);
    }
    const float threshold =
        std::max(record.agent->StoppingDistance(), NavMeshAgent::ArrivalEpsilon);
    CrowdLane& lane = LaneOf(record);
    if (remaining > threshold) {
        lane.SetFinalApproach(record.index, remaining < threshold + 2.0f * record.agent->Radius());
        return;
    }
    lane.SetFinalApproach(record.index, false);
    lane.ResetTarget(record.index);
    dtVset(agent.vel, 0.0f, 0.0f, 0.0f);
    dtVset(agent.dvel, 0.0f, 0.0f, 0.0f);
    dtVset(agent.nvel, 0.0f, 0.0f, 0.0f);
    record.hasPath = false;
    record.straight.clear();
    record.tail.clear();
}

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

// --- Agents ----------------------------------------------------------------------------

NavigationWorld::AgentRecord* NavigationWorld::RecordOf(const NavMeshAgent& agent) {
    if (agent._world != this || agent._slot < 0 ||
        static_cast<std::size_t>(agent._slot) >= _agents.size())
        return nullptr;
    AgentRecord& r = _agents[static_cast<std::size_t>(agent._slot)];
    return r.agent == &agent ? &r : nullptr;
}

dtCrowdAgent* NavigationWorld::CrowdAgent(const AgentRecord& record) {
    return &_lanes[static_cast<std::size_t>(record.lane)].Agent(record.index);
}

dtCrowdAgentParams NavigationWorld::ParamsFor(const NavMeshAgent& agent) const {
    dtCrowdAgentParams p{};
    p.radius = agent.Radius();
    p.height = agent.Height();
    p.maxAcceleration = agent.Acceleration();
    p.maxSpeed = agent.Speed();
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
    if (r.lane < 0)
        _unplaced.push_back(slot);
}

void NavigationWorld::RemoveAgent(NavMeshAgent& agent) {
    AgentRecord* r = RecordOf(agent);
    if (r == nullptr)
        return;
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
    const float reach = 2.0f * agent.Radius() + 0.5f;
    if (!FindNearest(position, {reach, agent.Height(), reach}, ref, nearest)) {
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
    const int index = _lanes[static_cast<std::size_t>(lane)].Add(&nearest.x, ParamsFor(agent));
    if (index < 0)
        return;
    record.lane = lane;
    record.index = index;
    record.warnedOffMesh = false;
    agent.GetTransform().SetPosition(nearest);
    record.written = agent.GetTransform().Position();
    if (record.hasDestination)
        QueuePath(slot);
}

void NavigationWorld::Unplace(AgentRecord& record) {
    if (record.lane >= 0 && static_cast<std::size_t>(record.lane) < _lanes.size())
        LaneOf(record).Remove(record.index);
    record.lane = -1;
    record.index = -1;
}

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
    if (!FindNearest(destination, {DestinationReach, agent.Height(), DestinationReach}, ref,
                     target))
        return false;
    r->destination = target;
    r->hasDestination = true;

    // A destination that moves a little (one that follows a stick every frame) slides the
    // end of the current corridor along the surface instead of searching again.
    dtCrowdAgent& crowdAgent = *CrowdAgent(*r);
    if (r->hasPath && !r->pending && r->status == NavPathStatus::Complete &&
        crowdAgent.targetState == DT_CROWDAGENT_TARGET_VALID &&
        crowdAgent.corridor.getLastPoly() == crowdAgent.targetRef &&
        HorizontalDistanceSquared(target, ToVec(crowdAgent.corridor.getTarget())) <=
            FollowRange * FollowRange) {
        crowdAgent.corridor.moveTargetPosition(&target.x, _query, _filter.get());
        const glm::vec3 reached = ToVec(crowdAgent.corridor.getTarget());
        if (HorizontalDistanceSquared(reached, target) < 1e-6f) {
            crowdAgent.targetRef = crowdAgent.corridor.getLastPoly();
            dtVcopy(crowdAgent.targetPos, &reached.x);
            r->cornersFresh = false;
            RefreshStraightPath(*r);
            return true;
        }
    }
    if (_pathBudget > 0) {
        --_pathBudget;
        ComputePath(agent._slot);
    } else {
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
    if (r->pending)
        return glm::distance(position, r->destination);
    if (!r->hasPath)
        return 0.0f;
    if (!r->cornersFresh || a.ncorners == 0) {
        if (r->straight.empty())
            return glm::distance(position, ToVec(a.corridor.getTarget()));
        return glm::distance(position, r->straight.front()) + r->tail.front();
    }
    float along = glm::distance(position, ToVec(a.cornerVerts));
    for (int i = 1; i < a.ncorners; ++i)
        along += dtVdist(&a.cornerVerts[3 * (i - 1)], &a.cornerVerts[3 * i]);
    if ((a.cornerFlags[a.ncorners - 1] & DT_STRAIGHTPATH_END) != 0)
        return along;
    // Beyond the crowd's few corners the rest of the path is the same as when it was
    // straightened, as long as the last corner is one of its corners.
    const glm::vec3 last = ToVec(&a.cornerVerts[3 * (a.ncorners - 1)]);
    for (std::size_t j = r->cursor; j < r->straight.size(); ++j) {
        const glm::vec3 d = r->straight[j] - last;
        if (glm::dot(d, d) < 1e-4f) {
            r->cursor = j;
            return along + r->tail[j];
        }
    }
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

// --- Obstacles -------------------------------------------------------------------------

void NavigationWorld::AddObstacle(NavMeshObstacle& obstacle) {
    if (obstacle._world == this)
        return;
    int slot;
    if (!_freeObstacleSlots.empty()) {
        slot = _freeObstacleSlots.back();
        _freeObstacleSlots.pop_back();
    } else {
        slot = static_cast<int>(_obstacles.size());
        _obstacles.emplace_back();
    }
    ObstacleRecord& r = _obstacles[static_cast<std::size_t>(slot)];
    r = ObstacleRecord{&obstacle, 0};
    obstacle._world = this;
    obstacle._slot = slot;
    if (_data != nullptr)
        Carve(r);
}

void NavigationWorld::Carve(ObstacleRecord& record) {
    const NavMeshObstacle& o = *record.obstacle;
    record.ref = _data->AddObstacle(NavBox::FromLocal(o.GetTransform(), o.Center(), o.Size()));
    if (record.ref == 0) {
        platform::Log::Warning("Navigation: obstacle '" + o.GetGameObject().Name() +
                               "' cannot cut the mesh: too many obstacles are switched on.");
    }
}

void NavigationWorld::RemoveObstacle(NavMeshObstacle& obstacle) {
    if (obstacle._world != this || obstacle._slot < 0)
        return;
    ObstacleRecord& r = _obstacles[static_cast<std::size_t>(obstacle._slot)];
    if (_data != nullptr && r.ref != 0)
        _data->RemoveObstacle(r.ref);
    r = ObstacleRecord{};
    _freeObstacleSlots.push_back(obstacle._slot);
    obstacle._world = nullptr;
    obstacle._slot = -1;
}

void NavigationWorld::RecarveObstacle(NavMeshObstacle& obstacle) {
    if (obstacle._world != this || obstacle._slot < 0 || _data == nullptr)
        return;
    ObstacleRecord& r = _obstacles[static_cast<std::size_t>(obstacle._slot)];
    if (r.ref != 0)
        _data->RemoveObstacle(r.ref);
    Carve(r);
}

bool NavigationWorld::IsCarving(const NavMeshObstacle& obstacle) const {
    if (obstacle._world != this || obstacle._slot < 0 || _data == nullptr)
        return false;
    return _obstacles[static_cast<std::size_t>(obstacle._slot)].ref != 0;
}

}  // namespace engine
