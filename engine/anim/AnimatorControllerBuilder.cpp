/*
 * The fluent calls store what they are given without looking at it, in call order. Build then
 * copies those lists into a fresh controller, turns names into indices and stops at the first
 * fault it meets. Its order matters: parameters and states come first because the default state,
 * transitions and events are resolved through the maps they fill. A position in a list doubles as
 * the index used at run time and as the number in an error message.
 */
#include "engine/anim/AnimatorControllerBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace engine {

namespace {

std::string Number(float value) {
    char buffer[32];
    // Writes the shortest text that reads back as the same float, so 0.001f prints as 0.001. No
    // terminator is written, hence the end pointer on the next line.
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string Entry(const char* list, std::size_t index) {
    return std::string(list) + "[" + std::to_string(index) + "]: ";
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

AnimatorControllerBuilder& AnimatorControllerBuilder::Parameter(std::string name,
                                                                bool defaultValue) {
    _parameters.push_back({std::move(name), defaultValue});
    return *this;
}

AnimatorControllerBuilder& AnimatorControllerBuilder::State(std::string name, float lengthSeconds,
                                                            bool loop) {
    _states.push_back({std::move(name), lengthSeconds, loop});
    return *this;
}

AnimatorControllerBuilder& AnimatorControllerBuilder::DefaultState(std::string name) {
    _defaultState = std::move(name);
    return *this;
}

// An absent exit time is kept apart from an exit time of 0 by the flag; the stored 0 means nothing
// while the flag is false.
AnimatorControllerBuilder& AnimatorControllerBuilder::Transition(
    std::string from, std::string to, std::vector<AnimatorController::Condition> conditions,
    std::optional<float> exitTime) {
    AnimatorController::Transition t;
    t.from = std::move(from);
    t.to = std::move(to);
    t.conditions = std::move(conditions);
    t.hasExitTime = exitTime.has_value();
    t.exitTime = exitTime.value_or(0.0f);
    return Transition(std::move(t));
}

AnimatorControllerBuilder& AnimatorControllerBuilder::Transition(
    AnimatorController::Transition transition) {
    // Indices the caller may have set in the transition don't matter, as Build overwrites them in
    // its own copy.
    _transitions.push_back(std::move(transition));
    return *this;
}

AnimatorControllerBuilder& AnimatorControllerBuilder::Event(std::string state, float normalizedTime,
                                                            std::string function) {
    _events.push_back({std::move(state), normalizedTime, std::move(function)});
    return *this;
}

// Being const, it leaves the collected lists alone, so one builder can build repeatedly and each
// result is a separate controller.
std::shared_ptr<const AnimatorController> AnimatorControllerBuilder::Build(
    std::string& error) const {
    // The constructor is private to keep unchecked controllers out of animators.
    std::shared_ptr<AnimatorController> c(new AnimatorController());
    // Returning nullptr through this also drops the half-filled controller, since the local
    // pointer is its sole owner.
    const auto fail = [&](std::string text) {
        error = std::move(text);
        return nullptr;
    };

    for (std::size_t i = 0; i < _parameters.size(); ++i) {
        const auto& p = _parameters[i];
        if (p.name.empty())
            return fail(Entry("parameters", i) + "the name is empty");
        // A duplicate leaves the first entry in the map and returns false. The index stored is the
        // position in the list copied below, so map and list agree.
        if (!c->_parameterIndex.emplace(p.name, static_cast<int>(i)).second)
            return fail(Entry("parameters", i) + "there is already a parameter named " +
                        Quoted(p.name));
    }
    c->_parameters = _parameters;

    if (_states.empty())
        return fail("states: a controller needs at least one state");
    for (std::size_t i = 0; i < _states.size(); ++i) {
        const auto& s = _states[i];
        if (s.name.empty())
            return fail(Entry("states", i) + "the name is empty");
        // Transitions test for this name before they look up states, so a state called that could
        // never be named as a source.
        if (s.name == AnimatorController::AnyState)
            return fail(Entry("states", i) + Quoted(s.name) +
                        " is reserved for transitions from any state");
        // Written so that NaN fails too.
        if (!(std::isfinite(s.length) && s.length >= MinimumStateLength))
            return fail(Entry("states", i) + "the length must be at least " +
                        Number(MinimumStateLength) + " seconds (got " + Number(s.length) + ")");
        if (!c->_stateIndex.emplace(s.name, static_cast<int>(i)).second)
            return fail(Entry("states", i) + "there is already a state named " + Quoted(s.name));
    }
    c->_states = _states;

    // Without a name the index stays 0, which exists because an empty state list has already
    // failed.
    if (_defaultState) {
        c->_defaultState = c->FindState(*_defaultState);
        if (c->_defaultState == AnimatorController::NoIndex)
            return fail("defaultState: no state named " + Quoted(*_defaultState));
    }

    // Copied before checking, unlike the lists above, because the loop writes the resolved indices
    // into the copy.
    c->_transitions = _transitions;
    for (std::size_t i = 0; i < c->_transitions.size(); ++i) {
        auto& t = c->_transitions[i];
        if (t.from == AnimatorController::AnyState) {
            // Here NoIndex means any source. It can't be confused with an unknown name, which
            // fails the build in the other branch.
            t.fromIndex = AnimatorController::NoIndex;
        } else {
            t.fromIndex = c->FindState(t.from);
            if (t.fromIndex == AnimatorController::NoIndex)
                return fail(Entry("transitions", i) + "no state named " + Quoted(t.from));
        }
        // A target of "any" fails here too, because no state can carry that name.
        t.toIndex = c->FindState(t.to);
        if (t.toIndex == AnimatorController::NoIndex)
            return fail(Entry("transitions", i) + "no state named " + Quoted(t.to));
        // The time is only checked when it is in use. There is no upper limit: 2.5 passes, while
        // NaN, infinity and -0.1 fail.
        if (t.hasExitTime && !(std::isfinite(t.exitTime) && t.exitTime >= 0.0f))
            return fail(Entry("transitions", i) + "the exit time must be 0 or more (got " +
                        Number(t.exitTime) + ")");
        for (auto& condition : t.conditions) {
            condition.parameterIndex = c->FindParameter(condition.parameter);
            if (condition.parameterIndex == AnimatorController::NoIndex)
                return fail(Entry("transitions", i) + "no parameter named " +
                            Quoted(condition.parameter));
        }
    }

    // One list per state, so a state without events gets an empty list and state indices can be
    // used directly.
    c->_eventsByState.resize(c->_states.size());
    for (std::size_t i = 0; i < _events.size(); ++i) {
        const auto& e = _events[i];
        const int state = c->FindState(e.state);
        if (state == AnimatorController::NoIndex)
            return fail(Entry("events", i) + "no state named " + Quoted(e.state));
        // Both ends are allowed, and NaN fails because every comparison with it is false.
        if (!(e.normalizedTime >= 0.0f && e.normalizedTime <= 1.0f))
            return fail(Entry("events", i) + "the normalized time must be from 0 to 1 (got " +
                        Number(e.normalizedTime) + ")");
        if (e.function.empty())
            return fail(Entry("events", i) + "the function name is empty");
        c->_eventsByState[static_cast<std::size_t>(state)].push_back(e);
    }
    for (auto& events : c->_eventsByState) {
        // Events added at 0.5, 0.2 and 0.5 end up as 0.2, then the first 0.5, then the later one.
        std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
            return a.normalizedTime < b.normalizedTime;
        });
    }

    // Clears text left by an earlier failed build that used the same string.
    error.clear();
    return c;
}

}  // namespace engine
