#pragma once

#include <string>

namespace engine {

// Implemented by components that want the events of the animator on their object: when a
// state plays past an event's point, the animator calls this with the event's function
// name on every such component of its object.
class IAnimationEventReceiver {
public:
    virtual ~IAnimationEventReceiver() = default;
    virtual void OnAnimationEvent(const std::string& function) = 0;
};

}  // namespace engine
