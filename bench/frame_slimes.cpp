#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ServicesConfig.h"
#include "app/ServicesWiring.h"
#include "bench/BenchPlatform.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/linux/CurlHttpClient.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/scene/SceneLoader.h"
#include "game/PlayerController.h"

// One headless frame of the real farm: the scene file read through the program's own
// component registrations, the services host offline, and the given number of slimes copied
// from the scene's slime templates onto the navigation mesh around the farmer, wandering.
namespace {

constexpr float Dt = 1.0f / 60.0f;
// How far from the farmer the slimes are spread; the farm's walkable ground is around it.
constexpr float Spread = 40.0f;
constexpr int MaxPlacementAttempts = 64;

class Farm {
public:
    Farm(int slimes, int threads) : _platform(true, _http) {
        if (!_platform.Ok()) {
            _error = _platform.Error();
            return;
        }
        engine::SceneData scene;
        if (!bench::BenchPlatform::LoadFarm(scene, _error))
            return;
        std::vector<const engine::GameObject*> slimeTemplates;
        for (const auto& object : scene.templates)
            if (object->Name().find("Slime") != std::string::npos)
                slimeTemplates.push_back(object.get());
        if (slimeTemplates.empty()) {
            _error = "the farm scene has no slime templates";
            return;
        }

        _engine = std::make_unique<engine::Engine>();
        _engine->AddStageHandler(engine::FrameStage::Network, [this] { _http.Pump(); });
        _engine->AdoptTemplates(std::move(scene.templates));
        app::ServicesWiring::Configure(app::ServicesConfig{});
        if (!_engine->LoadScene(std::move(scene.objects))) {
            _error = "the farm scene could not be loaded";
            return;
        }
        auto& world = engine::NavigationWorld::Of(*_engine);
        if (threads > 0)
            world.SetThreadCount(threads);
        if (!world.Build()) {
            _error = "the farm's navigation mesh could not be built";
            return;
        }
        engine::PhysicsWorld::Of(*_engine).SetWorkerPool(world.SharedPool());
        glm::vec3 centre(0.0f);
        if (PlayerController* farmer = PlayerController::instance.Get()) {
            world.SetFocus(&farmer->GetGameObject());
            centre = farmer->GetGameObject().GetTransform().Position();
        }
        // A pick too far from the walkable ground is drawn again: putting the misses on the
        // farmer would pile a third of the slimes onto one spot, and the frame would then
        // measure that pile's million overlapping triggers instead of a farm.
        engine::Random placement(7);
        for (int i = 0; i < slimes; ++i) {
            std::optional<glm::vec3> at;
            for (int attempt = 0; attempt < MaxPlacementAttempts && !at; ++attempt) {
                const glm::vec3 pick = centre + glm::vec3(placement.Range(-Spread, Spread), 0.0f,
                                                          placement.Range(-Spread, Spread));
                at = world.SamplePosition(pick, 10.0f);
            }
            _engine->Instantiate(
                *slimeTemplates[static_cast<std::size_t>(i) % slimeTemplates.size()],
                at.value_or(centre));
        }
        // Past the first burst of path requests, into steady wandering.
        for (int i = 0; i < 300; ++i)
            _engine->Frame(Dt);
    }
    ~Farm() { _engine.reset(); }
    Farm(const Farm&) = delete;
    Farm& operator=(const Farm&) = delete;

    engine::Engine* Get() { return _engine.get(); }
    const std::string& Error() const { return _error; }

private:
    std::string _error;
    engine::CurlHttpClient _http;
    bench::BenchPlatform _platform;
    std::unique_ptr<engine::Engine> _engine;
};

void FarmFrame(benchmark::State& state) {
    Farm farm(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (farm.Get() == nullptr) {
        state.SkipWithError(farm.Error().empty() ? "cannot set up the farm" : farm.Error().c_str());
        return;
    }
    for (auto _ : state)
        farm.Get()->Frame(Dt);
    state.counters["threads"] = engine::NavigationWorld::Of(*farm.Get()).ThreadsInUse();
}
// pool:0 is the machine's default number of threads; the 500 frame on one and on two
// threads shows what a small machine gets.
BENCHMARK(FarmFrame)
    ->ArgNames({"slimes", "pool"})
    ->Args({500, 0})
    ->Args({5000, 0})
    ->Args({500, 1})
    ->Args({500, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
