/*
 * Hands routines and keys to the CoroutineController functions of the same names and keeps no
 * state of its own.
 */
#include "foundation/routines/EnumeratorExtensions.h"

#include <utility>

namespace KestrelCoroutine {

void EnumeratorExtensions::StartCoroutine(engine::Routine routine, bool overrideIfExists,
                                          CoroutineController::Callback onFinished) {
    CoroutineController::StartCoroutine(std::move(routine), overrideIfExists,
                                        std::move(onFinished));
}

void EnumeratorExtensions::StartCoroutine(engine::Routine routine,
                                          const std::optional<std::string>& key,
                                          bool overrideIfExists,
                                          CoroutineController::Callback onFinished) {
    CoroutineController::StartCoroutine(std::move(routine), key, overrideIfExists,
                                        std::move(onFinished));
}

// A text literal converts to bool more readily than to std::optional<std::string>, so without this
// overload a literal key would be taken as overrideIfExists and lost.
void EnumeratorExtensions::StartCoroutine(engine::Routine routine, const char* key,
                                          bool overrideIfExists,
                                          CoroutineController::Callback onFinished) {
    CoroutineController::StartCoroutine(std::move(routine), key, overrideIfExists,
                                        std::move(onFinished));
}

// The routine serves only to derive a key, so a fresh one made by the same operation stops the one
// that is running. It does not reach a routine started under a key of its own.
void EnumeratorExtensions::StopCoroutine(const engine::Routine& routine) {
    CoroutineController::StopCoroutine(routine);
}

// The unused parameter keeps the call in the same shape as a keyed start.
void EnumeratorExtensions::StopCoroutine(const engine::Routine& /*routine*/,
                                         const std::string& key) {
    CoroutineController::StopCoroutine(key);
}

}  // namespace KestrelCoroutine
