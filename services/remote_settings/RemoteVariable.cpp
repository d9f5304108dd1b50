#include "services/remote_settings/RemoteVariable.h"

#include <utility>

#include "services/core/KesGm.h"
#include "services/remote_settings/KesGmRemoteSettings.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

RemoteVariable::RemoteVariable(std::string remoteKey)
    : RemoteKey(std::move(remoteKey)), _log("RemoteVariable", KestrelLog::DebugLevels::Info) {}

RemoteVariable::RemoteVariable(const RemoteVariable& other)
    : RemoteKey(other.RemoteKey),
      _isUpdated(other._isUpdated),
      _log("RemoteVariable", KestrelLog::DebugLevels::Info) {}

RemoteVariable::~RemoteVariable() = default;

void RemoteVariable::Bind() {
    if (RemoteKey.empty())
        return;
    // The variables are what first asks for the store, so they make sure the facade can
    // create it.
    KesGmRemoteSettings::InstallFactory();
    _store = KesGm::RemoteSettings();
    if (_store == nullptr)
        return;
    Update();
    // Ends with the variable, and quietly when the store went first.
    _subscription = _store->RemoteSettingsReceived().SubscribeScoped([this](bool) { Update(); });
}

void RemoteVariable::Update() {
    if (_store == nullptr || !_store->IsRemoteSettingsReceived())
        return;
    if (!_store->HasKey(RemoteKey)) {
        _log.Error("Key: '" + RemoteKey + "' does not exist in KesRemoteSettings.");
        return;
    }
    UpdateValue();
    _isUpdated = true;
    _valueUpdated.Raise();
}

}  // namespace KestrelGM
