/*
 * Name lookups go through the two maps and yield positions in the parameter and state lists; a
 * miss yields a sentinel instead of an error.
 */
#include "engine/anim/AnimatorController.h"

namespace engine {

int AnimatorController::FindParameter(std::string_view name) const {
    auto it = _parameterIndex.find(name);
    return it == _parameterIndex.end() ? NoIndex : it->second;
}

int AnimatorController::FindState(std::string_view name) const {
    auto it = _stateIndex.find(name);
    return it == _stateIndex.end() ? NoIndex : it->second;
}

const std::vector<AnimatorController::Event>& AnimatorController::EventsOf(int stateIndex) const {
    // Static, so the reference returned for an index out of range stays valid.
    static const std::vector<Event> none;
    if (stateIndex < 0 || static_cast<std::size_t>(stateIndex) >= _eventsByState.size())
        return none;
    return _eventsByState[static_cast<std::size_t>(stateIndex)];
}

}  // namespace engine
