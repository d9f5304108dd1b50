#include "services/remote_settings/KesRemoteSettingsProvider.h"

#include <utility>

#include "foundation/routines/CoroutineController.h"

namespace KestrelGM {

KesRemoteSettingsProvider::KesRemoteSettingsProvider()
    // Info, so the store's own debug messages stay out of the log.
    : _log("KesRemoteSettingsProvider", KestrelLog::DebugLevels::Info),
      _life(std::make_shared<engine::LifeToken>()) {}

KesRemoteSettingsProvider::~KesRemoteSettingsProvider() = default;

void KesRemoteSettingsProvider::DoAfterInitialized(std::function<void()> action) {
    if (!action)
        return;
    if (_isInitialized) {
        action();
        return;
    }
    _initialized.SubscribeOnce([action = std::move(action)](bool) { action(); });
}

void KesRemoteSettingsProvider::SetRemoteSettingsReceived(bool isSuccess) {
    using KestrelCoroutine::CoroutineController;

    _isRemoteSettingsReceived = isSuccess;
    _remoteSettingsReceived.Raise(isSuccess);

    // A second set within one physics step interval (an offline start followed at once by a
    // successful handshake) would find the key still taken and be refused, and readiness
    // would then be announced with the outdated result. The newer set wins: the pending
    // announcement is dropped and the readiness is announced once, with the newer result.
    const std::string key = InitializationKey;
    if (CoroutineController::Coroutines().contains(key))
        CoroutineController::StopCoroutine(key);

    std::weak_ptr<engine::LifeToken> life = _life;
    // Game time, so a paused game (time scale 0) waits with its readiness.
    CoroutineController::DoAfterFixedUpdate(
        [this, life, isSuccess] {
            if (life.expired())
                return;
            _isInitialized = true;
            _initialized.Raise(isSuccess);
        },
        key, false);
}

}  // namespace KestrelGM
