#include "engine/core/StartupHooks.h"

namespace engine {
namespace {
std::vector<StartupHooks::Hook>& Hooks() {
    static std::vector<StartupHooks::Hook> hooks;
    return hooks;
}
}  // namespace

void StartupHooks::Register(Hook hook) {
    Hooks().push_back(std::move(hook));
}
const std::vector<StartupHooks::Hook>& StartupHooks::All() {
    return Hooks();
}
void StartupHooks::Clear() {
    Hooks().clear();
}

}  // namespace engine
