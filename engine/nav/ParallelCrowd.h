#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;
struct dtCrowdAgent;
struct dtCrowdAgentParams;
struct dtObstacleAvoidanceParams;

namespace engine {

class WorkerPool;

// A crowd of navigation agents whose step runs on every thread of a worker pool. It moves
// its agents as a Detour crowd does, built from the same pieces (path corridor, local
// boundary, obstacle-avoidance sampling, collision resolution), but each phase of the step
// reads only what the phase before it wrote, so the agents of one phase can be shared out
// over threads, each with its own query objects. An agent's result depends only on the
// crowd's state, never on the thread that computed it: a step gives the same bytes on one
// thread as on eight.
//
// Paths are the owner's business: agents get their corridors from outside, and an agent
// whose corridor went stale (a rebuilt tile, the end of a path longer than the corridor)
// is marked with targetReplan for its owner to find it a new one; meanwhile it follows
// what it has. The meshes we build have no off-mesh links, so none are traversed.
class ParallelCrowd {
public:
    // Velocity samples of the avoidance: divisions per ring, rings, refinement depth.
    struct Avoidance {
        unsigned char divisions = 7;
        unsigned char rings = 2;
        unsigned char depth = 5;
    };

    ParallelCrowd();
    ~ParallelCrowd();
    ParallelCrowd(const ParallelCrowd&) = delete;
    ParallelCrowd& operator=(const ParallelCrowd&) = delete;

    // Makes room for `capacity` agents on the mesh, forgetting any agents it had. Returns
    // false when memory runs out.
    bool Init(const dtNavMesh& mesh, int capacity, float maxAgentRadius,
              const Avoidance& avoidance);
    int Capacity() const { return _capacity; }

    // Adds an agent at the mesh point nearest to `position` (walking when there is one).
    // Returns its index, the lowest free one, or -1 when the crowd is full.
    int Add(const float* position, const dtCrowdAgentParams& params);
    void Remove(int index);
    // The agent at an index below the capacity, whether in use or not (its `active`
    // says); nullptr for any other index.
    dtCrowdAgent* Agent(int index);
    const dtCrowdAgent* Agent(int index) const;
    void SetParams(int index, const dtCrowdAgentParams& params);
    // Forgets the agent's target; it slows down and stands.
    void ResetTarget(int index);

    // Moves every agent by dt seconds.
    void Step(float dt, WorkerPool& pool);

private:
    struct Scratch;
    // An agent in the neighbour grid, with what a neighbour query looks at, so queries
    // need not touch the agents themselves.
    struct GridEntry {
        float x, y, z;
        float height;
        std::int32_t agent;
    };

    // What a phase reads of an agent's neighbours, packed: an agent record is over half a
    // kilobyte, and a dense crowd reads each one from several neighbours' steps. Kept equal
    // to the record's values at the moments the phases read them.
    struct Motion {
        float pos[3];
        float vel[3];
        float dvel[3];
        float radius;
    };

    // What collision resolution reads of an agent itself, packed the same way: it goes over
    // every agent several times a step. The resolved place goes back and forth between
    // Motion::pos and Place until the last round is done.
    struct Contacts {
        float disp[3];
        std::int32_t count;  // neighbours, or -1 for an agent that does not walk
        std::int32_t neighbours[6];
    };
    // An agent's place between two rounds of collision resolution.
    struct Place {
        float pos[3];
    };
    dtCrowdAgent* Active(int index);
    bool EnsureScratch(int threads);
    void CheckPath(dtCrowdAgent& agent, Scratch& scratch, float dt);
    void OptimizeTopology(float dt);
    void BuildGrid();
    void Sense(int index, Scratch& scratch);
    void FindNeighbours(int index);
    void Steer(dtCrowdAgent& agent);
    void Avoid(dtCrowdAgent& agent, Scratch& scratch);
    // One round of collision resolution: reads the places in Motion::pos and writes the
    // resolved ones to Place, or the other way round.
    template <bool FromMotion>
    void Resolve(int index);
    void MoveAlongMesh(dtCrowdAgent& agent, Scratch& scratch);
    int Column(float x) const;
    int Row(float z) const;

    const dtNavMesh* _mesh = nullptr;
    std::unique_ptr<dtCrowdAgent[]> _agents;
    std::unique_ptr<Motion[]> _motion;      // by agent index
    std::unique_ptr<Contacts[]> _contacts;  // by agent index
    std::unique_ptr<Place[]> _placed;       // by agent index
    int _capacity = 0;
    std::vector<int> _active;  // indices in use, ascending
    bool _activeDirty = false;
    float _placementExtents[3] = {0.0f, 0.0f, 0.0f};
    std::unique_ptr<dtQueryFilter> _filter;
    std::unique_ptr<dtObstacleAvoidanceParams> _avoidance;
    std::vector<std::unique_ptr<Scratch>> _scratch;  // one per pool thread

    // The neighbour grid of this step: a dense grid of cells over the agents' bounds, the
    // agents sorted by cell.
    float _cellSize = 1.0f;
    float _originX = 0.0f;
    float _originZ = 0.0f;
    int _columns = 1;
    int _rows = 1;
    std::vector<std::uint32_t> _cellStart;
    std::vector<GridEntry> _entries;
};

}  // namespace engine
