#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/Event.h"
#include "services/host/IDFAAuthorizationStatus.h"

namespace KestrelGM {

// Decides whether and when the user is asked for permission to track the device's
// advertising identifier, and tells the reporting parts what happened. Only iOS has such a
// permission: everywhere else an attempt logs that the request is not available and runs the
// caller's callback at once, and the status stays NotNecessary.
//
// On iOS an attempt reads the phone's current status and, when it is still undecided and the
// remote switches allow it, asks now or leaves it for a later attempt (initial threshold and
// interval, counted in attempts). With the custom-screen switch on, the game first shows its
// own explanation (IDFACustomUiAuthorizationInitiated) and then calls RequestAuthorization,
// or ExecuteCallback when the user declines. The system prompt is announced before it opens
// (IDFANativeUiAuthorizationInitiated) and its answer by AuthorizationStatusChanged; the
// callback runs when the attempt is over.
//
// A static class; its state belongs to the engine, so a new engine starts afresh. Main
// thread only.
class KesGmIDFAController {
public:
    using Status = Models::IDFAAuthorizationStatus;
    using AuthorizationStatusChangedEvent = engine::Event<Status>;
    using CustomUiInitiatedEvent = engine::Event<bool /*atStart*/, bool /*isInitial*/>;
    using NativeUiInitiatedEvent =
        engine::Event<bool /*atStart*/, bool /*isInitial*/, std::int32_t /*count*/>;

    KesGmIDFAController() = delete;

    static AuthorizationStatusChangedEvent& AuthorizationStatusChanged();
    static CustomUiInitiatedEvent& IDFACustomUiAuthorizationInitiated();
    static NativeUiInitiatedEvent& IDFANativeUiAuthorizationInitiated();

    // The current status: on iOS the phone's, read when the class is first used (before the
    // facade builds the reports) and again by every attempt; NotNecessary elsewhere.
    static Status IDFAAuthorizationStatus();

    // Persisted flags; once requested, no later RequestAuthorization asks again.
    static bool IDFAAuthorizationRequested();
    static bool IDFAAuthorizationInGameInitialShown();

    // Starts an attempt; the callback (may be empty) runs when the attempt is over.
    static void TryToInitiateAuthorization(bool overrideInterval, bool atStart,
                                           std::function<void()> callback);
    // Asks for the permission now, if the remote switch allows it and it was never asked.
    static void RequestAuthorization(bool atStart, bool isInitial);
    // Whether the phone still has to be asked; always false off iOS.
    static bool IsAuthorizationNeeded();
    // Runs the stored callback, if any, then forgets it.
    static void ExecuteCallback();

private:
    static constexpr const char* _idfaAuthorizationRequestedKey = "idfaAuthorizationRequested";
    static constexpr const char* _idfaAuthorizationTotalTryCountKey =
        "idfaAuthorizationTotalTryCount";
    static constexpr const char* _idfaAuthorizationInGameInitialShownKey =
        "idfaAuthorizationInGameInitialShown";

    struct State;
    // The events live with the engine (engine::EngineContext).
    struct Events;
    // Made on first use in the current engine.
    static State& Statics();

    static void TriggerRequestAuthorization(bool atStart, bool isInitial);
    static void SetIDFAAuthorizationRequested(bool value);
    static void SetIDFAAuthorizationInGameInitialShown(bool value);
    static std::int32_t IDFAAuthorizationTotalTryCount();
    static void SetIDFAAuthorizationTotalTryCount(std::int32_t value);
    static void SetStatus(Status status);
    // Takes over the phone's status; false (with an error) for a value it does not know.
    static bool RefreshStatus();
    static void OnPermissionAnswered(int status);
};

}  // namespace KestrelGM
