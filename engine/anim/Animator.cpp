/*
 * Runs a small state machine over a shared, read-only controller, keeping the parameter values,
 * current state and time in that state per animator. Awake joins the engine's animation system,
 * which calls Advance for each running animator once a frame. Advance moves the time on, delivers
 * the events it passed to the object's components, then looks for a transition. Receivers run
 * arbitrary code in the middle of that, so every state entry or rewind raises a counter, and
 * delivery stops as soon as the counter has moved.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/anim/AnimationSystem.h"
#include "engine/anim/IAnimationEventReceiver.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Ref.h"

namespace engine {

Animator::Animator(std::shared_ptr<const AnimatorController> controller) {
    SetController(std::move(controller));
}

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
    _controller = std::move(controller);
    // A new set instead of clearing the old one, because copies may still share the old one and
    // would report their unknown names again.
    _reported = std::make_shared<std::set<std::string, std::less<>>>();
    Rewind();
}

// Rebuilds the values in the controller's parameter order, so an index from FindParameter also
// fits _values. Without a controller the entry counter still rises, which ends an event delivery
// under way.
void Animator::Rewind() {
    _values.clear();
    if (!_controller) {
        _state = AnimatorController::NoIndex;
        _stateTime = 0.0;
        ++_entries;
        return;
    }
    for (const auto& p : _controller->Parameters())
        _values.push_back(p.defaultValue);
    EnterState(_controller->DefaultStateIndex());
}

// Entering the state that is already current counts as a new entry too: its time restarts and
// delivery under way for the old entry stops.
void Animator::EnterState(int index) {
    _state = index;
    _stateTime = 0.0;
    ++_entries;
}

// There is no matching removal: the system holds weak references and drops those whose animator
// has gone.
void Animator::Awake() {
    AnimationSystem::Of(GetEngine()).Add(*this);
}

void Animator::OnDisable() {
    Rewind();
}

void Animator::ReportUnknownParameter(std::string_view name) const {
    // The set exists only once SetController has run; before that nothing is reported. The emplace
    // fails for a name already in the set, which keeps a call made every frame to one report.
    if (!_reported || !_reported->emplace(name).second)
        return;
    Diagnostics::Error("Animator on '" + GetGameObject().Name() + "' has no parameter named '" +
                       std::string(name) + "'" +
                       (_controller ? std::string() : std::string(" (it has no controller)")) +
                       "; the value is ignored.");
}

void Animator::SetBool(std::string_view name, bool value) {
    const int index = _controller ? _controller->FindParameter(name) : AnimatorController::NoIndex;
    if (index == AnimatorController::NoIndex) {
        ReportUnknownParameter(name);
        return;
    }
    _values[static_cast<std::size_t>(index)] = value;
}

bool Animator::GetBool(std::string_view name) const {
    const int index = _controller ? _controller->FindParameter(name) : AnimatorController::NoIndex;
    if (index == AnimatorController::NoIndex) {
        ReportUnknownParameter(name);
        return false;
    }
    return _values[static_cast<std::size_t>(index)];
}

bool Animator::HasParameter(std::string_view name) const {
    return _controller && _controller->FindParameter(name) != AnimatorController::NoIndex;
}

// Returns a reference, so the stateless case needs a static string; otherwise it points into the
// controller and lasts only as long as that does.
const std::string& Animator::CurrentStateName() const {
    static const std::string none;
    if (!_controller || _state == AnimatorController::NoIndex)
        return none;
    return _controller->States()[static_cast<std::size_t>(_state)].name;
}

bool Animator::IsInState(std::string_view name) const {
    return _controller && _state != AnimatorController::NoIndex && CurrentStateName() == name;
}

float Animator::NormalizedTime() const {
    if (!_controller || _state == AnimatorController::NoIndex)
        return 0.0f;
    const auto& state = _controller->States()[static_cast<std::size_t>(_state)];
    return static_cast<float>(_stateTime / state.length);
}

bool Animator::Play(std::string_view state) {
    const int index = _controller ? _controller->FindState(state) : AnimatorController::NoIndex;
    if (index == AnimatorController::NoIndex) {
        Diagnostics::Error("Animator on '" + GetGameObject().Name() + "' has no state named '" +
                           std::string(state) + "'.");
        return false;
    }
    EnterState(index);
    return true;
}

void Animator::Advance(float deltaTime) {
    // A stopped clock (time scale 0) freezes the whole machine, transitions included.
    if (!_controller || _state == AnimatorController::NoIndex || !(deltaTime > 0.0f))
        return;
    // Receivers may replace the controller; this one must live until the frame is done.
    const std::shared_ptr<const AnimatorController> controller = _controller;
    const auto& state = controller->States()[static_cast<std::size_t>(_state)];
    const double before = _stateTime / state.length;
    _stateTime += deltaTime;
    const double after = _stateTime / state.length;
    // A receiver has changed the state, the controller or the enabled flag, so the transitions of
    // the old state no longer apply this frame.
    if (!FireEvents(*controller, before, after))
        return;

    // The controller's order is the priority: the first match wins. The new state starts at 0 and
    // time left over is not carried into it; its events at 0 fire in the next advance.
    for (const auto& transition : controller->Transitions()) {
        if (TransitionApplies(transition)) {
            EnterState(transition.toIndex);
            break;
        }
    }
}

bool Animator::TransitionApplies(const AnimatorController::Transition& transition) const {
    if (transition.fromIndex == AnimatorController::NoIndex) {
        // Leaving "any" state for the current one would restart it every frame for as long
        // as the condition holds, and the state would never play through.
        if (transition.toIndex == _state)
            return false;
    } else if (transition.fromIndex != _state) {
        return false;
    }
    for (const auto& condition : transition.conditions) {
        if (_values[static_cast<std::size_t>(condition.parameterIndex)] != condition.value)
            return false;
    }
    // Normalized time doesn't wrap, so an exit time of 0.9 in a 2-second state holds from 1.8
    // seconds on, later loops included.
    return !transition.hasExitTime || NormalizedTime() >= transition.exitTime;
}

bool Animator::FireEvents(const AnimatorController& controller, double from, double to) {
    const auto& events = controller.EventsOf(_state);
    if (events.empty())
        return true;
    const auto& state = controller.States()[static_cast<std::size_t>(_state)];
    // Taken before the first delivery, so a change made by any receiver shows up as a different
    // count.
    const std::uint64_t entry = _entries;
    // Each point in time belongs to exactly one frame's interval [from, to), so an event
    // fires once per crossing however the frames fall. A looping state crosses an event
    // once per play; the play before the first whole one in range is included for an
    // event at 1, which coincides with the next play's 0 (but there is no play before the
    // first).
    const double firstPlay = state.loop ? std::max(0.0, std::floor(from) - 1.0) : 0.0;
    // With a looping state going from 2.0 to 2.1, plays 1 and 2 are tried: an event at 1 fires as
    // 1 + 1 = 2.0, which starting at play 2 would miss, and an event at 0 fires as 2 + 0.
    const double lastPlay = state.loop ? std::floor(to) : 0.0;
    for (double play = firstPlay; play <= lastPlay; play += 1.0) {
        for (const auto& event : events) {
            const double at = play + event.normalizedTime;
            if (at < from || at >= to)
                continue;
            if (!DeliverEvent(event.function, entry))
                return false;
        }
    }
    return true;
}

bool Animator::DeliverEvent(const std::string& function, std::uint64_t entry) {
    // Collected first: a receiver may add or remove components while it runs.
    std::vector<Ref<Component>> receivers;
    for (const auto& component : GetGameObject().Components()) {
        if (dynamic_cast<IAnimationEventReceiver*>(component.get()) != nullptr)
            receivers.emplace_back(component.get());
    }
    for (const auto& ref : receivers) {
        Component* component = ref.Get();
        if (component == nullptr || component->IsDestroyed())
            continue;
        auto* receiver = dynamic_cast<IAnimationEventReceiver*>(component);
        // A receiver that throws is reported and the rest still get the event; the exception must
        // not escape into the frame loop.
        try {
            receiver->OnAnimationEvent(function);
        } catch (const std::exception& e) {
            Diagnostics::Error(component->TypeName() + ".OnAnimationEvent(" + function +
                               ") failed: " + e.what());
        } catch (...) {
            Diagnostics::Error(component->TypeName() + ".OnAnimationEvent(" + function +
                               ") failed.");
        }
        // Checked after each receiver, also one that threw, so the remaining receivers don't hear
        // an event of a state already left.
        if (!IsActiveAndEnabled() || entry != _entries)
            return false;
    }
    return true;
}

}  // namespace engine
