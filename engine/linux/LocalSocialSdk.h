#pragma once

#include <vector>

#include "platform/ISocialSdk.h"

namespace engine {

// The social SDK of a desktop build: there is no network to sign in to, so it only
// initializes, on the Pump() after Init(), and then calls the completion. It never covers
// the game, so the hide callback is never called.
class LocalSocialSdk final : public platform::ISocialSdk {
public:
    bool IsInitialized() const override { return _initialized; }
    void Init(InitCompleteCallback onInitComplete, HideGameCallback onHideGame) override;
    void Pump() override;

private:
    bool _initialized = false;
    // One entry per Init() call not yet completed; an empty callback is kept too, because
    // the call still asks for initialization.
    std::vector<InitCompleteCallback> _pending;
};

}  // namespace engine
