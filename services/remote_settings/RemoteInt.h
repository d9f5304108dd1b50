#pragma once

#include <cstdint>
#include <string>

#include "services/remote_settings/RemoteVariable.h"

namespace KestrelGM {

// A remote 32-bit integer: reads as the integer, and as its decimal digits in text.
class RemoteInt final : public RemoteVariable {
public:
    RemoteInt(std::string remoteKey, std::int32_t defaultValue);
    RemoteInt(const RemoteInt& other);

    operator std::int32_t() const { return _value; }  // NOLINT(google-explicit-constructor)
    // The default given at construction.
    const std::int32_t& Default() const { return _defaultValue; }
    std::string ConvertToString() const override;

protected:
    void UpdateValue() override;

private:
    std::int32_t _defaultValue;
    std::int32_t _value;
};

}  // namespace KestrelGM
