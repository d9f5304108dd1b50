/*
 * Keeps the hooks in per-context state: Register appends to the list ContextState yields, and All
 * returns a copy of the given context's list.
 */
#include "engine/core/StartupHooks.h"

#include "engine/core/EngineContext.h"

namespace engine {
namespace {
struct Registered {
    std::vector<StartupHooks::Hook> hooks;
};
}  // namespace

void StartupHooks::Register(Hook hook) {
    ContextState<Registered>().hooks.push_back(std::move(hook));
}

std::vector<StartupHooks::Hook> StartupHooks::All(EngineContext& context) {
    return context.Get<Registered>().hooks;
}

}  // namespace engine
