#pragma once

#include <cstdint>
#include <string>

#include "services/remote_settings/RemoteVariable.h"

namespace KestrelGM {

// A remote switch: reads as bool, and as "True" or "False" in text.
class RemoteBool final : public RemoteVariable {
public:
    RemoteBool(std::string remoteKey, bool defaultValue);
    RemoteBool(const RemoteBool& other);

    operator bool() const { return _value; }  // NOLINT(google-explicit-constructor)
    // The default given at construction.
    const bool& Default() const { return _defaultValue; }
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;

private:
    bool _defaultValue;
    bool _value;
};

}  // namespace KestrelGM
