/*
 * Init() only queues its completion; a later Pump() runs the queue in order.
 */
#include "engine/linux/LocalSocialSdk.h"

#include <utility>

namespace engine {

void LocalSocialSdk::Init(InitCompleteCallback onInitComplete, HideGameCallback) {
    _pending.push_back(std::move(onInitComplete));
}

void LocalSocialSdk::Pump() {
    if (_pending.empty())
        return;
    _initialized = true;
    // Emptying the member first lets a callback call Init() again without invalidating this loop.
    std::vector<InitCompleteCallback> due = std::exchange(_pending, {});
    for (InitCompleteCallback& onInitComplete : due) {
        if (onInitComplete)
            onInitComplete();
    }
}

}  // namespace engine
