#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/INetworkReachability.h"

namespace engine {

// Reachability from the machine's routing table and interfaces: the internet is reachable
// when a default route leaves through an interface that is up and not the loopback. A
// mobile-broadband interface counts as the carrier's data network, every other one as a
// local-area network. Every call reads the current state (a few small kernel files, no
// processes), so it never answers from a stale cache.
class LinuxReachability final : public platform::INetworkReachability {
public:
    // Where the kernel's files are; tests point these at a temporary directory.
    struct Paths {
        std::string ipv4Routes = "/proc/net/route";
        std::string ipv6Routes = "/proc/net/ipv6_route";
        std::string interfaces = "/sys/class/net";
    };

    explicit LinuxReachability(bool forcedOffline = false);
    LinuxReachability(Paths paths, bool forcedOffline);

    // While forced offline the answer is NotReachable whatever the machine has.
    void SetForcedOffline(bool offline) { _forcedOffline = offline; }
    bool IsForcedOffline() const { return _forcedOffline; }

    int Reachability() const override;

private:
    struct DefaultRoute {
        std::string interfaceName;
        long metric = 0;
    };

    std::vector<DefaultRoute> ReadIpv4DefaultRoutes() const;
    std::vector<DefaultRoute> ReadIpv6DefaultRoutes() const;
    // The class of the best usable route among these, or nothing when none is usable.
    std::optional<int> Classify(std::vector<DefaultRoute> routes) const;
    bool IsUsable(const std::string& interfaceName) const;
    bool IsCarrier(const std::string& interfaceName) const;
    std::optional<std::string> ReadInterfaceFile(const std::string& interfaceName,
                                                 const char* file) const;
    void ReportProblem(const std::string& problem) const;

    Paths _paths;
    bool _forcedOffline = false;
    // The last problem logged, so a machine without a readable routing table logs it once
    // instead of once a second.
    mutable std::string _lastProblem;
};

}  // namespace engine
