#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>

#include "bench/QuietLog.h"
#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSource.h"
#include "engine/nav/NavigationWorld.h"

// The farm's navigation at scale: a 200 x 200 unit field with plots walled off by obstacles,
// slimes wandering to random reachable points, and the farmer steered one unit ahead every
// frame as the stick does, as the focus of the level of detail.
namespace {

constexpr float Dt = 1.0f / 60.0f;
// Half the field's edge. The ground size and the random picks both use it, so picks cover the
// whole field.
constexpr float Half = 100.0f;

// Picks a new random destination each time its agent arrives. Farm adds the agent before this
// component, so it is there whenever Awake runs.
class Slime : public engine::ComponentBase<Slime> {
public:
    void Awake() override { _agent = GetGameObject().GetComponent<engine::NavMeshAgent>(); }
    void Update() override {
        // A path still being computed counts as travelling. Otherwise a slime could replace its
        // destination before the path to it was ready.
        if (_agent->PathPending() || _agent->RemainingDistance() > _agent->StoppingDistance())
            return;
        engine::Random& random = GetEngine().GetRandom();
        const glm::vec3 pick(random.Range(-Half, Half), 0.0f, random.Range(-Half, Half));
        // When no walkable point lies near the pick, nothing changes and the slime draws again in
        // its next Update.
        if (auto point = engine::NavigationWorld::Of(GetEngine()).SamplePosition(pick, 3.0f))
            _agent->SetDestination(*point);
    }

private:
    engine::NavMeshAgent* _agent = nullptr;
};

// Walks in a circle and never arrives, so the crowd gets a new destination from it every frame.
class Farmer : public engine::ComponentBase<Farmer> {
public:
    void Awake() override { _agent = GetGameObject().GetComponent<engine::NavMeshAgent>(); }
    void Update() override {
        // 0.4 radians per second is a full turn in about 15.7 s. At the speed of 5 that Farm sets,
        // the circle has a radius of about 5 / 0.4 = 12.5 units.
        _angle += 0.4f * GetEngine().GetTime().DeltaTime();
        const glm::vec3 stick(std::sin(_angle), 0.0f, std::cos(_angle));
        // The stick vector has length 1, so the target stays one unit ahead of wherever the farmer
        // is now.
        _agent->SetDestination(GetTransform().Position() + stick);
    }

private:
    engine::NavMeshAgent* _agent = nullptr;
    float _angle = 0.0f;
};

void AddField(engine::Engine& engine) {
    engine::GameObject& ground = engine.CreateObject("Ground");
    // With a height of 1, the centre at -0.5 puts the top of the ground at y = 0, the height of
    // all the random picks.
    ground.GetTransform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<engine::NavMeshSource>().SetSize({2 * Half, 1, 2 * Half});
    // A grid of plots, every other one still for sale and blocked, plus a few fences.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Keeps the plots whose i + j is even, 18 of the 36. Their centres lie 30 units apart
            // from -75 to 75, and the first one made is at (-75, -75).
            if ((i + j) % 2 != 0)
                continue;
            engine::GameObject& plot = engine.CreateObject("Plot");
            plot.GetTransform().SetPosition({-75.0f + 30.0f * i, 0.5f, -75.0f + 30.0f * j});
            plot.AddComponent<engine::NavMeshObstacle>().SetSize({10, 1, 10});
        }
    }
    for (int i = 0; i < 8; ++i) {
        engine::GameObject& fence = engine.CreateObject("Fence");
        // x runs from -60 to 59 while z cycles through -7.5, 0 and 7.5. The yaw grows by 25
        // degrees per fence, so the mesh also has to cut around edges that are not aligned with
        // the axes.
        fence.GetTransform().SetPosition({-60.0f + 17.0f * i, 0.5f, 7.5f * (i % 3) - 7.5f});
        fence.GetTransform().SetEulerAngles({0, 25.0f * i, 0});
        fence.AddComponent<engine::NavMeshObstacle>().SetSize({8, 1, 0.5f});
    }
}

struct Farm {
    Farm(int slimes, bool levelOfDetail, int threads = 0) {
        AddField(engine);
        auto& world = engine::NavigationWorld::Of(engine);
        if (threads > 0)
            world.SetThreadCount(threads);
        // The field is built in code and always bakes; a failure would show as a missing row.
        static_cast<void>(world.Build());
        engine::GameObject& farmer = engine.CreateObject("Farmer");
        farmer.AddComponent<engine::NavMeshAgent>().SetSpeed(5.0f);
        farmer.AddComponent<Farmer>();
        if (levelOfDetail)
            world.SetFocus(&farmer);
        engine::Random placement(7);
        for (int i = 0; i < slimes; ++i) {
            engine::GameObject& o = engine.CreateObject("Slime");
            const glm::vec3 pick(placement.Range(-Half, Half), 0.0f, placement.Range(-Half, Half));
            o.GetTransform().SetPosition(world.SamplePosition(pick, 10.0f).value_or(glm::vec3(0)));
            auto& agent = o.AddComponent<engine::NavMeshAgent>();
            agent.SetSpeed(2.0f);
            agent.SetStoppingDistance(0.5f);
            o.AddComponent<Slime>();
        }
        // Past the first burst of path requests, into steady wandering.
        for (int i = 0; i < 600; ++i)
            engine.Frame(Dt);
    }
    bench::QuietLog quiet;
    engine::Engine engine;
};

// The second argument switches the level of detail by setting or leaving out the focus. Building
// and warming up the farm happens before the timed loop.
void CrowdFrame(benchmark::State& state) {
    Farm farm(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        farm.engine.Frame(Dt);
    state.counters["agents"] =
        static_cast<double>(engine::NavigationWorld::Of(farm.engine).AgentCount());
    state.counters["threads"] = engine::NavigationWorld::Of(farm.engine).ThreadsInUse();
}
BENCHMARK(CrowdFrame)
    ->ArgNames({"slimes", "detail"})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

// The library's crowd as it comes: one crowd, default avoidance, every agent stepped every
// frame, on our mesh with our agents' places, sizes, speeds and destinations, and wandering
// by the same rule when an agent arrives.
class RawCrowd {
public:
    // Collects every object with an agent, the farmer included, so in this crowd the farmer
    // wanders like a slime.
    explicit RawCrowd(engine::Engine& engine) : _engine(engine), _crowd(dtAllocCrowd()) {
        auto& world = engine::NavigationWorld::Of(engine);
        std::vector<engine::NavMeshAgent*> agents;
        for (engine::GameObject* o : engine.AllObjects()) {
            if (auto* agent = o->GetComponent<engine::NavMeshAgent>())
                agents.push_back(agent);
        }
        // The tests run left to right, so init is reached only with a crowd and a mesh. The crowd
        // has room for exactly the collected agents, with 0.5 as the largest agent radius. The
        // cast is there because init takes a non-const mesh; the navigation world still owns it.
        _ok = _crowd != nullptr && world.DetourMesh() != nullptr &&
              _crowd->init(static_cast<int>(agents.size()), 0.5f,
                           const_cast<dtNavMesh*>(world.DetourMesh()));
        for (engine::NavMeshAgent* agent : agents) {
            if (!_ok)
                break;
            // Zeroing the struct leaves the fields not set below at 0, among them the query filter
            // type, which matches the getFilter(0) in Send.
            dtCrowdAgentParams p{};
            p.radius = agent->Radius();
            p.height = agent->Height();
            p.maxAcceleration = agent->Acceleration();
            p.maxSpeed = agent->Speed();
            // Both ranges scale with the agent: a radius of 0.5 gives 4 and 15 units.
            p.collisionQueryRange = agent->Radius() * 8.0f;
            p.pathOptimizationRange = agent->Radius() * 30.0f;
            p.separationWeight = 2.0f;
            p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE |
                            DT_CROWD_SEPARATION | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
            const glm::vec3 at = agent->GetTransform().Position();
            // addAgent reads three consecutive floats starting at x and returns -1 when it has no
            // free slot.
            const int index = _crowd->addAgent(&at.x, &p);
            if (index < 0)
                continue;
            // _stopping and _indices grow together, so entry i of both belongs to the same agent.
            // The floor of 0.05 keeps an agent with a stopping distance of 0 from having to hit
            // its target exactly.
            _stopping.push_back(std::max(agent->StoppingDistance(), 0.05f));
            _indices.push_back(index);
            Send(index, agent->Destination());
        }
    }
    ~RawCrowd() { dtFreeCrowd(_crowd); }
    RawCrowd(const RawCrowd&) = delete;
    RawCrowd& operator=(const RawCrowd&) = delete;

    bool Ok() const { return _ok; }

    void Frame() {
        auto& world = engine::NavigationWorld::Of(_engine);
        for (std::size_t i = 0; i < _indices.size(); ++i) {
            const dtCrowdAgent* a = _crowd->getAgent(_indices[i]);
            // The crowd lists only the next few corners of a path, so the last one listed may be
            // just a bend; the END flag tells that it is the destination. ncorners > 0 has to be
            // tested before ncorners - 1 is used as an index. The distance ignores height.
            const bool arrived =
                a->targetState == DT_CROWDAGENT_TARGET_VALID && a->ncorners > 0 &&
                (a->cornerFlags[a->ncorners - 1] & DT_STRAIGHTPATH_END) != 0 &&
                dtVdist2D(a->npos, &a->cornerVerts[3 * (a->ncorners - 1)]) <= _stopping[i];
            // Agents whose target failed or was never set also get a new one, or they would stand
            // still for the rest of the run. Agents with a request still under way are left alone.
            if (!arrived && a->targetState != DT_CROWDAGENT_TARGET_FAILED &&
                a->targetState != DT_CROWDAGENT_TARGET_NONE)
                continue;
            // The same generator that Slime::Update draws from, so the two crowds take turns on
            // one random sequence.
            engine::Random& random = _engine.GetRandom();
            const glm::vec3 pick(random.Range(-Half, Half), 0.0f, random.Range(-Half, Half));
            if (auto point = world.SamplePosition(pick, 3.0f))
                Send(_indices[i], *point);
        }
        _crowd->update(Dt, nullptr);
    }

private:
    // A move request needs a mesh polygon as well as a point, so the destination is first snapped
    // to the nearest polygon within 4 units sideways and 2 up or down. If there is none, ref stays
    // 0 and the agent keeps the target it had.
    void Send(int index, const glm::vec3& destination) {
        dtPolyRef ref = 0;
        float nearest[3];
        const float extents[3] = {4.0f, 2.0f, 4.0f};
        _crowd->getNavMeshQuery()->findNearestPoly(&destination.x, extents, _crowd->getFilter(0),
                                                   &ref, nearest);
        if (ref != 0)
            _crowd->requestMoveTarget(index, ref, nearest);
    }

    engine::Engine& _engine;
    dtCrowd* _crowd;
    bool _ok = false;
    std::vector<int> _indices;
    std::vector<float> _stopping;
};

// Our crowd frame (the agents' own updates and the navigation stage) beside the library's
// crowd update of the same agents, alternately in one run, so both meet the same machine.
void CrowdVersusLibrary(benchmark::State& state) {
    Farm farm(static_cast<int>(state.range(0)), true, static_cast<int>(state.range(1)));
    // Starts from the positions and destinations the agents have after Farm's warm-up. Being
    // declared after farm, it is destroyed first.
    RawCrowd raw(farm.engine);
    if (!raw.Ok()) {
        state.SkipWithError("the library's crowd could not be set up");
        return;
    }
    // The library's crowd gets into its stride too.
    for (int i = 0; i < 120; ++i)
        raw.Frame();
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, library = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        farm.engine.Frame(Dt);
        // One clock reading ends our part and starts the library's, so no time falls between the
        // two.
        const auto middle = Clock::now();
        raw.Frame();
        const auto end = Clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        library += std::chrono::duration<double>(end - middle).count();
        // The reported time covers both crowds together; the counters below split it.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // Divides the summed time by the number of iterations, which gives microseconds per frame. The
    // ratio needs no such division: sums of 2 s and 4 s give 0.5, meaning ours took half the time.
    const auto perFrame = benchmark::Counter::kAvgIterations;
    state.counters["ours_us"] = benchmark::Counter(ours * 1e6, perFrame);
    state.counters["library_us"] = benchmark::Counter(library * 1e6, perFrame);
    state.counters["ratio"] = library > 0.0 ? ours / library : 0.0;
    state.counters["threads"] = engine::NavigationWorld::Of(farm.engine).ThreadsInUse();
}
// pool:0 is the machine's default number of threads, pool:1 the calling thread alone.
BENCHMARK(CrowdVersusLibrary)
    ->ArgNames({"slimes", "pool"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void MeshBuild(benchmark::State& state) {
    bench::QuietLog quiet;
    engine::Engine engine;
    AddField(engine);
    auto& world = engine::NavigationWorld::Of(engine);
    for (auto _ : state) {
        if (!world.Build()) {
            state.SkipWithError("the navigation mesh could not be built");
            break;
        }
    }
    state.counters["tiles"] = world.TileCount();
    state.counters["polys"] = world.PolyCount();
    state.counters["threads"] = world.ThreadCount();
}
BENCHMARK(MeshBuild)->Unit(benchmark::kMillisecond);

// Buying a plot: its obstacle switches off and the tiles under it are rebuilt at once, then
// it switches back on (two rebuilds per iteration).
void ObstacleSwitch(benchmark::State& state) {
    bench::QuietLog quiet;
    engine::Engine engine;
    AddField(engine);
    auto& world = engine::NavigationWorld::Of(engine);
    if (!world.Build()) {
        state.SkipWithError("the navigation mesh could not be built");
        return;
    }
    engine::NavMeshObstacle* plot =
        engine.FindByPath("Plot")->GetComponent<engine::NavMeshObstacle>();
    for (auto _ : state) {
        plot->SetEnabled(false);
        benchmark::DoNotOptimize(world.SamplePosition({-75, 0, -75}, 1.0f));
        plot->SetEnabled(true);
        benchmark::DoNotOptimize(world.SamplePosition({-75, 0, -75}, 1.0f));
    }
}
BENCHMARK(ObstacleSwitch)->Unit(benchmark::kMillisecond);

}  // namespace
