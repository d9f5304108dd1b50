#include "engine/linux/LinuxAdvertisingId.h"

#include <utility>

namespace engine {

void LinuxAdvertisingId::RequestAdvertisingId(Callback callback) {
    if (callback)
        _pending.push_back(std::move(callback));
}

void LinuxAdvertisingId::Pump() {
    // Requests a callback makes wait for the next Pump, so one frame never loops forever.
    std::vector<Callback> due = std::exchange(_pending, {});
    for (Callback& callback : due)
        callback(ZeroId, false, "");
}

}  // namespace engine
