/*
 * Keeps a float current from the remote store; both constructors end in Bind, which may read the
 * store at once and then subscribes.
 */
#include "services/remote_settings/RemoteFloat.h"

#include <utility>

#include "foundation/utils/InvariantText.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"

namespace KestrelGM {

RemoteFloat::RemoteFloat(std::string remoteKey, float defaultValue)
    : RemoteVariable(std::move(remoteKey)),
      _defaultValue(std::move(defaultValue)),
      _value(_defaultValue) {
    Bind();
}

RemoteFloat::RemoteFloat(const RemoteFloat& other)
    : RemoteVariable(other), _defaultValue(other._defaultValue), _value(other._value) {
    Bind();
}

std::string RemoteFloat::ConvertToString() const {
    return KestrelUtils::InvariantText::FormatFloat(_value);
}

void RemoteFloat::UpdateValue() {
    // Update has already found the key, so the fallback applies to a present value that does not
    // read as a decimal: "abc" gives 0.
    _value = Store()->GetFloat(RemoteKey, 0.0f);
}

}  // namespace KestrelGM
