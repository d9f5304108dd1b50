#pragma once

#include "engine/core/ContextStatic.h"

namespace KestrelFacebook {

// Starts the social network's SDK once, after the first scene has loaded, logs the outcome
// and stops the game's time while the SDK covers the game with its own screens.
//
// Main thread only. Nothing calls it but the start-up hook it registers.
class KesFacebookController {
public:
    KesFacebookController() = delete;

    // Registers the start-up operation with engine::StartupHooks, once per engine (the hooks
    // go with their engine too; called before any engine exists, it registers with the next
    // one). The application calls it at start: a static initializer in a static library
    // would be dropped by the linker, as nothing else refers to this class.
    static void Register();

    // The reason the SDK holds game time still with while its screens cover the game.
    static constexpr const char* CoveredReason = "social overlay";

private:
    static void Initialize();
    static void InitCallback();
    static void OnGameVisibilityChanged(bool isGameShown);
    static void OnInitialize();

    static inline engine::ContextStatic<bool, "KesFacebookController._registered"> _registered;
};

}  // namespace KestrelFacebook
