/*
 * Caches an integer that UpdateValue refreshes when a set arrives, so reading the variable needs
 * no store lookup.
 */
#include "services/remote_settings/RemoteInt.h"

#include <utility>

#include "foundation/utils/InvariantText.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

RemoteInt::RemoteInt(std::string remoteKey, std::int32_t defaultValue)
    : RemoteVariable(std::move(remoteKey)),
      _defaultValue(std::move(defaultValue)),
      _value(_defaultValue) {
    Bind();
}

RemoteInt::RemoteInt(const RemoteInt& other)
    : RemoteVariable(other), _defaultValue(other._defaultValue), _value(other._value) {
    // The copy must subscribe for itself, since the base copy constructor takes over the key but
    // neither the store nor the subscription.
    Bind();
}

std::string RemoteInt::ConvertToString() const {
    return KestrelUtils::InvariantText::FormatInt(_value);
}

void RemoteInt::UpdateValue() {
    _value = Store()->GetInt(RemoteKey, 0);
}

}  // namespace KestrelGM
