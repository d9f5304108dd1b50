#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/anim/AnimatorController.h"

namespace engine {

// Collects the description of an animator controller, from code or from a scene file, and
// turns it into a checked, shareable controller. Faults are not reported as they are
// added but all at once by Build, so a scene loader can feed it entry by entry and give
// one clear message that names the bad entry ("transitions[2]: ...", indices from 0 in
// the order of the calls).
class AnimatorControllerBuilder {
public:
    // States shorter than this would make one frame run through thousands of loops.
    static constexpr float MinimumStateLength = 0.001f;

    AnimatorControllerBuilder& Parameter(std::string name, bool defaultValue = false);
    AnimatorControllerBuilder& State(std::string name, float lengthSeconds, bool loop);
    // Without this call the first state is the default.
    AnimatorControllerBuilder& DefaultState(std::string name);
    AnimatorControllerBuilder& Transition(std::string from, std::string to,
                                          std::vector<AnimatorController::Condition> conditions,
                                          std::optional<float> exitTime = std::nullopt);
    AnimatorControllerBuilder& Transition(AnimatorController::Transition transition);
    AnimatorControllerBuilder& Event(std::string state, float normalizedTime, std::string function);

    // The controller, or nullptr with what is wrong in error.
    std::shared_ptr<const AnimatorController> Build(std::string& error) const;

private:
    std::vector<AnimatorController::Parameter> _parameters;
    std::vector<AnimatorController::State> _states;
    std::vector<AnimatorController::Transition> _transitions;
    std::vector<AnimatorController::Event> _events;
    std::optional<std::string> _defaultState;
};

}  // namespace engine
