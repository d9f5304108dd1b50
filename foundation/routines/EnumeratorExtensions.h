#pragma once

#include <optional>
#include <string>

#include "engine/core/Routine.h"
#include "foundation/routines/CoroutineController.h"

namespace KestrelCoroutine {

// Starts and stops a routine through the CoroutineController, written from the routine's
// side.
class EnumeratorExtensions {
public:
    EnumeratorExtensions() = delete;

    static void StartCoroutine(engine::Routine routine, bool overrideIfExists = false,
                               CoroutineController::Callback onFinished = {});
    static void StartCoroutine(engine::Routine routine, const std::optional<std::string>& key,
                               bool overrideIfExists = false,
                               CoroutineController::Callback onFinished = {});
    static void StartCoroutine(engine::Routine routine, const char* key,
                               bool overrideIfExists = false,
                               CoroutineController::Callback onFinished = {});
    // Stops the key derived from the routine.
    static void StopCoroutine(const engine::Routine& routine);
    // Stops the key; the routine plays no part.
    static void StopCoroutine(const engine::Routine& routine, const std::string& key);
};

}  // namespace KestrelCoroutine
