#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimatorController.h"
#include "engine/core/Component.h"

namespace engine {

// Plays an animator controller on its object: holds the parameter values and the current
// state of the base layer. The animation system advances it once a frame, after every
// Update, by the frame's scaled time, then takes the first transition whose conditions
// hold (at most one per frame). A state's events reach the IAnimationEventReceiver
// components of the object as its time passes them.
//
// Deactivating the object (or disabling the animator) rewinds it to the controller's
// default state and parameter values, so a shown-again object plays from its start.
class Animator : public ComponentBase<Animator> {
public:
    Animator() = default;
    explicit Animator(std::shared_ptr<const AnimatorController> controller);

    // Replaces the controller and starts its default state with default parameter values.
    void SetController(std::shared_ptr<const AnimatorController> controller);
    const std::shared_ptr<const AnimatorController>& Controller() const { return _controller; }

    // Parameters are named by scene data, so an unknown name is reported once and then
    // ignored (a write) or read as false.
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    // The empty text while there is no controller.
    const std::string& CurrentStateName() const;
    bool IsInState(std::string_view name) const;
    // Seconds in the current state divided by its length. It keeps growing past 1, for
    // looping states too (the whole part counts the plays completed).
    float NormalizedTime() const;
    // Enters the named state from its start; false (and a report) if there is none.
    bool Play(std::string_view state);

    void Awake() override;
    void OnDisable() override;

private:
    friend class AnimationSystem;

    // One frame of the state machine: time, then events, then at most one transition.
    void Advance(float deltaTime);
    // Fires the current state's events between two normalized times, [from, to). Returns
    // false when a receiver changed the animator (state, controller, or switched it off),
    // which ends this frame's advance.
    bool FireEvents(const AnimatorController& controller, double from, double to);
    bool DeliverEvent(const std::string& function, std::uint64_t entry);
    bool TransitionApplies(const AnimatorController::Transition& transition) const;
    void EnterState(int index);
    void Rewind();
    void ReportUnknownParameter(std::string_view name) const;

    std::shared_ptr<const AnimatorController> _controller;
    std::vector<bool> _values;
    int _state = AnimatorController::NoIndex;
    double _stateTime = 0.0;
    // Counts state entries, so event delivery can tell that a receiver changed the state.
    std::uint64_t _entries = 0;
    // Names already reported for this controller; shared with copies so that a hundred
    // copies of one template make one report, not a hundred.
    std::shared_ptr<std::set<std::string, std::less<>>> _reported;
};

}  // namespace engine
