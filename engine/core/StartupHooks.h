#pragma once

#include <functional>
#include <vector>

namespace engine {

class EngineContext;

// Operations that run once after an engine's first scene has loaded: after every creation
// step of that scene and before its first frame. They belong to the engine they were
// registered with (the current one; registered before any engine exists, the next one made),
// so a later engine runs only what was registered for it.
class StartupHooks {
public:
    using Hook = std::function<void()>;

    static void Register(Hook hook);
    // The hooks registered with the engine that owns the context.
    static std::vector<Hook> All(EngineContext& context);
};

}  // namespace engine
