#pragma once

namespace KestrelFacebook {

// Starts the social network's SDK once, after the first scene has loaded, logs the outcome
// and stops the game's time while the SDK covers the game with its own screens.
//
// Main thread only. Nothing calls it but the start-up hook it registers.
class KesFacebookController {
public:
    KesFacebookController() = delete;

    // Registers the start-up operation with engine::StartupHooks, once per process. The
    // application calls it at start: a static initializer in a static library would be
    // dropped by the linker, as nothing else refers to this class.
    static void Register();

    // The one reset point: the next Register() registers again (after
    // engine::StartupHooks::Clear()).
    static void ResetForTests();

private:
    static void Initialize();
    static void InitCallback();
    static void OnGameVisibilityChanged(bool isGameShown);
    static void OnInitialize();

    static inline bool _registered = false;
};

}  // namespace KestrelFacebook
