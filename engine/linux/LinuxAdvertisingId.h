#pragma once

#include <vector>

#include "platform/IAdvertisingId.h"

namespace engine {

// A desktop has no advertising identifier, so every query is answered with the all-zero
// identifier and tracking disabled, which is what a phone answers when the user has opted
// out. The answer still comes through Pump(), as it does on a phone, so callers take the
// same path everywhere.
class LinuxAdvertisingId final : public platform::IAdvertisingId {
public:
    static constexpr const char* ZeroId = "00000000-0000-0000-0000-000000000000";

    void RequestAdvertisingId(Callback callback) override;
    void Pump() override;

private:
    std::vector<Callback> _pending;
};

}  // namespace engine
