#pragma once

#include <vector>

#include "platform/ISocialSdk.h"

namespace tests {

// A scriptable social SDK. Like the real one it completes initialization on the Pump()
// after Init(); told to fail, it never initializes but still calls the completion, which is
// how a failed sign-in reaches the game. The test decides when the SDK covers the game.
class FakeSocialSdk final : public platform::ISocialSdk {
public:
    bool IsInitialized() const override { return _initialized; }
    void Init(InitCompleteCallback onInitComplete, HideGameCallback onHideGame) override;
    void Pump() override;

    void SetFailInit(bool fail) { _failInit = fail; }
    // Calls the hide callback of the latest Init() at once: with false when the SDK covers
    // the game, with true when it shows the game again. Nothing happens before an Init().
    void HideGame();
    void ShowGame();

    int InitCount() const { return _initCount; }

private:
    bool _initialized = false;
    bool _failInit = false;
    int _initCount = 0;
    std::vector<InitCompleteCallback> _pending;
    HideGameCallback _onHideGame;
};

}  // namespace tests
