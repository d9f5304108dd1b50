#include "engine/web/WebReachability.h"

#include <emscripten.h>

namespace engine {
namespace {

// clang-format off
EM_JS(int, slimefarm_online, (), {
    return navigator.onLine === false ? 0 : 1;
});
// clang-format on

}  // namespace

int WebReachability::Reachability() const {
    if (_offline || slimefarm_online() == 0)
        return NotReachable;
    return ReachableViaLocalAreaNetwork;
}

}  // namespace engine
