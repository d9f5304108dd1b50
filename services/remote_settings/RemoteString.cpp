/*
 * Caches a text that the constructors seed and Bind refreshes at once when a received set already
 * holds the key.
 */
#include "services/remote_settings/RemoteString.h"

#include <utility>

#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

// _value copies the member _defaultValue, not the moved-from parameter, so _defaultValue must stay
// declared before _value.
RemoteString::RemoteString(std::string remoteKey, std::string defaultValue)
    : RemoteVariable(std::move(remoteKey)),
      _defaultValue(std::move(defaultValue)),
      _value(_defaultValue) {
    Bind();
}

RemoteString::RemoteString(const RemoteString& other)
    : RemoteVariable(other), _defaultValue(other._defaultValue), _value(other._value) {
    Bind();
}

std::string RemoteString::ConvertToString() const {
    return _value;
}

void RemoteString::UpdateValue() {
    _value = Store()->GetString(RemoteKey, "");
}

}  // namespace KestrelGM
