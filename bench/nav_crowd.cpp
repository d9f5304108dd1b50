#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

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
constexpr float Half = 100.0f;

class Slime : public engine::ComponentBase<Slime> {
public:
    void Awake() override { _agent = GetGameObject().GetComponent<engine::NavMeshAgent>(); }
    void Update() override {
        if (_agent->PathPending() || _agent->RemainingDistance() > _agent->StoppingDistance())
            return;
        engine::Random& random = GetEngine().GetRandom();
        const glm::vec3 pick(random.Range(-Half, Half), 0.0f, random.Range(-Half, Half));
        if (auto point = engine::NavigationWorld::Of(GetEngine()).SamplePosition(pick, 3.0f))
            _agent->SetDestination(*point);
    }

private:
    engine::NavMeshAgent* _agent = nullptr;
};

class Farmer : public engine::ComponentBase<Farmer> {
public:
    void Awake() override { _agent = GetGameObject().GetComponent<engine::NavMeshAgent>(); }
    void Update() override {
        _angle += 0.4f * GetEngine().GetTime().DeltaTime();
        const glm::vec3 stick(std::sin(_angle), 0.0f, std::cos(_angle));
        _agent->SetDestination(GetTransform().Position() + stick);
    }

private:
    engine::NavMeshAgent* _agent = nullptr;
    float _angle = 0.0f;
};

void AddField(engine::Engine& engine) {
    engine::GameObject& ground = engine.CreateObject("Ground");
    ground.GetTransform().SetPosition({0, -0.5f, 0});
    ground.AddComponent<engine::NavMeshSource>().SetSize({2 * Half, 1, 2 * Half});
    // A grid of plots, every other one still for sale and blocked, plus a few fences.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            if ((i + j) % 2 != 0)
                continue;
            engine::GameObject& plot = engine.CreateObject("Plot");
            plot.GetTransform().SetPosition({-75.0f + 30.0f * i, 0.5f, -75.0f + 30.0f * j});
            plot.AddComponent<engine::NavMeshObstacle>().SetSize({10, 1, 10});
        }
    }
    for (int i = 0; i < 8; ++i) {
        engine::GameObject& fence = engine.CreateObject("Fence");
        fence.GetTransform().SetPosition({-60.0f + 17.0f * i, 0.5f, 7.5f * (i % 3) - 7.5f});
        fence.GetTransform().SetEulerAngles({0, 25.0f * i, 0});
        fence.AddComponent<engine::NavMeshObstacle>().SetSize({8, 1, 0.5f});
    }
}

struct Farm {
    explicit Farm(int slimes, bool levelOfDetail) {
        AddField(engine);
        auto& world = engine::NavigationWorld::Of(engine);
        world.Build();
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

void CrowdFrame(benchmark::State& state) {
    Farm farm(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        farm.engine.Frame(Dt);
    state.counters["agents"] =
        static_cast<double>(engine::NavigationWorld::Of(farm.engine).AgentCount());
}
BENCHMARK(CrowdFrame)
    ->ArgNames({"slimes", "detail"})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond);

void MeshBuild(benchmark::State& state) {
    bench::QuietLog quiet;
    engine::Engine engine;
    AddField(engine);
    auto& world = engine::NavigationWorld::Of(engine);
    for (auto _ : state)
        world.Build();
    state.counters["tiles"] = world.TileCount();
    state.counters["polys"] = world.PolyCount();
}
BENCHMARK(MeshBuild)->Unit(benchmark::kMillisecond);

// Buying a plot: its obstacle switches off and the tiles under it are rebuilt at once, then
// it switches back on (two rebuilds per iteration).
void ObstacleSwitch(benchmark::State& state) {
    bench::QuietLog quiet;
    engine::Engine engine;
    AddField(engine);
    auto& world = engine::NavigationWorld::Of(engine);
    world.Build();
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
