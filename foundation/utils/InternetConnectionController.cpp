#include "foundation/utils/InternetConnectionController.h"

#include <exception>
#include <memory>
#include <utility>

#include "engine/core/Wait.h"
#include "foundation/log/KesLog.h"
#include "foundation/routines/CoroutineController.h"
#include "platform/INetworkReachability.h"
#include "platform/Platform.h"

namespace KestrelUtils {

namespace {

constexpr const char* CheckConnectionKey = "InternetConnectionController<CheckConnection>";
constexpr double CheckIntervalSeconds = 1.0;

int CurrentReachability() {
    const platform::INetworkReachability* reachability = platform::Platform::Current().reachability;
    return reachability != nullptr ? reachability->Reachability()
                                   : platform::INetworkReachability::NotReachable;
}

KestrelLog::KesLog& Log() {
    static KestrelLog::KesLog log("InternetConnectionController", KestrelLog::DebugLevels::Error);
    return log;
}

// Runs an action that waited for a network. One that fails is logged and the next goes on:
// the failure must neither end the checking routine (which would freeze HasConnection) nor
// skip the actions queued after it.
void RunAction(const std::function<void()>& action) {
    if (!action)
        return;
    try {
        action();
    } catch (const std::exception& e) {
        Log().Error(std::string("An action waiting for the connection FAILED! Key: ") +
                    CheckConnectionKey + "\n" + e.what());
    } catch (...) {
        Log().Error(std::string("An action waiting for the connection FAILED! Key: ") +
                    CheckConnectionKey + "\nIt threw something that is not an exception.");
    }
}

}  // namespace

InternetConnectionController::StatusChangedEvent& InternetConnectionController::StatusChanged() {
    static StatusChangedEvent event;
    return event;
}

void InternetConnectionController::Initialize() {
    if (_initialized)
        return;
    _initialized = true;
    CheckReachability();
    KestrelCoroutine::CoroutineController::StartCoroutine(CheckConnection(),
                                                          std::optional<std::string>(), false);
}

void InternetConnectionController::SetHasConnection(bool hasConnection) {
    if (hasConnection == _hasConnection)
        return;
    _hasConnection = hasConnection;
    StatusChanged().Raise(hasConnection);
}

void InternetConnectionController::SetInternetReachability(int reachability) {
    if (reachability == _internetReachability)
        return;
    _internetReachability = reachability;
    SetHasConnection(reachability != platform::INetworkReachability::NotReachable);
}

void InternetConnectionController::DoAfterConnectionAvailable(std::function<void()> action) {
    if (_hasConnection) {
        RunAction(action);
        return;
    }
    // Waits for the first raise with true; raises with false leave it subscribed.
    StatusChanged().SubscribeUntil([action = std::move(action)](bool hasConnection) {
        if (!hasConnection)
            return false;
        RunAction(action);
        return true;
    });
}

void InternetConnectionController::CheckReachability() {
    SetInternetReachability(CurrentReachability());
}

engine::RoutineOf<"InternetConnectionController", "CheckConnection">
InternetConnectionController::CheckConnection() {
    while (true) {
        CheckReachability();
        co_await engine::WaitForSecondsRealtime(CheckIntervalSeconds);
    }
}

void InternetConnectionController::ResetForTests() {
    if (KestrelCoroutine::CoroutineController::Coroutines().contains(CheckConnectionKey))
        KestrelCoroutine::CoroutineController::StopCoroutine(std::string(CheckConnectionKey));
    _internetReachability = 0;
    _hasConnection = false;
    _initialized = false;
    StatusChanged().Clear();
}

}  // namespace KestrelUtils
