#pragma once

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace engine {

// The process-wide state of the system's static classes (the routine registry, the
// connection monitor, ...), owned by an engine: made on first use, and gone with the engine
// that owns it, so the next engine starts clean. The static accessors that the system's
// classes keep reach it through Current().
//
// State made while no engine exists waits in a context of its own and is taken over by the
// next engine made, so set-up done before the engine belongs to it as well.
class EngineContext {
public:
    EngineContext() = default;
    // Ends the states in the reverse order of their making.
    ~EngineContext() { Clear(); }
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // The state of type T, made (default-constructed) on first use.
    template <class T>
    T& Get() {
        const std::type_index type(typeid(T));
        for (auto& entry : _states) {
            if (entry.first == type)
                return *static_cast<T*>(entry.second.get());
        }
        auto state = std::make_shared<T>();
        T& result = *state;
        _states.emplace_back(type, std::move(state));
        return result;
    }

    // Ends every state, the last made first. A state's destructor may reach for another
    // state: one made after it is gone already and is made anew, empty, and ended in turn.
    void Clear() {
        while (!_states.empty()) {
            std::shared_ptr<void> last = std::move(_states.back().second);
            _states.pop_back();
            last.reset();
        }
    }

    // Takes over the states of another context (those it does not hold yet).
    void Adopt(EngineContext& other);

    std::size_t Size() const { return _states.size(); }

    // The context of the current engine (Engine::Current()); while there is none, the one
    // that waits for the next engine.
    static EngineContext& Current();
    // The context that waits for the next engine.
    static EngineContext& Waiting();

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> _states;
};

// Shorthand of the system's static classes: their state in the current context.
template <class T>
T& ContextState() {
    return EngineContext::Current().Get<T>();
}

}  // namespace engine
