#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/core/StageHandler.h"
#include "engine/core/WorkerPoolTuner.h"
#include "engine/nav/CrowdLane.h"
#include "engine/nav/NavBuildSettings.h"
#include "engine/nav/NavPath.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;
struct dtCrowdAgent;
struct dtCrowdAgentParams;

namespace engine {

class Engine;
class GameObject;
class NavMeshAgent;
class NavMeshData;
class NavMeshObstacle;
class WorkerPool;

// The navigation of one engine: the mesh baked from the scene's NavMeshSource boxes, cut by
// its NavMeshObstacle boxes, and the crowd that moves its NavMeshAgent components. It steps
// once a frame in the engine's navigation stage with the frame's scaled time.
//
// Cost is kept down by level of detail: agents within DetailRadius of the focus object (the
// player) are stepped every frame with full avoidance; the others are stepped in turns, a
// share of them each frame with the time gathered since their last step and without
// avoidance, and their objects glide on their velocity in between. Without a focus every
// agent gets the full treatment.
//
// The mesh build and the crowd's step share their work out over a pool of threads; what
// either produces is the same whatever the number of threads (see ParallelCrowd).
class NavigationWorld {
public:
    static constexpr int AllAreas = -1;

    explicit NavigationWorld(Engine& engine);
    ~NavigationWorld();
    NavigationWorld(const NavigationWorld&) = delete;
    NavigationWorld& operator=(const NavigationWorld&) = delete;

    // The engine's navigation, created on first use.
    static NavigationWorld& Of(Engine& engine);
    // Called by Engine::SetSystem: plugs the crowd update into the frame.
    void Install(Engine& engine);

    // --- Mesh --------------------------------------------------------------------------
    // Bakes the mesh from every NavMeshSource in the scene, active or not, then cuts it with
    // the obstacles that are switched on and puts every agent back on it. Returns false
    // (and logs why) when nothing could be baked; there is then no mesh. Agents and queries
    // bake on demand when no mesh was built yet.
    [[nodiscard]] bool Build();
    bool IsBuilt() const { return _data != nullptr; }
    // Settings for the next build.
    const NavBuildSettings& Settings() const { return _settings; }
    void SetSettings(const NavBuildSettings& settings) { _settings = settings; }
    int TileCount() const;
    int PolyCount() const;
    // The baked mesh, for benchmarks that run the library's own crowd on the same mesh;
    // nullptr before a build.
    const dtNavMesh* DetourMesh() const;

    // --- Queries -------------------------------------------------------------------------
    // The nearest mesh point within maxDistance of `point` on a poly whose area's bit is set
    // in areaMask; none when no such point lies within the distance.
    std::optional<glm::vec3> SamplePosition(const glm::vec3& point, float maxDistance,
                                            int areaMask = AllAreas);
    // The path an agent would take between the mesh points nearest to the two positions.
    NavPath CalculatePath(const glm::vec3& from, const glm::vec3& to);

    // --- Level of detail ---------------------------------------------------------------
    void SetFocus(GameObject* focus) { _focus = focus; }
    float DetailRadius() const { return _detailRadius; }
    void SetDetailRadius(float radius);
    // Frames between two steps of an agent outside the detail radius (1 = every frame).
    int FarUpdateInterval() const { return _farInterval; }
    void SetFarUpdateInterval(int frames);
    // New paths computed per frame; more requests wait for the next frames in order.
    int PathBudget() const { return _pathBudgetPerFrame; }
    void SetPathBudget(int paths) { _pathBudgetPerFrame = paths < 1 ? 1 : paths; }
    int AgentCount() const { return _agentCount; }

    // --- Threads -----------------------------------------------------------------------
    static constexpr int MaxThreads = 64;
    // The threads that build the mesh and step the crowd, the calling one included; by
    // default WorkerPool::DefaultThreadCount(). 1 does all the work on the calling thread.
    // The crowd's step uses as many of them as are fastest at the time (a busy machine
    // gets fewer; see WorkerPoolTuner).
    int ThreadCount() const;
    void SetThreadCount(int threads);
    // How many of them the crowd's last step used.
    int ThreadsInUse() const;
    // Uses this pool from now on (tests hand in pools whose threads cannot start).
    void SetWorkerPool(std::shared_ptr<WorkerPool> pool);
    // The pool the crowd steps on, started now if it was not yet, for other parts of the
    // frame to share (see PhysicsWorld::SetWorkerPool).
    std::shared_ptr<WorkerPool> SharedPool();

    // --- Frame -------------------------------------------------------------------------
    // The navigation stage of a frame; the engine calls it.
    void Update(float dt);

private:
    friend class NavMeshAgent;
    friend class NavMeshObstacle;

    struct AgentRecord {
        NavMeshAgent* agent = nullptr;
        int lane = -1;  // -1 while not on the mesh
        int index = -1;
        bool hasDestination = false;
        bool hasPath = false;
        bool pending = false;
        bool cornersFresh = false;  // the crowd's corners belong to the current path
        bool warnedOffMesh = false;
        bool queued = false;  // in the path queue
        NavPathStatus status = NavPathStatus::Invalid;
        glm::vec3 destination{0.0f};
        glm::vec3 written{0.0f};  // the position last given to the object
        // The whole straight path from where it was computed, and the length from each
        // corner to its end, so the remaining distance needs no search once corners move.
        std::vector<glm::vec3> straight;
        std::vector<float> tail;
        std::size_t cursor = 0;
    };

    struct ObstacleRecord {
        NavMeshObstacle* obstacle = nullptr;
        std::uint32_t ref = 0;
    };

    // Agent interface (through NavMeshAgent).
    void AddAgent(NavMeshAgent& agent);
    void RemoveAgent(NavMeshAgent& agent);
    void AgentParamsChanged(NavMeshAgent& agent);
    bool SetDestination(NavMeshAgent& agent, const glm::vec3& destination);
    void ResetPath(NavMeshAgent& agent);
    glm::vec3 Destination(const NavMeshAgent& agent);
    bool HasPath(const NavMeshAgent& agent);
    bool PathPending(const NavMeshAgent& agent);
    NavPathStatus PathStatus(const NavMeshAgent& agent);
    glm::vec3 SteeringTarget(const NavMeshAgent& agent);
    float RemainingDistance(const NavMeshAgent& agent);
    glm::vec3 Velocity(const NavMeshAgent& agent);
    bool Warp(NavMeshAgent& agent, const glm::vec3& position);
    bool IsOnNavMesh(const NavMeshAgent& agent);

    // Obstacle interface (through NavMeshObstacle).
    void AddObstacle(NavMeshObstacle& obstacle);
    void RemoveObstacle(NavMeshObstacle& obstacle);
    void RecarveObstacle(NavMeshObstacle& obstacle);
    bool IsCarving(const NavMeshObstacle& obstacle) const;
    void Carve(ObstacleRecord& record);

    // Brings the mesh up to date: bakes it when agents or queries need one, applies
    // obstacle changes and puts agents that wait for it on the mesh.
    bool Sync();
    void ResetLanes();
    void Place(AgentRecord& record);
    void Unplace(AgentRecord& record);
    dtCrowdAgent* CrowdAgent(const AgentRecord& record);
    CrowdLane& LaneOf(const AgentRecord& record) {
        return _lanes[static_cast<std::size_t>(record.lane)];
    }
    int FarLaneFor(int slot) const;
    void MoveToLane(AgentRecord& record, int lane);
    void AssignLanes();
    void ComputePath(int slot);
    void QueuePath(int slot);
    void ServePathQueue();
    void ReplanAll();
    void RefreshStraightPath(AgentRecord& record);
    void ClearPath(AgentRecord& record);
    void CheckArrival(AgentRecord& record);
    void WriteTransform(AgentRecord& record, float dt);
    dtCrowdAgentParams ParamsFor(const NavMeshAgent& agent) const;
    void GrowLane(int lane);
    int LaneFor(const glm::vec3& position, int slot) const;
    void FollowObject(int slot, const glm::vec3& position);

    // Runs body(slot) for every agent slot, spread over the pool when there are many.
    void ForSlots(const std::function<void(std::size_t)>& body);
    // Runs find(slot) for every agent slot the same way, then act(slot) on this thread, in
    // slot order, for each slot find returned true for; nothing find decides may depend on
    // what act does.
    void FindThenAct(const std::function<bool(std::size_t)>& find,
                     const std::function<void(std::size_t)>& act);
    AgentRecord* RecordOf(const NavMeshAgent& agent);
    WorkerPool& Pool();
    bool FindNearest(const glm::vec3& point, const glm::vec3& halfExtents, std::uint32_t& ref,
                     glm::vec3& nearest);

    Engine& _engine;
    StageHandler _stage;
    StageHandler _wakeStage;
    NavBuildSettings _settings;
    std::unique_ptr<NavMeshData> _data;
    dtNavMeshQuery* _query = nullptr;
    std::unique_ptr<dtQueryFilter> _filter;
    bool _buildFailed = false;  // a bake on demand failed; wait for an explicit Build
    int _threads = 1;
    std::shared_ptr<WorkerPool> _pool;
    WorkerPoolTuner _tuner;

    std::vector<CrowdLane> _lanes;  // 0: near the focus; 1..: far, stepped in turns
    std::vector<AgentRecord> _agents;
    std::vector<int> _freeAgentSlots;
    int _agentCount = 0;
    std::vector<int> _unplaced;  // slots of agents waiting for the mesh
    std::vector<char> _marks;    // by slot: what a pass over every agent found to do

    std::vector<ObstacleRecord> _obstacles;
    std::vector<int> _freeObstacleSlots;

    std::deque<int> _pathQueue;
    int _pathBudgetPerFrame = 32;
    int _pathBudget = 32;

    Ref<GameObject> _focus;
    float _detailRadius = 30.0f;
    int _farInterval = 4;
    long long _frame = 0;
};

}  // namespace engine
