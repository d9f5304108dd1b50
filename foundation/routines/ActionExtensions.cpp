/*
 * Passes a delayed action on to CoroutineController with two choices fixed: a key in use is not
 * overridden, and the wait counts real time.
 */
#include "foundation/routines/ActionExtensions.h"

#include <utility>

#include "foundation/routines/CoroutineController.h"

namespace KestrelCoroutine {

void ActionExtensions::DoAfterGivenTime(std::function<void()> action, float time,
                                        std::optional<std::string> key) {
    CoroutineController::DoAfterGivenTime(time, std::move(action), std::move(key), false, true);
}

}  // namespace KestrelCoroutine
