#include "engine/core/EngineContext.h"

#include "engine/core/Engine.h"

namespace engine {

EngineContext& EngineContext::Waiting() {
    // Never destroyed: what reaches for its state while the process exits (a static
    // object's destructor) must still find a context.
    static auto* waiting = new EngineContext();
    return *waiting;
}

void EngineContext::Adopt(EngineContext& other) {
    for (auto& entry : other._states) {
        bool held = false;
        for (const auto& own : _states)
            held = held || own.first == entry.first;
        if (!held)
            _states.push_back(std::move(entry));
    }
    other._states.clear();
}

EngineContext& EngineContext::Current() {
    if (Engine* engine = Engine::Current(); engine != nullptr)
        return engine->Context();
    return Waiting();
}

}  // namespace engine
