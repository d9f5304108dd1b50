#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AnimatorControllerBuilder;

// The description of an animation state machine: boolean parameters, the states of the
// base layer, the transitions between them and the events fired at points of a state.
// It is immutable once built and shared by every animator that plays it (and by their
// copies), so only the builder makes one, after checking that every name it refers to
// exists; an animator can then trust every index in it.
class AnimatorController {
public:
    // A transition whose source is this name leaves from whatever state is current.
    static constexpr std::string_view AnyState = "any";
    static constexpr int NoIndex = -1;

    struct Parameter {
        std::string name;
        bool defaultValue = false;
    };

    struct State {
        std::string name;
        float length = 1.0f;  // seconds
        bool loop = false;
    };

    struct Condition {
        std::string parameter;
        bool value = true;
        int parameterIndex = NoIndex;  // filled in by the builder
    };

    struct Transition {
        std::string from;  // a state name or AnyState
        std::string to;
        std::vector<Condition> conditions;
        bool hasExitTime = false;
        float exitTime = 0.0f;    // normalized time of the source state
        int fromIndex = NoIndex;  // filled in by the builder; NoIndex for AnyState
        int toIndex = NoIndex;    // filled in by the builder
    };

    struct Event {
        std::string state;
        float normalizedTime = 0.0f;  // 0..1 within one play of the state
        std::string function;
    };

    const std::vector<Parameter>& Parameters() const { return _parameters; }
    const std::vector<State>& States() const { return _states; }
    const std::vector<Transition>& Transitions() const { return _transitions; }
    int DefaultStateIndex() const { return _defaultState; }

    // Index of the named parameter or state, or NoIndex.
    int FindParameter(std::string_view name) const;
    int FindState(std::string_view name) const;
    // The events of a state, ordered by their time (ties keep the order they were given in).
    const std::vector<Event>& EventsOf(int stateIndex) const;

private:
    friend class AnimatorControllerBuilder;
    AnimatorController() = default;

    std::vector<Parameter> _parameters;
    std::vector<State> _states;
    std::vector<Transition> _transitions;
    std::vector<std::vector<Event>> _eventsByState;
    std::map<std::string, int, std::less<>> _parameterIndex;
    std::map<std::string, int, std::less<>> _stateIndex;
    int _defaultState = 0;
};

}  // namespace engine
