#pragma once

#include <cstdint>
#include <string>

#include "services/remote_settings/RemoteVariable.h"

namespace KestrelGM {

// A remote 32-bit float: reads as the number, and as its invariant shortest text.
class RemoteFloat final : public RemoteVariable {
public:
    RemoteFloat(std::string remoteKey, float defaultValue);
    RemoteFloat(const RemoteFloat& other);

    operator float() const { return _value; }  // NOLINT(google-explicit-constructor)
    // The default given at construction.
    const float& Default() const { return _defaultValue; }
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;

private:
    float _defaultValue;
    float _value;
};

}  // namespace KestrelGM
