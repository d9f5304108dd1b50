#pragma once

#include <functional>
#include <string>

namespace platform {

// The device's advertising identifier. Phones answer such a query asynchronously, so the
// answer is queued and handed to the callback by Pump(), which the application calls once a
// frame on the main thread; a callback never runs inside the request call.
class IAdvertisingId {
public:
    // The identifier, whether the user allows tracking with it, and an error text that is
    // empty when the query succeeded.
    using Callback = std::function<void(std::string id, bool trackingEnabled, std::string error)>;

    virtual ~IAdvertisingId() = default;

    virtual void RequestAdvertisingId(Callback callback) = 0;
    // Delivers the answers queued before this call; requests made from inside a callback
    // are answered by a later Pump().
    virtual void Pump() = 0;
};

}  // namespace platform
