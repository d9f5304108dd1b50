/*
 * Polls the platform's reachability report and turns it into a yes-or-no connection state that
 * other code can read, listen to or wait on. Each check passes the report through
 * SetInternetReachability to SetHasConnection, and both stop early when their value is unchanged,
 * so listeners hear only transitions. Polling begins with Initialize; until then the state says
 * there is no connection unless a setter is called directly.
 */
#include "foundation/utils/InternetConnectionController.h"

#include <exception>
#include <memory>
#include <utility>

#include "engine/core/EngineContext.h"
#include "engine/core/Wait.h"
#include "foundation/log/ContextLog.h"
#include "foundation/routines/CoroutineController.h"
#include "platform/INetworkReachability.h"
#include "platform/Platform.h"

namespace KestrelUtils {

namespace {

constexpr const char* CheckConnectionKey = "InternetConnectionController<CheckConnection>";
constexpr double CheckIntervalSeconds = 1.0;

int CurrentReachability() {
    // Without a reachability service the answer is "not reachable", so waiting actions stay queued
    // rather than run without a network.
    const platform::INetworkReachability* reachability = platform::Platform::Current().reachability;
    return reachability != nullptr ? reachability->Reachability()
                                   : platform::INetworkReachability::NotReachable;
}

KestrelLog::KesLog& Log() {
    return KestrelLog::ContextLog<"InternetConnectionController", KestrelLog::DebugLevels::Error>();
}

// Runs an action that waited for a network. One that fails is logged and the next goes on:
// the failure must neither end the checking routine (which would freeze HasConnection) nor
// skip the actions queued after it.
void RunAction(const std::function<void()>& action) {
    // Calling an empty std::function would throw and be logged as a failure, so it is skipped
    // quietly.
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

// Owned by the engine that runs the checks: a new engine starts the monitor afresh.
struct InternetConnectionController::State {
    // Zero means no network and agrees with hasConnection being false, so a first report of none
    // raises nothing.
    int internetReachability = 0;
    bool hasConnection = false;
    bool initialized = false;
    StatusChangedEvent statusChanged;
};

InternetConnectionController::State& InternetConnectionController::Current() {
    return engine::ContextState<State>();
}

bool InternetConnectionController::HasConnection() {
    return Current().hasConnection;
}

int InternetConnectionController::InternetReachability() {
    return Current().internetReachability;
}

InternetConnectionController::StatusChangedEvent& InternetConnectionController::StatusChanged() {
    return Current().statusChanged;
}

void InternetConnectionController::Initialize() {
    State& state = Current();
    if (state.initialized)
        return;
    // Set before the first check, because that check can raise StatusChanged and a listener
    // calling Initialize again must not start a second routine.
    state.initialized = true;
    CheckReachability();
    KestrelCoroutine::CoroutineController::StartCoroutine(CheckConnection(),
                                                          std::optional<std::string>(), false);
}

void InternetConnectionController::SetHasConnection(bool hasConnection) {
    State& state = Current();
    if (hasConnection == state.hasConnection)
        return;
    // Stored before the raise so that a listener reading HasConnection already sees the new value.
    state.hasConnection = hasConnection;
    StatusChanged().Raise(hasConnection);
}

void InternetConnectionController::SetInternetReachability(int reachability) {
    State& state = Current();
    if (reachability == state.internetReachability)
        return;
    state.internetReachability = reachability;
    // A move from 1 to 2 is stored above, but the answer here stays true, so no event is raised.
    SetHasConnection(reachability != platform::INetworkReachability::NotReachable);
}

void InternetConnectionController::DoAfterConnectionAvailable(std::function<void()> action) {
    if (HasConnection()) {
        RunAction(action);
        return;
    }
    // Waits for the first raise with true; raises with false leave it subscribed.
    StatusChanged().SubscribeUntil([action = std::move(action)](bool hasConnection) {
        if (!hasConnection)
            return false;
        // RunAction swallows whatever the action throws, so true is still returned and the
        // subscription ends: a failed action is not tried again.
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

}  // namespace KestrelUtils
