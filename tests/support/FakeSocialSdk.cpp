/*
 * Queues init callbacks until Pump runs them, and lets a test trigger the hide callback from the
 * latest Init.
 */
#include "tests/support/FakeSocialSdk.h"

#include <utility>

namespace tests {

void FakeSocialSdk::Init(InitCompleteCallback onInitComplete, HideGameCallback onHideGame) {
    ++_initCount;
    _pending.push_back(std::move(onInitComplete));
    _onHideGame = std::move(onHideGame);
}

void FakeSocialSdk::Pump() {
    if (_pending.empty())
        return;
    // Callbacks run after a failed init too; only this flag differs.
    if (!_failInit)
        _initialized = true;
    // Emptied first, so an Init made inside a callback waits for the next Pump.
    std::vector<InitCompleteCallback> due = std::exchange(_pending, {});
    for (InitCompleteCallback& onInitComplete : due) {
        if (onInitComplete)
            onInitComplete();
    }
}

void FakeSocialSdk::HideGame() {
    if (_onHideGame)
        _onHideGame(false);
}

void FakeSocialSdk::ShowGame() {
    if (_onHideGame)
        _onHideGame(true);
}

}  // namespace tests
