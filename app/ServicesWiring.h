#pragma once

#include "app/ServicesConfig.h"
#include "app/StateOut.h"
#include "engine/scene/ComponentRegistry.h"
#include "services/core/KesGm.h"

namespace app {

// Connects the services client to the run: its scene component for scene files, the
// process configuration (secret key, game id, tracker URL) and its fields in the state file.
class ServicesWiring {
public:
    static void RegisterComponents(engine::ComponentRegistry& registry);
    // Gives the services host the reporters it builds at start-up (Configure calls it).
    static void InstallFactories();
    // Hands the configuration to the client before the scene starts it.
    static void Configure(const ServicesConfig& config);
    // services {status, playerId, remoteSettingsReceived}
    static void AddState(StateOut& state);
    // The client's initialization status as the state file and the status overlay name it.
    static const char* StatusName(KestrelGM::KesGm::InitializationStatus status);
};

}  // namespace app
