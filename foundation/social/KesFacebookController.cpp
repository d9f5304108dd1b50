#include "foundation/social/KesFacebookController.h"

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/StartupHooks.h"
#include "foundation/log/ContextLog.h"
#include "platform/ISocialSdk.h"
#include "platform/Platform.h"

namespace KestrelFacebook {

namespace {

KestrelLog::KesLog& Log() {
    return KestrelLog::ContextLog<"KesFacebookController", KestrelLog::DebugLevels::Debug>();
}

// Asks the platform anew at each use, and the result may be null, so callers check it.
platform::ISocialSdk* Sdk() {
    return platform::Platform::Current().socialSdk;
}

}  // namespace

void KesFacebookController::Register() {
    if (_registered)
        return;
    _registered = true;
    engine::StartupHooks::Register([] { Initialize(); });
}

void KesFacebookController::Initialize() {
    platform::ISocialSdk* sdk = Sdk();
    if (sdk == nullptr) {
        Log().Error("There is no social SDK to initialize.", "Initialize");
        return;
    }
    // No Init call is made on this path and so no InitCallback follows; OnInitialize() is called
    // directly.
    if (sdk->IsInitialized()) {
        OnInitialize();
        Log().Debug("Facebook SDK is already INITIALIZED!", "Initialize");
        return;
    }
    // The lambdas capture nothing, so they stay valid however long the SDK keeps them.
    sdk->Init([] { InitCallback(); },
              [](bool isGameShown) { OnGameVisibilityChanged(isGameShown); });
    Log().Debug("Initializing Facebook SDK", "Initialize");
}

void KesFacebookController::InitCallback() {
    const platform::ISocialSdk* sdk = Sdk();
    // The callback carries no result, so the outcome is read from the SDK itself. A missing SDK
    // counts as a failure.
    const bool initialized = sdk != nullptr && sdk->IsInitialized();
    Log().Debug(std::string("Facebook initialize result: ") + (initialized ? "True" : "False"));
    if (initialized) {
        OnInitialize();
    } else {
        Log().Error("Failed to Initialize the Facebook SDK");
    }
}

void KesFacebookController::OnGameVisibilityChanged(bool isGameShown) {
    // Game time stands still while the SDK covers the game; real-time waits go on. The
    // SDK holds a pause reason of its own instead of writing the scale, so showing the
    // game again cannot start it behind the open pause menu, and the menu's closing
    // cannot start it under the SDK's screen.
    engine::Engine* engine = engine::Engine::Current();
    if (engine == nullptr)
        return;
    if (isGameShown) {
        engine->GetTime().ReleasePause(CoveredReason);
    } else {
        engine->GetTime().HoldPause(CoveredReason);
    }
}

void KesFacebookController::OnInitialize() {
    // Reached after every successful start-up, so it is news, not an error.
    Log().Debug("Facebook SDK is initialized.", "OnInitialize");
}

}  // namespace KestrelFacebook
