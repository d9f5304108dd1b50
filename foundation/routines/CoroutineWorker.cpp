#include "foundation/routines/CoroutineWorker.h"

#include <algorithm>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/EngineContext.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/KesCoroutine.h"

namespace KestrelCoroutine {

namespace {
// Kept by the engine that hosts the worker; a weak reference, so a destroyed worker counts
// as none and the next use creates a fresh one.
struct StoredWorker {
    engine::Ref<CoroutineWorker> instance;
};
engine::Ref<CoroutineWorker>& StoredInstance() {
    return engine::ContextState<StoredWorker>().instance;
}
}  // namespace

// The event tokens are left at 0 on purpose: with copied tokens, destroying the copy would cancel
// the original's subscriptions.
CoroutineWorker::CoroutineWorker(const CoroutineWorker& other)
    : engine::ComponentBase<CoroutineWorker>(other), ActiveCoroutines(other.ActiveCoroutines) {}

CoroutineWorker* CoroutineWorker::Instance() {
    if (CoroutineWorker* live = StoredInstance().Get(); live != nullptr)
        return live;
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr) {
        CoroutineController::Log().Error("No engine is running, so no coroutine can be hosted.");
        return nullptr;
    }
    engine::GameObject& object = engine->CreateObject("_CoroutineWorker");
    CoroutineWorker& worker = object.AddComponent<CoroutineWorker>();
    StoredInstance() = &worker;
    engine->KeepAcrossLoads(object);
    return &worker;
}

void CoroutineWorker::Awake() {
    _started = CoroutineController::CoroutineStarted().SubscribeScoped(
        [this](const std::shared_ptr<KesCoroutine>& handle) {
            ActiveCoroutines.push_back(handle->Key);
        });
    _finished = CoroutineController::CoroutineFinished().SubscribeScoped(
        [this](const std::shared_ptr<KesCoroutine>& handle, bool /*isStopped*/) {
            auto it = std::find(ActiveCoroutines.begin(), ActiveCoroutines.end(), handle->Key);
            if (it != ActiveCoroutines.end())
                ActiveCoroutines.erase(it);
        });
}

void CoroutineWorker::OnDestroy() {
    Unsubscribe();
}

void CoroutineWorker::Unsubscribe() {
    _started.Reset();
    _finished.Reset();
}

}  // namespace KestrelCoroutine
