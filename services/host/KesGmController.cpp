/*
 * Each override only forwards to the base, so the first-frame gate, the stored activity time and
 * the resolution scaling work here exactly as written there.
 */
#include "services/host/KesGmController.h"

namespace KestrelGames {

void KesGmController::OnAwake() {
    KesGmControllerBase::OnAwake();
}

void KesGmController::OnApplicationPause(bool paused) {
    KesGmControllerBase::OnApplicationPause(paused);
}

void KesGmController::OnApplicationFocus(bool focused) {
    KesGmControllerBase::OnApplicationFocus(focused);
}

void KesGmController::OnQualitySettingsApplied(int qualitySetting) {
    KesGmControllerBase::OnQualitySettingsApplied(qualitySetting);
}

}  // namespace KestrelGames
