#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Application.h"
#include "app/EngineComponents.h"
#include "app/GameComponents.h"
#include "app/ServicesConfig.h"
#include "app/ServicesWiring.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Random.h"
#include "engine/linux/CurlHttpClient.h"
#include "engine/linux/HeadlessDisplay.h"
#include "engine/linux/LinuxAdvertisingId.h"
#include "engine/linux/LinuxAppFacts.h"
#include "engine/linux/LinuxReachability.h"
#include "engine/linux/LinuxUrlOpener.h"
#include "engine/linux/LocalSocialSdk.h"
#include "engine/linux/SqlitePreferences.h"
#include "engine/nav/NavigationWorld.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "game/PlayerController.h"
#include "platform/Log.h"
#include "platform/Platform.h"

// One headless frame of the real farm: the scene file read through the program's own
// component registrations, the services host offline, and the given number of slimes copied
// from the scene's slime templates onto the navigation mesh around the farmer, wandering.
namespace {

constexpr float Dt = 1.0f / 60.0f;
// How far from the farmer the slimes are spread; the farm's walkable ground is around it.
constexpr float Spread = 40.0f;
constexpr int MaxPlacementAttempts = 64;

// Thousands of slimes starting to wander log a lot; those lines would drown the results.
class QuietLog final : public platform::ILogSink {
public:
    QuietLog() : _previous(platform::Log::SetSink(this)) {}
    ~QuietLog() override { platform::Log::SetSink(_previous); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;
    void Write(platform::LogChannel /*channel*/, std::string_view /*text*/) override {}

private:
    platform::ILogSink* _previous;
};

class Farm {
public:
    explicit Farm(int slimes) : _reachability(true) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "slimefarm-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        _dir = pattern;
        _prefs = engine::SqlitePreferences::Open((_dir / "prefs.sqlite3").string(), _error);
        if (!_prefs)
            return;
        platform::Services& services = platform::Platform::Current();
        _previous = services;
        services.preferences = _prefs.get();
        services.appFacts = &_facts;
        services.display = &_display;
        services.reachability = &_reachability;
        services.urlOpener = &_urlOpener;
        services.advertisingId = &_advertisingId;
        services.socialSdk = &_socialSdk;
        services.http = &_http;

        engine::ComponentRegistry registry;
        app::RegisterEngineComponents(registry);
        app::RegisterGameComponents(registry);
        app::ServicesWiring::RegisterComponents(registry);
        engine::SceneLoader loader(registry);
        engine::SceneData scene;
        if (!loader.LoadFile(app::Application::DefaultScenePath(), scene, _error))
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
        _engine->LoadScene(std::move(scene.objects));
        auto& world = engine::NavigationWorld::Of(*_engine);
        world.Build();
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
    ~Farm() {
        _engine.reset();
        if (_prefs)
            platform::Platform::Current() = _previous;
        _prefs.reset();
        std::error_code ec;
        if (!_dir.empty())
            std::filesystem::remove_all(_dir, ec);
    }
    Farm(const Farm&) = delete;
    Farm& operator=(const Farm&) = delete;

    engine::Engine* Get() { return _engine.get(); }
    const std::string& Error() const { return _error; }

private:
    QuietLog _quiet;
    std::filesystem::path _dir;
    std::string _error;
    std::unique_ptr<engine::SqlitePreferences> _prefs;
    engine::LinuxAppFacts _facts;
    engine::HeadlessDisplay _display;
    engine::LinuxReachability _reachability;
    engine::LinuxUrlOpener _urlOpener;
    engine::LinuxAdvertisingId _advertisingId;
    engine::LocalSocialSdk _socialSdk;
    engine::CurlHttpClient _http;
    platform::Services _previous;
    std::unique_ptr<engine::Engine> _engine;
};

void FarmFrame(benchmark::State& state) {
    Farm farm(static_cast<int>(state.range(0)));
    if (farm.Get() == nullptr) {
        state.SkipWithError(farm.Error().empty() ? "cannot set up the farm" : farm.Error().c_str());
        return;
    }
    for (auto _ : state)
        farm.Get()->Frame(Dt);
}
BENCHMARK(FarmFrame)->ArgName("slimes")->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
