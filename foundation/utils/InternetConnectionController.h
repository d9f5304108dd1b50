#pragma once

#include <functional>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"

namespace KestrelUtils {

// One process-wide answer to whether a network is reachable now, refreshed once a second of
// real time from the platform's reachability report. Every change of the answer is
// announced, and actions can wait for a network. It never contacts a server itself.
//
// Main thread only: the checks run in a routine of the CoroutineController.
class InternetConnectionController {
public:
    using StatusChangedEvent = engine::Event<bool>;

    InternetConnectionController() = delete;

    // Starts the monitor: takes over the current report and starts the checking routine.
    // A second call does nothing.
    static void Initialize();

    static bool HasConnection();
    // A new value is stored and announced; the same value does nothing.
    static void SetHasConnection(bool hasConnection);

    // Takes over a reachability value (0 none, 1 carrier data, 2 local-area network): a new
    // value is stored and decides HasConnection.
    static void SetInternetReachability(int reachability);
    // The last value taken over, for diagnostics and tests.
    static int InternetReachability();

    // Raised with the new value of HasConnection.
    static StatusChangedEvent& StatusChanged();

    // Runs the action now when a network is reachable, otherwise once, at the first moment
    // one becomes reachable.
    static void DoAfterConnectionAvailable(std::function<void()> action);

private:
    static engine::RoutineOf<"InternetConnectionController", "CheckConnection"> CheckConnection();
    static void CheckReachability();

    // The monitor's state lives with the engine (engine::EngineContext).
    struct State;
    static State& Current();
};

}  // namespace KestrelUtils
