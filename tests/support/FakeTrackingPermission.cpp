/*
 * Queues requests so that their answers arrive in a later Pump(), not inside Request() itself.
 */
#include "tests/support/FakeTrackingPermission.h"

#include <utility>

namespace tests {

void FakeTrackingPermission::Request(Callback callback) {
    ++_requestCount;
    _pending.push_back(std::move(callback));
}

void FakeTrackingPermission::Pump() {
    if (_pending.empty())
        return;
    if (_status == NotDetermined) {
        if (!_answer)
            return;
        _status = *_answer;
    }
    // Empties the queue before the calls, so a callback may call Request() again and that request
    // waits for the next Pump().
    std::vector<Callback> due = std::exchange(_pending, {});
    for (Callback& callback : due) {
        if (callback)
            callback(_status);
    }
}

}  // namespace tests
