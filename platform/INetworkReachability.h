#pragma once

namespace platform {

// How the device reaches the internet right now. The services client polls this about once
// a second, so an implementation must answer quickly and from the current state.
class INetworkReachability {
public:
    static constexpr int NotReachable = 0;
    static constexpr int ReachableViaCarrierDataNetwork = 1;
    static constexpr int ReachableViaLocalAreaNetwork = 2;

    virtual ~INetworkReachability() = default;

    // One of the three values above.
    virtual int Reachability() const = 0;
};

}  // namespace platform
