#pragma once

#include "platform/INetworkReachability.h"

namespace engine {

// The browser's own view of the network (navigator.onLine): online counts as the local
// network, since a page cannot tell a carrier's data from Wi-Fi. `offline` forces "not
// reachable", as --offline does on the desktop.
class WebReachability final : public platform::INetworkReachability {
public:
    explicit WebReachability(bool offline) : _offline(offline) {}
    int Reachability() const override;

private:
    bool _offline;
};

}  // namespace engine
