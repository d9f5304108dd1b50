#include "tests/fuzz/ServicesHarness.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"
#include "services/host/KesGmControllerBase.h"
#include "services/remote_settings/KesGmRemoteSettings.h"

namespace fuzz {

namespace {

// A quarter second is exact in binary, so the frames add up to whole seconds.
constexpr float Dt = 0.25f;

}  // namespace

ServicesHarness::ServicesHarness()
    : _now(*KestrelUtils::DateTime::Create(2026, 3, 10, 9, 30, 0, 0,
                                           KestrelUtils::DateTimeKind::Utc)) {
    platform::Services services;
    services.preferences = &prefs;
    services.appFacts = &_facts;
    services.reachability = &_reachability;
    services.advertisingId = &_advertising;
    services.urlOpener = &_urlOpener;
    services.http = &_http;
    _installed.emplace(services);
    KestrelUtils::Clock::SetForTests([this] { return _now; });
    _engine->AddStageHandler(engine::FrameStage::Network, [this] { _http.Pump(); });
}

ServicesHarness::~ServicesHarness() {
    // The client's state goes with the engine, while the fakes it may still use exist.
    _engine.reset();
    _installed.reset();
}

void ServicesHarness::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        _engine->Frame(Dt);
        _now = _now.AddSeconds(Dt).value_or(_now);
    }
}

void ServicesHarness::Start() {
    KestrelGM::KesGmRemoteSettings::InstallFactory();
    KestrelUtils::InternetConnectionController::Initialize();
    KestrelGM::KesGm facade(
        std::make_shared<KestrelGM::KesGmGameSettings>("host-store-id", false, false, false));
    // The store listens to the facade from its creation on, as the host makes it.
    KestrelGM::KesGm::RemoteSettings();
    KestrelGM::KesGm::Initialize(std::make_shared<KestrelGM::KesGmConfig>(42, "fuzz-secret"));
    for (int i = 0; i < 40 && _http.Calls().empty(); ++i)
        Frames(1);
}

void ServicesHarness::RunHandshake(std::string body) {
    Start();
    if (_http.Calls().empty())
        return;
    _http.Respond(0, 200, std::move(body));
    // Two frames deliver the answer; the rest let the store announce its readiness.
    Frames(4);
}

void ServicesHarness::StartOffline() {
    Start();
    if (_http.Calls().empty())
        return;
    _http.Fail(0, "connection refused");
    Frames(4);
}

void ServicesHarness::ReadEverything(const KestrelGM::KesRemoteSettingsProvider& store,
                                     std::string_view key) {
    using Value = KestrelGM::KesRemoteSettingsProvider::Value;
    store.HasKey(key);
    store.GetInt(key, 7);
    store.GetFloat(key, 7.5f);
    store.GetBool(key, true);
    store.GetString(key, "default");
    store.GetObject(key, Value::object());
    store.GetArray<bool>(key, {true});
    store.GetArray<std::int32_t>(key, {7});
    store.GetArray<float>(key, {7.5f});
    store.GetArray<double>(key, {7.5});
    store.GetArray<std::string>(key, {"default"});
    store.GetArray<Value>(key, {});
}

}  // namespace fuzz
