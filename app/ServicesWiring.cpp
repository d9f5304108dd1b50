#include "app/ServicesWiring.h"

#include "engine/core/Engine.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/social/KesFacebookController.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "game/GameController.h"
#include "platform/Log.h"
#include "services/core/KesGm.h"
#include "services/host/HostConfiguration.h"
#include "services/host/KesGmController.h"
#include "services/host/KesGmControllerBase.h"
#include "services/live_tune/KesGmLiveTune.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"
#include "services/reporting/KesGmPlayerProgress.h"
#include "services/reporting/KesGmReporting.h"

namespace app {

namespace {

// {"appStoreId": "...", "persistentProgressEnabled": true}: the editor-side game settings.
std::string ReadGameSettings(KestrelGames::KesGmController& host, const engine::Json& v,
                             engine::LoadContext& ctx) {
    // The returned text is the error; an empty one means success.
    if (!v.is_object())
        return "expected an object with appStoreId and persistentProgressEnabled";
    // Filled locally and given to the host only after the last key has been read, so a bad entry
    // leaves the host's settings alone. Keys absent from the JSON keep the defaults of
    // GameSettings.
    KestrelGM::GameSettings settings;
    for (const auto& [key, value] : v.items()) {
        std::string error;
        if (key == "appStoreId") {
            error = engine::FieldReader<std::string>::Read(value, settings.AppStoreId, ctx);
        } else if (key == "persistentProgressEnabled") {
            error = engine::FieldReader<bool>::Read(value, settings.PersistentProgressEnabled, ctx);
        } else {
            error = "unknown setting";
        }
        // The key goes in front, so an unknown "foo" gives ".foo: unknown setting".
        if (!error.empty())
            return "." + key + ": " + error;
    }
    host.SetGameSettings(std::move(settings));
    return {};
}

}  // namespace

// These texts end up in the log and in the state file, so changing one changes what readers of
// that output see.
const char* ServicesWiring::StatusName(KestrelGM::KesGm::InitializationStatus status) {
    using Status = KestrelGM::KesGm::InitializationStatus;
    // Without a default label, compilers that check enum switches can point out a status added
    // later.
    switch (status) {
        case Status::Failed:
            return "Failed";
        case Status::NotStarted:
            return "NotStarted";
        case Status::Initializing:
            return "Initializing";
        case Status::RetryingToSolveConnectionProblems:
            return "RetryingToSolveConnectionProblems";
        case Status::WaitingToConnectInternet:
            return "WaitingToConnectInternet";
        case Status::Initialized:
            return "Initialized";
    }
    return "Unknown";
}

void ServicesWiring::RegisterComponents(engine::ComponentRegistry& registry) {
    registry.Add<KestrelGames::KesGmController>("KesGmController")
        .Property("gameId", &KestrelGames::KesGmController::SetGameId)
        .Custom("gameSettings", ReadGameSettings);
}

void ServicesWiring::InstallFactories() {
    // The host builds its facade's reporters through these factories, so that the host's
    // library knows nothing of the folders above it; only the program chooses them.
    KestrelGM::KesGmLiveTune::InstallFactory();
    KestrelGM::KesGmReporting::InstallFactory();
    KestrelGM::KesGmPlayerProgress::InstallFactory();
}

void ServicesWiring::Configure(const ServicesConfig& config) {
    KestrelGM::HostConfiguration host;
    host.gameId = config.gameId;
    host.secretKey = config.secretKey;
    host.trackerUrl = config.trackerUrl;
    KestrelGM::KesGmControllerBase::Configure(std::move(host));
    InstallFactories();
    KestrelFacebook::KesFacebookController::Register();
    // The game's one call into the services client: the registry announces the start of play.
    GameController::OnStartOfPlay = [] {
        if (auto* progress = KestrelGM::KesGm::PlayerProgress())
            progress->StartProgress();
    };

    // With --debug-log a developer sees the handshake's course, with the run's real time.
    KestrelGM::KesGm::StatusChanged().Subscribe([](KestrelGM::KesGm::InitializationStatus status) {
        if (!KestrelLog::KesLog::IsDebugModeOn)
            return;
        const engine::Engine* engine = engine::Engine::Current();
        const double time = engine != nullptr ? engine->GetTime().RealTime() : 0.0;
        platform::Log::Info(std::string("services: status ") + StatusName(status) + " at " +
                            KestrelUtils::InvariantText::FormatDouble(time) + " s");
    });
}

void ServicesWiring::AddState(StateOut& state) {
    // The lambda runs each time a state is built, so it reports the client as it is then, not as
    // it was at registration.
    state.AddContributor([](nlohmann::json& out) {
        nlohmann::json services = nlohmann::json::object();
        services["status"] = StatusName(KestrelGM::KesGm::Status());
        services["playerId"] = KestrelGM::KesGm::PlayerId();
        const KestrelGM::KesRemoteSettingsProvider* remote = KestrelGM::KesGm::RemoteSettings();
        services["remoteSettingsReceived"] =
            remote != nullptr && remote->IsRemoteSettingsReceived();
        const KestrelGM::KesGmLiveTune* tuner = KestrelGM::KesGm::LiveTune();
        // 0 is written when the client returns no tuner.
        services["qualitySetting"] = tuner != nullptr ? tuner->CurrentQualitySetting() : 0;
        out["services"] = services;
    });
}

}  // namespace app
