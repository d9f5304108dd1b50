#include "engine/nav/NavigationWorld.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/WorkerPool.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshData.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavigationDetail.h"

namespace engine {

using namespace navdetail;

NavigationWorld::NavigationWorld(Engine& engine)
    : _engine(engine),
      _filter(std::make_unique<dtQueryFilter>()),
      _threads(WorkerPool::DefaultThreadCount()) {}

void NavigationWorld::Install(Engine& engine) {
    _stage = StageHandler(engine, FrameStage::Navigation,
                          [this] { Update(_engine.GetTime().DeltaTime()); });
    // Workers that slept since the last step are woken while the frame's animation and
    // routines run, so the first job of the step finds them awake.
    _wakeStage = StageHandler(engine, FrameStage::Animation, [this] {
        if (_pool != nullptr && _agentCount > 0)
            _pool->WakeUp();
    });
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

// --- Threads ---------------------------------------------------------------------------

int NavigationWorld::ThreadCount() const {
    return _pool != nullptr ? _pool->ThreadCount() : _threads;
}

void NavigationWorld::SetThreadCount(int threads) {
    threads = std::clamp(threads, 1, MaxThreads);
    if (_pool != nullptr && _pool->ThreadCount() == threads && threads == _threads)
        return;
    _threads = threads;
    _pool.reset();
    _tuner = WorkerPoolTuner();
}

int NavigationWorld::ThreadsInUse() const {
    return _pool != nullptr ? _pool->ActiveThreads() : _threads;
}

void NavigationWorld::SetWorkerPool(std::shared_ptr<WorkerPool> pool) {
    _pool = std::move(pool);
    _tuner = WorkerPoolTuner();
    if (_pool != nullptr)
        _threads = _pool->ThreadCount();
}

std::shared_ptr<WorkerPool> NavigationWorld::SharedPool() {
    Pool();
    return _pool;
}

WorkerPool& NavigationWorld::Pool() {
    // Started on first use, so a world that never builds or steps starts no threads.
    if (_pool == nullptr)
        _pool = std::make_shared<WorkerPool>(_threads - 1);
    return *_pool;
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

    // Objects that game code moved since the last update take their agents along. Whether
    // one moved depends on nothing the moves change, so it is found out on every thread and
    // the moves are made in slot order.
    FindThenAct(
        [this](std::size_t slot) {
            const AgentRecord& r = _agents[slot];
            if (r.agent == nullptr || r.lane < 0)
                return false;
            const glm::vec3 d = r.agent->GetTransform().Position() - r.written;
            return glm::dot(d, d) > MovedEpsilon * MovedEpsilon;
        },
        [this](std::size_t slot) {
            FollowObject(static_cast<int>(slot), _agents[slot].agent->GetTransform().Position());
        });

    AssignLanes();
    ServePathQueue();

    if (dt > 0.0f) {
        std::vector<char> stepped(_lanes.size(), 0);
        WorkerPool& pool = Pool();
        _tuner.Prepare(pool);
        // The wall clock only chooses how many threads step the crowd, which moves it the
        // same on any number: nothing the game sees depends on it.
        const auto start = std::chrono::steady_clock::now();
        int work = 0;
        for (std::size_t i = 0; i < _lanes.size(); ++i) {
            _lanes[i].Gather(dt);
            if (_lanes[i].Due(_frame - 1)) {
                work += _lanes[i].Count();
                _lanes[i].Step(pool);
                stepped[i] = 1;
            }
        }
        _tuner.Record(
            pool, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            work);
        // Arrival touches only the agent's own crowd record, so it is decided on every
        // thread; the path queue is shared and filled afterwards, in slot order.
        FindThenAct(
            [&](std::size_t slot) {
                AgentRecord& r = _agents[slot];
                if (r.agent == nullptr || r.lane < 0 || !stepped[static_cast<std::size_t>(r.lane)])
                    return false;
                r.cornersFresh = true;
                // A corridor that went stale on the way is searched again within the path
                // budget; the agent follows what is left of it meanwhile.
                dtCrowdAgent& crowdAgent = *CrowdAgent(r);
                bool replan = false;
                if (crowdAgent.targetReplan) {
                    crowdAgent.targetReplan = false;
                    replan = r.hasDestination && r.hasPath;
                }
                CheckArrival(r);
                return replan;
            },
            [this](std::size_t slot) { QueuePath(static_cast<int>(slot)); });
    }
    // An object at the root of the scene is placed by its own transform alone, so those are
    // written on every thread; an agent under a parent waits until they are done, since its
    // parent may be an agent's object too. Most scenes have none of those.
    std::atomic<bool> parented{false};
    ForSlots([&](std::size_t slot) {
        AgentRecord& r = _agents[slot];
        if (r.agent == nullptr || r.lane < 0)
            return;
        if (r.agent->GetGameObject().Parent() == nullptr)
            WriteTransform(r, dt);
        else
            parented.store(true, std::memory_order_relaxed);
    });
    if (!parented.load(std::memory_order_relaxed))
        return;
    for (AgentRecord& r : _agents) {
        if (r.agent != nullptr && r.lane >= 0 && r.agent->GetGameObject().Parent() != nullptr)
            WriteTransform(r, dt);
    }
}

void NavigationWorld::ForSlots(const std::function<void(std::size_t)>& body) {
    const int count = static_cast<int>(_agents.size());
    if (count < ParallelSlots) {
        for (int slot = 0; slot < count; ++slot)
            body(static_cast<std::size_t>(slot));
        return;
    }
    Pool().Run(count, SlotGrain, [&](int begin, int end, int) {
        for (int slot = begin; slot < end; ++slot)
            body(static_cast<std::size_t>(slot));
    });
}

void NavigationWorld::FindThenAct(const std::function<bool(std::size_t)>& find,
                                  const std::function<void(std::size_t)>& act) {
    _marks.assign(_agents.size(), 0);
    ForSlots([&](std::size_t slot) { _marks[slot] = find(slot) ? 1 : 0; });
    for (std::size_t slot = 0; slot < _agents.size(); ++slot) {
        if (_marks[slot] != 0)
            act(slot);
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

}  // namespace engine
