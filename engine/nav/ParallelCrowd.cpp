#include "engine/nav/ParallelCrowd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <DetourObstacleAvoidance.h>

#include "engine/core/WorkerPool.h"
#include "engine/nav/VelocitySampler.h"

// What this file holds, in order:
//   helpers shared by the phases (agent states, neighbour lists, steering directions,
//     the goal distance and integration, as Detour's crowd has them);
//   set-up: Init, the per-thread scratch, Add, Remove, SetParams and ResetTarget;
//   --- The step: Step runs the phases below over the pool, each reading only what the phase
//     before wrote: CheckPath (stale corridors), OptimizeTopology, BuildGrid and
//     FindNeighbours, Sense (the local boundary), Steer, Avoid (the velocity sampler),
//     Resolve (the collision rounds) and MoveAlongMesh.

namespace engine {

namespace {

// The longest corridor an agent keeps, in polys.
constexpr int MaxCorridor = 256;
// Nodes of each thread's mesh query; the step's searches stay within a few polys.
constexpr int QueryNodes = 512;
// A corridor is checked this many polys ahead of the agent.
constexpr int CheckLookahead = 10;
// Seconds after a new path before the end of a short corridor asks for a longer one.
constexpr float ReplanDelay = 1.0f;
// Seconds between two topology optimizations of an agent's corridor.
constexpr float TopologyInterval = 0.5f;
constexpr float CollisionResolveFactor = 0.7f;
constexpr int CollisionIterations = 4;
// Items per chunk: sensing, avoidance and moving cost microseconds an agent, integration
// and collision resolution tens of nanoseconds.
constexpr int HeavyGrain = 8;
constexpr int ChunksPerThread = 32;
constexpr int LightGrain = 256;
// Below these many agents a phase runs on the calling thread alone: handing it to other
// threads would cost more than it saves.
constexpr int HeavyAlone = 32;
constexpr int LightAlone = 2048;
constexpr float MinCellSize = 0.05f;
// Agents spread wider than this (or not at a finite place) share one cell.
constexpr float MaxGridExtent = 1.0e6f;

bool Walking(const dtCrowdAgent& agent) {
    return agent.state == DT_CROWDAGENT_STATE_WALKING;
}

bool Targetless(const dtCrowdAgent& agent) {
    return agent.targetState == DT_CROWDAGENT_TARGET_NONE ||
           agent.targetState == DT_CROWDAGENT_TARGET_VELOCITY;
}

// Keeps the nearest neighbours, nearest first; among equally near ones the first found.
int AddNeighbour(int index, float distance, dtCrowdNeighbour* neighbours, int count) {
    constexpr int Max = DT_CROWDAGENT_MAX_NEIGHBOURS;
    int at = count;
    while (at > 0 && distance < neighbours[at - 1].dist)
        --at;
    if (at >= Max)
        return count;
    const int moved = std::min(count, Max - 1) - at;
    if (moved > 0)
        std::memmove(&neighbours[at + 1], &neighbours[at],
                     sizeof(dtCrowdNeighbour) * static_cast<std::size_t>(moved));
    neighbours[at].idx = index;
    neighbours[at].dist = distance;
    return std::min(count + 1, Max);
}

// Toward the next corner, bent toward the one after so the agent cuts turns smoothly.
void SmoothSteerDirection(const dtCrowdAgent& agent, float* direction) {
    if (agent.ncorners == 0) {
        dtVset(direction, 0.0f, 0.0f, 0.0f);
        return;
    }
    const float* p0 = &agent.cornerVerts[0];
    const float* p1 = &agent.cornerVerts[3 * std::min(1, agent.ncorners - 1)];
    float d0[3], d1[3];
    dtVsub(d0, p0, agent.npos);
    dtVsub(d1, p1, agent.npos);
    d0[1] = 0.0f;
    d1[1] = 0.0f;
    const float length0 = dtVlen(d0);
    const float length1 = dtVlen(d1);
    if (length1 > 0.001f)
        dtVscale(d1, d1, 1.0f / length1);
    direction[0] = d0[0] - d1[0] * length0 * 0.5f;
    direction[1] = 0.0f;
    direction[2] = d0[2] - d1[2] * length0 * 0.5f;
    dtVnormalize(direction);
}

void StraightSteerDirection(const dtCrowdAgent& agent, float* direction) {
    if (agent.ncorners == 0) {
        dtVset(direction, 0.0f, 0.0f, 0.0f);
        return;
    }
    dtVsub(direction, &agent.cornerVerts[0], agent.npos);
    direction[1] = 0.0f;
    dtVnormalize(direction);
}

// The distance to the end of the path when the end is among the corners, at most `range`.
float DistanceToGoal(const dtCrowdAgent& agent, float range) {
    if (agent.ncorners == 0)
        return range;
    if ((agent.cornerFlags[agent.ncorners - 1] & DT_STRAIGHTPATH_END) == 0)
        return range;
    return std::min(dtVdist2D(agent.npos, &agent.cornerVerts[3 * (agent.ncorners - 1)]), range);
}

// The velocity follows the planned one within the acceleration limit.
void Integrate(dtCrowdAgent& agent, float dt) {
    const float maxDelta = agent.params.maxAcceleration * dt;
    float dv[3];
    dtVsub(dv, agent.nvel, agent.vel);
    const float ds = dtVlen(dv);
    if (ds > maxDelta)
        dtVscale(dv, dv, maxDelta / ds);
    dtVadd(agent.vel, agent.vel, dv);
    if (dtVlen(agent.vel) > 0.0001f)
        dtVmad(agent.npos, agent.npos, agent.vel, dt);
    else
        dtVset(agent.vel, 0.0f, 0.0f, 0.0f);
}

}  // namespace

struct ParallelCrowd::Scratch {
    dtNavMeshQuery* query = nullptr;
    VelocitySampler avoidance;
    ~Scratch() { dtFreeNavMeshQuery(query); }
};

ParallelCrowd::ParallelCrowd()
    : _filter(std::make_unique<dtQueryFilter>()),
      _avoidance(std::make_unique<dtObstacleAvoidanceParams>()) {}

ParallelCrowd::~ParallelCrowd() = default;

bool ParallelCrowd::Init(const dtNavMesh& mesh, int capacity, float maxAgentRadius,
                         const Avoidance& avoidance) {
    static_assert(
        sizeof(Contacts::neighbours) == sizeof(std::int32_t) * DT_CROWDAGENT_MAX_NEIGHBOURS,
        "a packed neighbour list holds as many as the crowd keeps");
    _agents.reset();
    _motion.reset();
    _contacts.reset();
    _placed.reset();
    _capacity = 0;
    _active.clear();
    _activeDirty = false;
    _scratch.clear();
    _mesh = &mesh;
    capacity = std::max(capacity, 1);
    _agents.reset(new (std::nothrow) dtCrowdAgent[static_cast<std::size_t>(capacity)]());
    _motion.reset(new (std::nothrow) Motion[static_cast<std::size_t>(capacity)]());
    _contacts.reset(new (std::nothrow) Contacts[static_cast<std::size_t>(capacity)]());
    _placed.reset(new (std::nothrow) Place[static_cast<std::size_t>(capacity)]());
    if (_agents == nullptr || _motion == nullptr || _contacts == nullptr || _placed == nullptr) {
        _agents.reset();
        return false;
    }
    for (int i = 0; i < capacity; ++i) {
        if (!_agents[static_cast<std::size_t>(i)].corridor.init(MaxCorridor)) {
            _agents.reset();
            return false;
        }
    }
    _capacity = capacity;
    _placementExtents[0] = maxAgentRadius * 2.0f;
    _placementExtents[1] = maxAgentRadius * 1.5f;
    _placementExtents[2] = maxAgentRadius * 2.0f;

    dtObstacleAvoidanceParams& p = *_avoidance;
    p.velBias = 0.4f;
    p.weightDesVel = 2.0f;
    p.weightCurVel = 0.75f;
    p.weightSide = 0.75f;
    p.weightToi = 2.5f;
    p.horizTime = 2.5f;
    p.gridSize = 33;
    p.adaptiveDivs = avoidance.divisions;
    p.adaptiveRings = avoidance.rings;
    p.adaptiveDepth = avoidance.depth;
    return EnsureScratch(1);
}

bool ParallelCrowd::EnsureScratch(int threads) {
    while (static_cast<int>(_scratch.size()) < threads) {
        auto scratch = std::make_unique<Scratch>();
        scratch->query = dtAllocNavMeshQuery();
        if (scratch->query == nullptr || dtStatusFailed(scratch->query->init(_mesh, QueryNodes)))
            return false;
        _scratch.push_back(std::move(scratch));
    }
    return true;
}

int ParallelCrowd::Add(const float* position, const dtCrowdAgentParams& params) {
    if (_agents == nullptr || _scratch.empty())
        return -1;
    int index = -1;
    for (int i = 0; i < _capacity; ++i) {
        if (!_agents[static_cast<std::size_t>(i)].active) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;
    dtCrowdAgent& agent = _agents[static_cast<std::size_t>(index)];
    agent.params = params;
    float nearest[3];
    dtVcopy(nearest, position);
    dtPolyRef ref = 0;
    if (dtStatusFailed(_scratch[0]->query->findNearestPoly(position, _placementExtents,
                                                           _filter.get(), &ref, nearest))) {
        dtVcopy(nearest, position);
        ref = 0;
    }
    agent.corridor.reset(ref, nearest);
    agent.boundary.reset();
    agent.partial = false;
    agent.topologyOptTime = 0.0f;
    agent.targetReplanTime = 0.0f;
    agent.nneis = 0;
    agent.ncorners = 0;
    dtVset(agent.dvel, 0.0f, 0.0f, 0.0f);
    dtVset(agent.nvel, 0.0f, 0.0f, 0.0f);
    dtVset(agent.vel, 0.0f, 0.0f, 0.0f);
    dtVset(agent.disp, 0.0f, 0.0f, 0.0f);
    dtVcopy(agent.npos, nearest);
    agent.desiredSpeed = 0.0f;
    agent.state = ref != 0 ? DT_CROWDAGENT_STATE_WALKING : DT_CROWDAGENT_STATE_INVALID;
    agent.active = true;
    ResetTarget(index);
    _activeDirty = true;
    return index;
}

dtCrowdAgent* ParallelCrowd::Active(int index) {
    dtCrowdAgent* agent = Agent(index);
    return agent != nullptr && agent->active ? agent : nullptr;
}

void ParallelCrowd::Remove(int index) {
    if (dtCrowdAgent* agent = Active(index)) {
        agent->active = false;
        _activeDirty = true;
    }
}

dtCrowdAgent* ParallelCrowd::Agent(int index) {
    if (index < 0 || index >= _capacity)
        return nullptr;
    return &_agents[static_cast<std::size_t>(index)];
}

const dtCrowdAgent* ParallelCrowd::Agent(int index) const {
    return const_cast<ParallelCrowd*>(this)->Agent(index);
}

void ParallelCrowd::SetParams(int index, const dtCrowdAgentParams& params) {
    if (dtCrowdAgent* agent = Active(index))
        agent->params = params;
}

void ParallelCrowd::ResetTarget(int index) {
    dtCrowdAgent* agent = Active(index);
    if (agent == nullptr)
        return;
    agent->targetRef = 0;
    dtVset(agent->targetPos, 0.0f, 0.0f, 0.0f);
    dtVset(agent->dvel, 0.0f, 0.0f, 0.0f);
    agent->targetPathqRef = DT_PATHQ_INVALID;
    agent->targetReplan = false;
    agent->targetState = DT_CROWDAGENT_TARGET_NONE;
}

// --- The step ------------------------------------------------------------------------------

void ParallelCrowd::Step(float dt, WorkerPool& pool) {
    if (_agents == nullptr || !(dt > 0.0f))
        return;
    if (_activeDirty) {
        _active.clear();
        for (int i = 0; i < _capacity; ++i) {
            if (_agents[static_cast<std::size_t>(i)].active)
                _active.push_back(i);
        }
        _activeDirty = false;
    }
    const int count = static_cast<int>(_active.size());
    // Without a query object per thread the step cannot run; the agents stand this frame.
    if (count == 0 || !EnsureScratch(pool.ThreadCount()))
        return;
    auto each = [&](int grain, int alone, auto&& step) {
        if (count < alone) {
            for (int i : _active)
                step(i, *_scratch[0]);
            return;
        }
        pool.Run(count, grain, [&](int begin, int end, int thread) {
            Scratch& scratch = *_scratch[static_cast<std::size_t>(thread)];
            for (int k = begin; k < end; ++k)
                step(_active[static_cast<std::size_t>(k)], scratch);
        });
    };
    // Chunks of a big crowd grow with it, so the threads do not queue for the next chunk;
    // there are still dozens per thread for the fast ones to take over from the slow ones.
    const int heavyGrain = std::max(HeavyGrain, count / (ChunksPerThread * pool.ActiveThreads()));
    auto agent = [this](int index) -> dtCrowdAgent& {
        return _agents[static_cast<std::size_t>(index)];
    };

    // Each phase reads what the phases before it wrote and writes only its own agent, so
    // the agents of a phase may run in any order on any thread.
    each(heavyGrain, HeavyAlone, [&](int i, Scratch& s) { CheckPath(agent(i), s, dt); });
    OptimizeTopology(dt);
    BuildGrid();
    each(heavyGrain, HeavyAlone, [&](int i, Scratch& s) { Sense(i, s); });
    each(heavyGrain, HeavyAlone, [&](int i, Scratch& s) { Avoid(agent(i), s); });
    each(LightGrain, LightAlone, [&](int i, Scratch&) {
        if (Walking(agent(i))) {
            Integrate(agent(i), dt);
            dtVcopy(_motion[static_cast<std::size_t>(i)].pos, agent(i).npos);
        }
    });
    // A round reads the places the round before left and writes the other buffer, so each
    // round is one pass over the agents; the last one leaves them in Motion::pos.
    static_assert(CollisionIterations % 2 == 0, "the last collision round writes Motion::pos");
    for (int iteration = 0; iteration < CollisionIterations; ++iteration) {
        if (iteration % 2 == 0)
            each(LightGrain, LightAlone, [&](int i, Scratch&) { Resolve<true>(i); });
        else
            each(LightGrain, LightAlone, [&](int i, Scratch&) { Resolve<false>(i); });
    }
    each(heavyGrain, HeavyAlone, [&](int i, Scratch& s) {
        if (Walking(agent(i))) {
            dtVcopy(agent(i).npos, _motion[static_cast<std::size_t>(i)].pos);
            dtVcopy(agent(i).disp, _contacts[static_cast<std::size_t>(i)].disp);
        }
        MoveAlongMesh(agent(i), s);
    });
}

void ParallelCrowd::CheckPath(dtCrowdAgent& agent, Scratch& scratch, float dt) {
    if (!Walking(agent))
        return;
    agent.targetReplanTime += dt;
    dtNavMeshQuery& query = *scratch.query;
    bool replan = false;

    // The poly under the agent may be gone with a rebuilt tile: stand on the nearest one.
    dtPolyRef agentRef = agent.corridor.getFirstPoly();
    float agentPos[3];
    dtVcopy(agentPos, agent.npos);
    if (!query.isValidPolyRef(agentRef, _filter.get())) {
        float nearest[3];
        dtVcopy(nearest, agentPos);
        agentRef = 0;
        query.findNearestPoly(agentPos, _placementExtents, _filter.get(), &agentRef, nearest);
        dtVcopy(agentPos, nearest);
        if (agentRef == 0) {
            agent.corridor.reset(0, agentPos);
            agent.partial = false;
            agent.boundary.reset();
            agent.state = DT_CROWDAGENT_STATE_INVALID;
            return;
        }
        agent.corridor.fixPathStart(agentRef, agentPos);
        agent.boundary.reset();
        dtVcopy(agent.npos, agentPos);
        replan = true;
    }
    if (Targetless(agent))
        return;

    if (agent.targetState != DT_CROWDAGENT_TARGET_FAILED &&
        !query.isValidPolyRef(agent.targetRef, _filter.get())) {
        float nearest[3];
        dtVcopy(nearest, agent.targetPos);
        dtPolyRef ref = 0;
        query.findNearestPoly(agent.targetPos, _placementExtents, _filter.get(), &ref, nearest);
        agent.targetRef = ref;
        dtVcopy(agent.targetPos, nearest);
        replan = true;
        if (ref == 0) {
            agent.corridor.reset(agentRef, agentPos);
            agent.partial = false;
            agent.targetState = DT_CROWDAGENT_TARGET_NONE;
            return;
        }
    }
    if (!agent.corridor.isValid(CheckLookahead, &query, _filter.get()))
        replan = true;
    // A path longer than the corridor ends short of the target: ask for the rest in time.
    if (agent.targetState == DT_CROWDAGENT_TARGET_VALID && agent.targetReplanTime > ReplanDelay &&
        agent.corridor.getPathCount() < CheckLookahead &&
        agent.corridor.getLastPoly() != agent.targetRef)
        replan = true;
    if (replan) {
        agent.targetReplan = true;
        agent.targetReplanTime = 0.0f;
    }
}

void ParallelCrowd::OptimizeTopology(float dt) {
    // One corridor a step, the one that waited longest: cheap, and in a fixed order.
    dtCrowdAgent* chosen = nullptr;
    for (int i : _active) {
        dtCrowdAgent& agent = _agents[static_cast<std::size_t>(i)];
        if (!Walking(agent) || Targetless(agent) ||
            (agent.params.updateFlags & DT_CROWD_OPTIMIZE_TOPO) == 0)
            continue;
        agent.topologyOptTime += dt;
        if (agent.topologyOptTime >= TopologyInterval &&
            (chosen == nullptr || agent.topologyOptTime > chosen->topologyOptTime))
            chosen = &agent;
    }
    if (chosen != nullptr) {
        chosen->corridor.optimizePathTopology(_scratch[0]->query, _filter.get());
        chosen->topologyOptTime = 0.0f;
    }
}

void ParallelCrowd::BuildGrid() {
    float range = 0.0f;
    float minX = std::numeric_limits<float>::infinity(), maxX = -minX;
    float minZ = minX, maxZ = -minX;
    for (int i : _active) {
        const dtCrowdAgent& agent = _agents[static_cast<std::size_t>(i)];
        range = std::max(range, agent.params.collisionQueryRange);
        minX = std::min(minX, agent.npos[0]);
        maxX = std::max(maxX, agent.npos[0]);
        minZ = std::min(minZ, agent.npos[2]);
        maxZ = std::max(maxZ, agent.npos[2]);
    }
    if (!(maxX - minX < MaxGridExtent) || !(maxZ - minZ < MaxGridExtent)) {
        // Agents without a finite place, or spread over more than any level: one cell.
        minX = minZ = 0.0f;
        maxX = maxZ = 0.0f;
    }
    // Small cells let a query in a dense crowd stop at the nearest rings; a crowd spread
    // wide gets larger ones, so the grid never has many more cells than agents.
    _cellSize = std::max(range * 0.25f, MinCellSize);
    const double limit = 4.0 * static_cast<double>(_active.size()) + 4096.0;
    for (;;) {
        _columns = static_cast<int>((maxX - minX) / _cellSize) + 1;
        _rows = static_cast<int>((maxZ - minZ) / _cellSize) + 1;
        if (static_cast<double>(_columns) * _rows <= limit)
            break;
        _cellSize *= 2.0f;
    }
    _originX = minX;
    _originZ = minZ;

    const std::size_t cells = static_cast<std::size_t>(_columns) * static_cast<std::size_t>(_rows);
    _cellStart.assign(cells + 1, 0);
    _entries.resize(_active.size());
    auto cellOf = [this](const float* p) {
        return static_cast<std::size_t>(Row(p[2])) * static_cast<std::size_t>(_columns) +
               static_cast<std::size_t>(Column(p[0]));
    };
    for (int i : _active)
        ++_cellStart[cellOf(_agents[static_cast<std::size_t>(i)].npos) + 1];
    for (std::size_t c = 1; c <= cells; ++c)
        _cellStart[c] += _cellStart[c - 1];
    std::vector<std::uint32_t> cursor(_cellStart.begin(), _cellStart.end() - 1);
    // In index order, so every query sees its candidates in the same order.
    for (int i : _active) {
        const dtCrowdAgent& agent = _agents[static_cast<std::size_t>(i)];
        const float* p = agent.npos;
        _entries[cursor[cellOf(p)]++] = {p[0], p[1], p[2], agent.params.height, i};
        Motion& motion = _motion[static_cast<std::size_t>(i)];
        dtVcopy(motion.pos, agent.npos);
        dtVcopy(motion.vel, agent.vel);
        dtVcopy(motion.dvel, agent.dvel);
        motion.radius = agent.params.radius;
    }
}

int ParallelCrowd::Column(float x) const {
    const float c = std::floor((x - _originX) / _cellSize);
    return c >= 0.0f ? (c < static_cast<float>(_columns) ? static_cast<int>(c) : _columns - 1) : 0;
}

int ParallelCrowd::Row(float z) const {
    const float r = std::floor((z - _originZ) / _cellSize);
    return r >= 0.0f ? (r < static_cast<float>(_rows) ? static_cast<int>(r) : _rows - 1) : 0;
}

void ParallelCrowd::FindNeighbours(int index) {
    dtCrowdAgent& agent = _agents[static_cast<std::size_t>(index)];
    // Copied out: the neighbour list is written as the search goes, and the compiler would
    // otherwise read the agent's place again after every write.
    const float x = agent.npos[0], y = agent.npos[1], z = agent.npos[2];
    const float height = agent.params.height;
    const float range = agent.params.collisionQueryRange;
    const float rangeSquared = range * range;
    dtCrowdNeighbour* neighbours = agent.neis;
    int count = 0;
    // The entries of the cells from column `first` to `last` of a row lie side by side, in
    // the order the cells would be visited one by one.
    auto visit = [&](int row, int first, int last) {
        const std::size_t rowStart =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(_columns);
        const std::uint32_t end = _cellStart[rowStart + static_cast<std::size_t>(last) + 1];
        for (std::uint32_t e = _cellStart[rowStart + static_cast<std::size_t>(first)]; e < end;
             ++e) {
            const GridEntry& other = _entries[e];
            if (other.agent == index)
                continue;
            if (std::fabs(y - other.y) >= (height + other.height) * 0.5f)
                continue;
            const float dx = x - other.x, dz = z - other.z;
            const float distanceSquared = dx * dx + dz * dz;
            if (distanceSquared > rangeSquared)
                continue;
            count = AddNeighbour(other.agent, distanceSquared, neighbours, count);
        }
    };
    // Rings of cells around the agent's own, nearest first: once the nearest neighbours
    // are all closer than the next ring can be, the search is over, so a dense crowd
    // costs no more per agent than a sparse one.
    const int column = Column(x), row = Row(z);
    const int left = Column(x - range), right = Column(x + range);
    const int bottom = Row(z - range), top = Row(z + range);
    const int rings = std::max({column - left, right - column, row - bottom, top - row});
    for (int ring = 0; ring <= rings; ++ring) {
        if (count == DT_CROWDAGENT_MAX_NEIGHBOURS && ring >= 1) {
            const float nearestInRing = static_cast<float>(ring - 1) * _cellSize;
            if (neighbours[count - 1].dist <= nearestInRing * nearestInRing)
                break;
        }
        const int first = std::max(column - ring, left), last = std::min(column + ring, right);
        for (int r = std::max(row - ring, bottom); r <= std::min(row + ring, top); ++r) {
            if (r == row - ring || r == row + ring) {
                visit(r, first, last);
            } else {
                if (column - ring >= left)
                    visit(r, column - ring, column - ring);
                if (column + ring <= right)
                    visit(r, column + ring, column + ring);
            }
        }
    }
    agent.nneis = count;
}

void ParallelCrowd::Sense(int index, Scratch& scratch) {
    dtCrowdAgent& agent = _agents[static_cast<std::size_t>(index)];
    Contacts& contacts = _contacts[static_cast<std::size_t>(index)];
    if (!Walking(agent)) {
        agent.nneis = 0;
        contacts.count = -1;
        return;
    }
    dtNavMeshQuery* query = scratch.query;
    // The walls around the agent, looked for again once it has moved a quarter of its
    // range or a wall's poly went away. Only avoidance looks at them.
    const float threshold = agent.params.collisionQueryRange * 0.25f;
    if ((agent.params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE) != 0 &&
        (dtVdist2DSqr(agent.npos, agent.boundary.getCenter()) > threshold * threshold ||
         !agent.boundary.isValid(query, _filter.get()))) {
        agent.boundary.update(agent.corridor.getFirstPoly(), agent.npos,
                              agent.params.collisionQueryRange, query, _filter.get());
    }
    FindNeighbours(index);
    contacts.count = agent.nneis;
    for (int j = 0; j < agent.nneis; ++j)
        contacts.neighbours[j] = agent.neis[j].idx;
    if (!Targetless(agent)) {
        agent.ncorners =
            agent.corridor.findCorners(agent.cornerVerts, agent.cornerFlags, agent.cornerPolys,
                                       DT_CROWDAGENT_MAX_CORNERS, query, _filter.get());
        // A corner beyond the next one in plain sight is walked to directly.
        if ((agent.params.updateFlags & DT_CROWD_OPTIMIZE_VIS) != 0 && agent.ncorners > 0) {
            const float* target = &agent.cornerVerts[3 * std::min(1, agent.ncorners - 1)];
            agent.corridor.optimizePathVisibility(target, agent.params.pathOptimizationRange, query,
                                                  _filter.get());
        }
    }
    Steer(agent);
    dtVcopy(_motion[static_cast<std::size_t>(index)].dvel, agent.dvel);
}

void ParallelCrowd::Steer(dtCrowdAgent& agent) {
    if (agent.targetState == DT_CROWDAGENT_TARGET_NONE)
        return;
    float dvel[3] = {0.0f, 0.0f, 0.0f};
    if (agent.targetState == DT_CROWDAGENT_TARGET_VELOCITY) {
        dtVcopy(dvel, agent.targetPos);
        agent.desiredSpeed = dtVlen(agent.targetPos);
    } else {
        if ((agent.params.updateFlags & DT_CROWD_ANTICIPATE_TURNS) != 0)
            SmoothSteerDirection(agent, dvel);
        else
            StraightSteerDirection(agent, dvel);
        // Slow down over the last two radii of the path.
        const float slowDownRadius = agent.params.radius * 2.0f;
        const float speedScale =
            slowDownRadius > 0.0f ? DistanceToGoal(agent, slowDownRadius) / slowDownRadius : 1.0f;
        agent.desiredSpeed = agent.params.maxSpeed;
        dtVscale(dvel, dvel, agent.desiredSpeed * speedScale);
    }

    if ((agent.params.updateFlags & DT_CROWD_SEPARATION) != 0) {
        const float separation = agent.params.collisionQueryRange;
        const float inverse = separation > 0.0f ? 1.0f / separation : 0.0f;
        float weightSum = 0.0f;
        float disp[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < agent.nneis; ++j) {
            const Motion& neighbour = _motion[static_cast<std::size_t>(agent.neis[j].idx)];
            float diff[3];
            dtVsub(diff, agent.npos, neighbour.pos);
            diff[1] = 0.0f;
            const float distanceSquared = dtVlenSqr(diff);
            if (distanceSquared < 0.00001f || distanceSquared > separation * separation)
                continue;
            const float distance = std::sqrt(distanceSquared);
            const float weight = agent.params.separationWeight *
                                 (1.0f - (distance * inverse) * (distance * inverse));
            dtVmad(disp, disp, diff, weight / distance);
            weightSum += 1.0f;
        }
        if (weightSum > 0.0001f) {
            dtVmad(dvel, dvel, disp, 1.0f / weightSum);
            const float speedSquared = dtVlenSqr(dvel);
            const float desiredSquared = agent.desiredSpeed * agent.desiredSpeed;
            if (speedSquared > desiredSquared)
                dtVscale(dvel, dvel, desiredSquared / speedSquared);
        }
    }
    dtVcopy(agent.dvel, dvel);
}

void ParallelCrowd::Avoid(dtCrowdAgent& agent, Scratch& scratch) {
    if (!Walking(agent))
        return;
    if ((agent.params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE) == 0) {
        dtVcopy(agent.nvel, agent.dvel);
        return;
    }
    VelocitySampler& avoidance = scratch.avoidance;
    avoidance.Reset();
    for (int j = 0; j < agent.nneis; ++j) {
        const Motion& neighbour = _motion[static_cast<std::size_t>(agent.neis[j].idx)];
        avoidance.AddCircle(neighbour.pos, neighbour.radius, neighbour.vel, neighbour.dvel);
    }
    for (int j = 0; j < agent.boundary.getSegmentCount(); ++j) {
        const float* s = agent.boundary.getSegment(j);
        // Only walls the agent faces from the open side.
        if (dtTriArea2D(agent.npos, s, s + 3) < 0.0f)
            continue;
        avoidance.AddSegment(s, s + 3);
    }
    avoidance.Sample(agent.npos, agent.params.radius, agent.desiredSpeed, agent.vel, agent.dvel,
                     agent.nvel, *_avoidance);
}

template <bool FromMotion>
void ParallelCrowd::Resolve(int index) {
    auto from = [this](int i) -> const float* {
        if constexpr (FromMotion)
            return _motion[static_cast<std::size_t>(i)].pos;
        else
            return _placed[static_cast<std::size_t>(i)].pos;
    };
    float* to = FromMotion ? _placed[static_cast<std::size_t>(index)].pos
                           : _motion[static_cast<std::size_t>(index)].pos;
    Contacts& contacts = _contacts[static_cast<std::size_t>(index)];
    const float* position = from(index);
    if (contacts.count < 0) {
        dtVcopy(to, position);
        return;
    }
    const Motion& self = _motion[static_cast<std::size_t>(index)];
    dtVset(contacts.disp, 0.0f, 0.0f, 0.0f);
    float weightSum = 0.0f;
    for (int j = 0; j < contacts.count; ++j) {
        const int other = contacts.neighbours[j];
        const Motion& neighbour = _motion[static_cast<std::size_t>(other)];
        float diff[3];
        dtVsub(diff, position, from(other));
        diff[1] = 0.0f;
        const float reach = self.radius + neighbour.radius;
        float distance = dtVlenSqr(diff);
        if (distance > reach * reach)
            continue;
        distance = std::sqrt(distance);
        float penetration = reach - distance;
        if (distance < 0.0001f) {
            // Agents on top of each other part to opposite sides.
            const float* dvel = self.dvel;
            if (index > other)
                dtVset(diff, -dvel[2], 0.0f, dvel[0]);
            else
                dtVset(diff, dvel[2], 0.0f, -dvel[0]);
            penetration = 0.01f;
        } else {
            penetration = (1.0f / distance) * (penetration * 0.5f) * CollisionResolveFactor;
        }
        dtVmad(contacts.disp, contacts.disp, diff, penetration);
        weightSum += 1.0f;
    }
    if (weightSum > 0.0001f)
        dtVscale(contacts.disp, contacts.disp, 1.0f / weightSum);
    dtVadd(to, position, contacts.disp);
}

void ParallelCrowd::MoveAlongMesh(dtCrowdAgent& agent, Scratch& scratch) {
    if (!Walking(agent))
        return;
    agent.corridor.movePosition(agent.npos, scratch.query, _filter.get());
    dtVcopy(agent.npos, agent.corridor.getPos());
    // An agent without a path keeps only the poly it stands on.
    if (Targetless(agent)) {
        agent.corridor.reset(agent.corridor.getFirstPoly(), agent.npos);
        agent.partial = false;
    }
}

}  // namespace engine
