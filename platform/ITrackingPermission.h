#pragma once

#include <functional>

namespace platform {

// The phone's permission to track the user across applications. Only a phone platform has
// one; where there is none, the platform services hold no implementation at all.
class ITrackingPermission {
public:
    // The values Status() and the request's callback use.
    static constexpr int NotDetermined = 0;
    static constexpr int Restricted = 1;
    static constexpr int Denied = 2;
    static constexpr int Authorized = 3;

    using Callback = std::function<void(int status)>;

    virtual ~ITrackingPermission() = default;

    virtual int Status() const = 0;
    // Asks the user (or, once decided, answers with the decision). The answer arrives through
    // Pump() on the main thread, never inside this call.
    virtual void Request(Callback callback) = 0;
    virtual void Pump() = 0;
};

}  // namespace platform
