#include "services/host/KesGmIDFAController.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/EngineContext.h"
#include "foundation/log/KesLog.h"
#include "foundation/utils/InvariantText.h"
#include "platform/IAppFacts.h"
#include "platform/IPreferences.h"
#include "platform/ITrackingPermission.h"
#include "platform/Platform.h"
#include "services/remote_settings/RemoteBool.h"
#include "services/remote_settings/RemoteInt.h"

namespace KestrelGM {

namespace {

bool RunsOnIos() {
    const platform::IAppFacts* facts = platform::Platform::Current().appFacts;
    return facts != nullptr && facts->Platform() == platform::RuntimePlatform::IPhonePlayer;
}

bool GetBool(const char* key) {
    const platform::IPreferences* prefs = platform::Platform::Current().preferences;
    return prefs != nullptr && prefs->GetInt(key, 0) == 1;
}

void SetBool(const char* key, bool value) {
    if (platform::IPreferences* prefs = platform::Platform::Current().preferences;
        prefs != nullptr) {
        prefs->SetInt(key, value ? 1 : 0);
    }
}

}  // namespace

// Everything the class sets up statically. It belongs to the engine, made on first use
// rather than at program start, because the remote settings it binds to need the platform
// and the facade in place; a new engine starts with a status, callback and settings of its own.
struct KesGmIDFAController::State {
    // Attempts between two requests, and attempts to let pass before the first one.
    RemoteInt idfaAuthorizationInterval{"idfaAuthorizationInterval", 1};
    RemoteInt idfaAuthorizationInitialThreshold{"idfaAuthorizationInitialThreshold", 0};
    RemoteBool idfaAuthorizationEnabled{"idfaAuthorizationEnabled", true};
    RemoteBool idfaAuthorizationWithCustomUi{"idfaAuthorizationWithCustomUi", false};
    std::function<void()> callback;
    Status status = InitialStatus();
    KestrelLog::KesLog log{"KesGmIDFAController", KestrelLog::DebugLevels::Debug};

    // The phone's decision as it stands when the client starts, so the parts built next (the
    // attribute reports wait for a change from NotDetermined) see the real one; off the
    // phone, and when it cannot tell, NotNecessary.
    static Status InitialStatus() {
        const platform::ITrackingPermission* permission =
            platform::Platform::Current().trackingPermission;
        if (!RunsOnIos() || permission == nullptr)
            return Status::NotNecessary;
        const int status = permission->Status();
        if (status < platform::ITrackingPermission::NotDetermined ||
            status > platform::ITrackingPermission::Authorized) {
            return Status::NotNecessary;
        }
        return static_cast<Status>(status);
    }
};

KesGmIDFAController::State& KesGmIDFAController::Statics() {
    return engine::ContextState<State>();
}

// The events belong to the engine that runs the client: a new engine starts with none of
// the old one's subscribers.
struct KesGmIDFAController::Events {
    AuthorizationStatusChangedEvent authorizationStatusChanged;
    CustomUiInitiatedEvent customUiInitiated;
    NativeUiInitiatedEvent nativeUiInitiated;
};

KesGmIDFAController::AuthorizationStatusChangedEvent&
KesGmIDFAController::AuthorizationStatusChanged() {
    return engine::ContextState<Events>().authorizationStatusChanged;
}

KesGmIDFAController::CustomUiInitiatedEvent&
KesGmIDFAController::IDFACustomUiAuthorizationInitiated() {
    return engine::ContextState<Events>().customUiInitiated;
}

KesGmIDFAController::NativeUiInitiatedEvent&
KesGmIDFAController::IDFANativeUiAuthorizationInitiated() {
    return engine::ContextState<Events>().nativeUiInitiated;
}

KesGmIDFAController::Status KesGmIDFAController::IDFAAuthorizationStatus() {
    return Statics().status;
}

bool KesGmIDFAController::IDFAAuthorizationRequested() {
    return GetBool(_idfaAuthorizationRequestedKey);
}

void KesGmIDFAController::SetIDFAAuthorizationRequested(bool value) {
    SetBool(_idfaAuthorizationRequestedKey, value);
}

bool KesGmIDFAController::IDFAAuthorizationInGameInitialShown() {
    return GetBool(_idfaAuthorizationInGameInitialShownKey);
}

void KesGmIDFAController::SetIDFAAuthorizationInGameInitialShown(bool value) {
    SetBool(_idfaAuthorizationInGameInitialShownKey, value);
}

std::int32_t KesGmIDFAController::IDFAAuthorizationTotalTryCount() {
    const platform::IPreferences* prefs = platform::Platform::Current().preferences;
    return prefs != nullptr ? prefs->GetInt(_idfaAuthorizationTotalTryCountKey, 0) : 0;
}

void KesGmIDFAController::SetIDFAAuthorizationTotalTryCount(std::int32_t value) {
    if (platform::IPreferences* prefs = platform::Platform::Current().preferences;
        prefs != nullptr) {
        prefs->SetInt(_idfaAuthorizationTotalTryCountKey, value);
    }
}

void KesGmIDFAController::SetStatus(Status status) {
    State& state = Statics();
    if (state.status == status)
        return;
    state.status = status;
    AuthorizationStatusChanged().Raise(status);
}

bool KesGmIDFAController::RefreshStatus() {
    State& state = Statics();
    const platform::ITrackingPermission* permission =
        platform::Platform::Current().trackingPermission;
    if (permission == nullptr) {
        state.log.Error("The platform has no tracking permission to ask for.");
        return false;
    }
    const int status = permission->Status();
    if (status < platform::ITrackingPermission::NotDetermined ||
        status > platform::ITrackingPermission::Authorized) {
        state.log.Error("Unknown tracking permission status: " +
                        KestrelUtils::InvariantText::FormatInt(status));
        return false;
    }
    SetStatus(static_cast<Status>(status));
    return true;
}

bool KesGmIDFAController::IsAuthorizationNeeded() {
    if (!RunsOnIos()) {
        Statics().log.Debug("Request Authorization is ONLY avaliable in iOS");
        return false;
    }
    return RefreshStatus() && Statics().status == Status::NotDetermined;
}

void KesGmIDFAController::ExecuteCallback() {
    // Taken out first, so that a callback that starts the next attempt keeps its own.
    std::function<void()> callback = std::move(Statics().callback);
    Statics().callback = nullptr;
    if (callback)
        callback();
}

void KesGmIDFAController::TryToInitiateAuthorization(bool overrideInterval, bool atStart,
                                                     std::function<void()> callback) {
    State& state = Statics();
    state.callback = std::move(callback);
    if (!IsAuthorizationNeeded() || !state.idfaAuthorizationEnabled ||
        IDFAAuthorizationRequested()) {
        ExecuteCallback();
        return;
    }

    // Every attempt that could ask counts, so the threshold and the interval are measured in
    // attempts (launches, for the host's attempt at start).
    const std::int32_t count = IDFAAuthorizationTotalTryCount() + 1;
    SetIDFAAuthorizationTotalTryCount(count);
    const std::int32_t threshold =
        std::max<std::int32_t>(0, state.idfaAuthorizationInitialThreshold);
    const std::int32_t interval = std::max<std::int32_t>(1, state.idfaAuthorizationInterval);
    const bool due =
        overrideInterval || (count > threshold && (count - threshold - 1) % interval == 0);
    if (!due) {
        state.log.Debug("Authorization is not asked on this attempt. Count: " +
                        KestrelUtils::InvariantText::FormatInt(count));
        ExecuteCallback();
        return;
    }

    const bool isInitial = !IDFAAuthorizationInGameInitialShown();
    const bool withCustomUi = state.idfaAuthorizationWithCustomUi;
    TriggerRequestAuthorization(atStart, isInitial);
    if (withCustomUi && isInitial)
        SetIDFAAuthorizationInGameInitialShown(true);
}

void KesGmIDFAController::TriggerRequestAuthorization(bool atStart, bool isInitial) {
    if (!Statics().idfaAuthorizationWithCustomUi) {
        RequestAuthorization(false, false);
        return;
    }
    IDFACustomUiAuthorizationInitiated().Raise(atStart, isInitial);
}

void KesGmIDFAController::RequestAuthorization(bool atStart, bool isInitial) {
    State& state = Statics();
    if (state.idfaAuthorizationEnabled && !IDFAAuthorizationRequested()) {
        SetIDFAAuthorizationRequested(true);
        if (IsAuthorizationNeeded()) {
            // Announced before the prompt opens, so the session timer can stop for it.
            IDFANativeUiAuthorizationInitiated().Raise(atStart, isInitial,
                                                       IDFAAuthorizationTotalTryCount());
            platform::Platform::Current().trackingPermission->Request(
                [](int status) { OnPermissionAnswered(status); });
            return;
        }
    }
    // On iOS an attempt that opens no prompt is over here; elsewhere the attempt already
    // ran its callback.
    if (RunsOnIos())
        ExecuteCallback();
}

void KesGmIDFAController::OnPermissionAnswered(int status) {
    State& state = Statics();
    const Status previous = state.status;
    if (status >= platform::ITrackingPermission::NotDetermined &&
        status <= platform::ITrackingPermission::Authorized) {
        SetStatus(static_cast<Status>(status));
    } else {
        state.log.Error("Unknown tracking permission answer: " +
                        KestrelUtils::InvariantText::FormatInt(status));
    }
    // Whoever paused for the prompt waits for a status change; a dismissed prompt that
    // leaves the status as it was must release them too.
    if (state.status == previous)
        AuthorizationStatusChanged().Raise(state.status);
    ExecuteCallback();
}

}  // namespace KestrelGM
