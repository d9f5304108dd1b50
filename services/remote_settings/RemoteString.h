#pragma once

#include <cstdint>
#include <string>

#include "services/remote_settings/RemoteVariable.h"

namespace KestrelGM {

// A remote text: reads as the text itself (through the string conversion of every variable).
class RemoteString final : public RemoteVariable {
public:
    RemoteString(std::string remoteKey, std::string defaultValue);
    RemoteString(const RemoteString& other);

    // The default given at construction.
    const std::string& Default() const { return _defaultValue; }
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;

private:
    std::string _defaultValue;
    std::string _value;
};

}  // namespace KestrelGM
