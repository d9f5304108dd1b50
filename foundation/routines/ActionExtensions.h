#pragma once

#include <functional>
#include <optional>
#include <string>

namespace KestrelCoroutine {

// Delays an action through the CoroutineController, written from the action's side.
class ActionExtensions {
public:
    ActionExtensions() = delete;

    // Runs the action after the given seconds of real time; a key in use is refused.
    static void DoAfterGivenTime(std::function<void()> action, float time,
                                 std::optional<std::string> key = std::nullopt);
};

}  // namespace KestrelCoroutine
