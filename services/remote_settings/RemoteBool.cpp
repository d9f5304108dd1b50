/*
 * Ties a boolean to the remote store: construction seeds it with the default, Bind subscribes it,
 * and UpdateValue overwrites it when a set holds its key.
 */
#include "services/remote_settings/RemoteBool.h"

#include <utility>

#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

RemoteBool::RemoteBool(std::string remoteKey, bool defaultValue)
    : RemoteVariable(std::move(remoteKey)),
      _defaultValue(std::move(defaultValue)),
      _value(_defaultValue) {
    // Comes after both fields are set, because it may call UpdateValue at once and overwrite
    // _value.
    Bind();
}

RemoteBool::RemoteBool(const RemoteBool& other)
    : RemoteVariable(other), _defaultValue(other._defaultValue), _value(other._value) {
    Bind();
}

std::string RemoteBool::ConvertToString() const {
    return _value ? "True" : "False";
}

void RemoteBool::UpdateValue() {
    _value = Store()->GetBool(RemoteKey, false);
}

}  // namespace KestrelGM
