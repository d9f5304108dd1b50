#pragma once

#include <functional>

namespace platform {

// The social network's SDK the game signs in with. Initialization is asynchronous: its
// completion and any request to hide or show the game are delivered by Pump(), which the
// application calls once a frame on the main thread.
class ISocialSdk {
public:
    using InitCompleteCallback = std::function<void()>;
    // Called with false when the SDK covers the game with its own screen and with true when
    // the game is shown again, so the game can pause meanwhile.
    using HideGameCallback = std::function<void(bool isGameShown)>;

    virtual ~ISocialSdk() = default;

    virtual bool IsInitialized() const = 0;
    // The completion callback runs once for this call, also when initialization failed;
    // IsInitialized() then tells which it was.
    virtual void Init(InitCompleteCallback onInitComplete, HideGameCallback onHideGame) = 0;
    virtual void Pump() = 0;
};

}  // namespace platform
