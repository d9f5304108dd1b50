#pragma once

#include "engine/core/Component.h"
#include "services/host/KesGmControllerBase.h"

namespace KestrelGames {

// The lifecycle host a scene holds. All of the work is the base's; the overrides are the
// points where a game could add its own steps.
class KesGmController
    : public engine::ComponentBase<KesGmController, KestrelGM::KesGmControllerBase> {
protected:
    void OnAwake() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnQualitySettingsApplied(int qualitySetting) override;
};

}  // namespace KestrelGames
