#include "foundation/routines/KesCoroutine.h"

#include <exception>
#include <utility>

#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/CoroutineWorker.h"

namespace KestrelCoroutine {

KesCoroutine::KesCoroutine(std::string key, engine::Routine routine,
                           std::function<void(bool)> callback)
    : Key(std::move(key)), Callback(std::move(callback)), _routine(std::move(routine)) {}

void KesCoroutine::Start() {
    std::shared_ptr<KesCoroutine> self = weak_from_this().lock();
    if (self == nullptr) {
        // Without shared ownership the wrapper could outlive the handle it drives.
        CoroutineController::Log().Error(
            "A coroutine handle must be owned by a shared_ptr to be started. Key: " + Key);
        return;
    }
    CoroutineWorker* host = CoroutineWorker::Instance();
    if (host == nullptr)
        return;
    _running = true;
    host->StartRoutine(Run(std::move(self)));
}

void KesCoroutine::Stop() {
    _stopped = true;
    _running = false;
}

bool KesCoroutine::Advance() {
    // A failing step must still end the routine in the regular way: otherwise its key would
    // stay registered for good and every later start of that kind would be refused.
    try {
        return _routine.MoveNext();
    } catch (const std::exception& e) {
        CoroutineController::Log().Error("Coroutine FAILED! Key: " + Key + "\n" + e.what());
    } catch (...) {
        CoroutineController::Log().Error("Coroutine FAILED! Key: " + Key +
                                         "\nIt threw something that is not an exception.");
    }
    return false;
}

void KesCoroutine::InvokeCallback() {
    // A callback that fails must not keep the routine from ending: its key would stay
    // registered and every later start of that kind would be refused.
    try {
        Callback(_stopped);
    } catch (const std::exception& e) {
        CoroutineController::Log().Error("Coroutine callback FAILED! Key: " + Key + "\n" +
                                         e.what());
    } catch (...) {
        CoroutineController::Log().Error("Coroutine callback FAILED! Key: " + Key +
                                         "\nIt threw something that is not an exception.");
    }
}

engine::Routine KesCoroutine::Run(std::shared_ptr<KesCoroutine> self) {
    // The first step only waits, so the wrapped routine starts once the controller has
    // registered the handle.
    co_await engine::NextFrame();
    while (self->_running) {
        if (!self->Advance()) {
            self->_running = false;
            break;
        }
        co_await self->_routine.Current();
    }
    if (self->Callback)
        self->InvokeCallback();
    // The callback may have stopped the routine through the controller; announce what holds
    // now, so the controller does not unregister a key that the stop already freed.
    self->Finished.Raise(self, self->_stopped);
}

}  // namespace KestrelCoroutine
