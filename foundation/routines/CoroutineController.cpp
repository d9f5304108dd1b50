/*
 * Turns a routine and an optional key into a running, registered handle and takes that handle out
 * again when it ends. The public start overloads settle the key first and then meet in the private
 * StartCoroutine, which starts the handle, stores it and raises CoroutineStarted. An end comes by
 * one of two paths: OnCoroutineFinished for a routine that ran out, StopCoroutine for one that was
 * stopped; both erase the key before they raise CoroutineFinished. Delayed actions without a key
 * go straight to the host and touch neither registry nor events.
 */
#include "foundation/routines/CoroutineController.h"

#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/EngineContext.h"
#include "foundation/log/ContextLog.h"
#include "foundation/routines/CoroutineWorker.h"
#include "foundation/routines/KesCoroutine.h"

namespace KestrelCoroutine {

namespace {
constexpr KestrelLog::DebugLevels LogLevel = KestrelLog::DebugLevels::Warning;
}  // namespace

// The registry and its events belong to the engine that runs the routines, so a new engine
// never sees the routines of one that went before it.
struct CoroutineController::State {
    StartedEvent started;
    FinishedEvent finished;
    // Declared last, so it is destroyed first, while both events still exist.
    Registry registry;
    // Stopped handles end quietly if their wrappers are still hosted somewhere.
    ~State() {
        // Stop() only sets flags on the handle, so the registry does not change under this loop
        // and CoroutineFinished is not raised.
        for (auto& [key, handle] : registry)
            handle->Stop();
    }
};

CoroutineController::StartedEvent& CoroutineController::CoroutineStarted() {
    return engine::ContextState<State>().started;
}

CoroutineController::FinishedEvent& CoroutineController::CoroutineFinished() {
    return engine::ContextState<State>().finished;
}

CoroutineController::Registry& CoroutineController::MutableCoroutines() {
    return engine::ContextState<State>().registry;
}

const CoroutineController::Registry& CoroutineController::Coroutines() {
    return MutableCoroutines();
}

KestrelLog::KesLog& CoroutineController::Log() {
    return KestrelLog::ContextLog<"CoroutineController", LogLevel>();
}

void CoroutineController::StartCoroutine(engine::Routine routine, bool overrideIfExists,
                                         Callback onFinished) {
    StartCoroutine(std::move(routine), std::optional<std::string>(), overrideIfExists,
                   std::move(onFinished));
}

void CoroutineController::StartCoroutine(engine::Routine routine, const char* key,
                                         bool overrideIfExists, Callback onFinished) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty optional
    // here and the key is then derived from the routine.
    StartCoroutine(std::move(routine),
                   key != nullptr ? std::optional<std::string>(key) : std::nullopt,
                   overrideIfExists, std::move(onFinished));
}

void CoroutineController::StartCoroutine(engine::Routine routine,
                                         const std::optional<std::string>& key,
                                         bool overrideIfExists, Callback onFinished) {
    // The derived key has to be read before the routine is moved away below. An empty string that
    // is given counts as a key and is not replaced by the derived one.
    const std::string actualKey = key.has_value() ? *key : GenerateKey(routine);
    if (MutableCoroutines().contains(actualKey)) {
        if (!overrideIfExists) {
            Log().Error("Coroutine ALREADY exists! Key: " + actualKey +
                        "\nHint: You can override it or if you want multiple instances then "
                        "give this coroutine a key!");
            return;
        }
        Log().Info("Coroutine already exists! It will be OVERRIDEN! Key: " + actualKey);
        // Frees the key at once, so the registration below finds it unused. Listeners hear the end
        // of the old routine before the start of the new one; if one of them takes the key in
        // between, the registration step refuses this routine. The old routine's own callback
        // comes later, when its wrapper resumes.
        StopCoroutine(actualKey);
    }
    StartCoroutine(actualKey, std::move(routine), std::move(onFinished));
}

void CoroutineController::StartCoroutine(const std::string& key, engine::Routine routine,
                                         Callback onFinished) {
    // At most one handle per key: a second one would orphan the running routine, whose end
    // would then unregister its successor.
    if (MutableCoroutines().contains(key)) {
        Log().Error("Coroutine ALREADY exists! Key: " + key +
                    "\nHint: You can override it or if you want multiple instances then give "
                    "this coroutine a key!");
        return;
    }
    // Without a host nothing is registered or announced, and onFinished is not called.
    if (CoroutineWorker::Instance() == nullptr)
        return;
    Log().Debug("Coroutine will be started. Key: " + key);
    auto handle = std::make_shared<KesCoroutine>(key, std::move(routine), std::move(onFinished));
    // Subscribed before the start, so the end cannot be missed. The lambda captures nothing,
    // because a captured handle would be held by its own event.
    handle->Finished.SubscribeOnce(
        [](const std::shared_ptr<KesCoroutine>& finished, bool isStopped) {
            OnCoroutineFinished(finished, isStopped);
        });
    handle->Start();
    // Registered before the event is raised, so a listener of CoroutineStarted already finds the
    // key in Coroutines().
    MutableCoroutines()[key] = handle;
    CoroutineStarted().Raise(handle);
}

// Runs at the end of the handle's wrapper, after its callback. When StopCoroutine ended the
// routine, the key is already erased and the end announced, so going on would find no entry, or
// that of a successor, and log an error.
void CoroutineController::OnCoroutineFinished(const std::shared_ptr<KesCoroutine>& handle,
                                              bool isStopped) {
    // The subscription was a one-shot, so it is already gone.
    if (isStopped)
        return;
    Registry& registry = MutableCoroutines();
    auto it = registry.find(handle->Key);
    // Comparing the handle as well as the key protects a successor that was registered under the
    // same key.
    if (it == registry.end() || it->second != handle) {
        Log().Error("Coroutine does NOT exist! Key: " + handle->Key);
        return;
    }
    // Erased before the event, so a listener may start a routine under the same key again. The
    // wrapper's own reference keeps the handle alive meanwhile.
    registry.erase(it);
    CoroutineFinished().Raise(handle, false);
}

void CoroutineController::StopCoroutine(const engine::Routine& routine) {
    if (routine.IsNull())
        return;
    StopCoroutine(GenerateKey(routine));
}

void CoroutineController::StopCoroutine(const std::string& key) {
    Registry& registry = MutableCoroutines();
    auto it = registry.find(key);
    if (it == registry.end()) {
        Log().Error("Coroutine does NOT exist! Key: " + key);
        return;
    }
    // This copy keeps the handle alive past the erase, since the registry may have held the last
    // other reference and the event still passes the handle on.
    std::shared_ptr<KesCoroutine> handle = it->second;
    handle->Stop();
    registry.erase(it);
    CoroutineFinished().Raise(handle, true);
    Log().Debug("Coroutine is STOPPED! Key: " + key);
}

bool CoroutineController::IsCoroutineRunning(const engine::Routine& routine) {
    // A null routine gives the empty key here, so the answer is about whatever is registered under
    // that key.
    return IsCoroutineRunning(GenerateKey(routine));
}

bool CoroutineController::IsCoroutineRunning(const std::string& key) {
    const Registry& registry = MutableCoroutines();
    auto it = registry.find(key);
    // While the completion callback of a routine that ran out is being called, its key is still
    // registered but Running() is already false. This then answers false, although a start under
    // the same key would still be refused or need overrideIfExists.
    return it != registry.end() && it->second->Running();
}

// Joins owner and operation, so owner "Shop" with operation "Refresh" gives "Shop<Refresh>".
// Arguments of the operation play no part: two calls with different arguments share a key.
// Routines that are null or have no owner all get the empty key.
std::string CoroutineController::GenerateKey(const engine::Routine& routine) {
    if (routine.IsNull() || routine.Origin().owner.empty())
        return {};
    const engine::RoutineOrigin& origin = routine.Origin();
    return origin.owner + "<" + origin.operation + ">";
}

// The parameters are taken by value because they must live in the coroutine across the wait;
// references to the caller's variables could dangle by then. An empty action makes this a plain
// wait.
engine::Routine CoroutineController::Wait(float time, std::function<void()> actionToInvoke) {
    co_await engine::WaitForSeconds(time);
    if (actionToInvoke)
        actionToInvoke();
}

engine::Routine CoroutineController::WaitInRealtime(float time,
                                                    std::function<void()> actionToInvoke) {
    co_await engine::WaitForSecondsRealtime(time);
    if (actionToInvoke)
        actionToInvoke();
}

engine::Routine CoroutineController::MakeWait(float time, std::function<void()> actionToInvoke,
                                              bool ignoreTimeScale) {
    return ignoreTimeScale ? WaitInRealtime(time, std::move(actionToInvoke))
                           : Wait(time, std::move(actionToInvoke));
}

void CoroutineController::DoAfterGivenTime(float time, std::function<void()> actionToInvoke,
                                           std::optional<std::string> key, bool overrideIfExists,
                                           bool ignoreTimeScale) {
    engine::Routine routine = MakeWait(time, std::move(actionToInvoke), ignoreTimeScale);
    if (key.has_value()) {
        StartCoroutine(std::move(routine), key, overrideIfExists);
        return;
    }
    // Bypassing the registry lets several waits without a key run side by side; a derived key
    // would make the second one collide with the first.
    if (CoroutineWorker* host = CoroutineWorker::Instance(); host != nullptr)
        host->StartRoutine(std::move(routine));
}

void CoroutineController::DoAfterFixedUpdate(std::function<void()> actionToInvoke,
                                             std::optional<std::string> key, bool ignoreTimeScale) {
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr) {
        Log().Error("No engine is running, so no action can wait for a physics step.");
        return;
    }
    // The delay is a timed wait as long as one physics step, not a hook into the step itself: with
    // an interval of 0.02 the action runs after at least 0.02 seconds.
    const float time = engine->GetTime().FixedDeltaTime();
    engine::Routine routine = MakeWait(time, std::move(actionToInvoke), ignoreTimeScale);
    if (key.has_value()) {
        // Calls the registration step directly, which has no override path, so a key in use is
        // refused.
        StartCoroutine(*key, std::move(routine), Callback());
        return;
    }
    if (CoroutineWorker* host = CoroutineWorker::Instance(); host != nullptr)
        host->StartRoutine(std::move(routine));
}

}  // namespace KestrelCoroutine
