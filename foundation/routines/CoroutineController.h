#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "foundation/log/KesLog.h"

namespace KestrelCoroutine {

class KesCoroutine;

// A registry of running routines by text key, on top of the engine's routines. All of them
// run on one hidden host component (CoroutineWorker). A key is either given or derived from
// the operation that produced the routine, so a second routine of the same kind is refused
// (or replaces the first) unless it gets a key of its own. Every registration and every end
// is announced by CoroutineStarted and CoroutineFinished.
//
// Everything here runs on the main thread. The state is process-wide and kept by the engine
// that runs the routines, so a new engine starts with none.
class CoroutineController {
public:
    using Callback = std::function<void(bool isStopped)>;
    using Registry = std::unordered_map<std::string, std::shared_ptr<KesCoroutine>>;
    using StartedEvent = engine::Event<const std::shared_ptr<KesCoroutine>&>;
    using FinishedEvent = engine::Event<const std::shared_ptr<KesCoroutine>&, bool>;

    CoroutineController() = delete;

    // Starts the routine under the key derived from the operation that produced it.
    static void StartCoroutine(engine::Routine routine, bool overrideIfExists = false,
                               Callback onFinished = {});
    // Starts the routine under the key; without a key, under the derived one. A key in use
    // is refused, or with overrideIfExists its routine is stopped first.
    static void StartCoroutine(engine::Routine routine, const std::optional<std::string>& key,
                               bool overrideIfExists = false, Callback onFinished = {});
    // Keeps a text literal from choosing the overload above that takes a bool; a null
    // pointer means no key.
    static void StartCoroutine(engine::Routine routine, const char* key,
                               bool overrideIfExists = false, Callback onFinished = {});

    // Stops the key derived from the routine; a null routine does nothing.
    static void StopCoroutine(const engine::Routine& routine);
    static void StopCoroutine(const std::string& key);

    static bool IsCoroutineRunning(const engine::Routine& routine);
    // Whether the key is registered and its routine still runs.
    static bool IsCoroutineRunning(const std::string& key);

    // Runs the action after the given seconds of real time (ignoreTimeScale) or game time.
    // With a key the wait is registered (one frame later, and it can be stopped); without
    // one it runs unregistered on the host and cannot be cancelled.
    static void DoAfterGivenTime(float time, std::function<void()> actionToInvoke,
                                 std::optional<std::string> key = std::nullopt,
                                 bool overrideIfExists = false, bool ignoreTimeScale = true);
    // Runs the action one physics step interval later. A key given here must not be
    // registered; if it is, the call is refused with an error.
    static void DoAfterFixedUpdate(std::function<void()> actionToInvoke,
                                   std::optional<std::string> key = std::nullopt,
                                   bool ignoreTimeScale = true);

    static StartedEvent& CoroutineStarted();
    static FinishedEvent& CoroutineFinished();
    static const Registry& Coroutines();
    static KestrelLog::KesLog& Log();

private:
    struct State;
    // The registration step: creates, starts and registers the handle.
    static void StartCoroutine(const std::string& key, engine::Routine routine,
                               Callback onFinished);
    static void OnCoroutineFinished(const std::shared_ptr<KesCoroutine>& handle, bool isStopped);
    static std::string GenerateKey(const engine::Routine& routine);
    static engine::Routine Wait(float time, std::function<void()> actionToInvoke);
    static engine::Routine WaitInRealtime(float time, std::function<void()> actionToInvoke);
    static engine::Routine MakeWait(float time, std::function<void()> actionToInvoke,
                                    bool ignoreTimeScale);
    static Registry& MutableCoroutines();
};

}  // namespace KestrelCoroutine
