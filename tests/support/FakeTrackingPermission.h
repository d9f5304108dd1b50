#pragma once

#include <optional>
#include <vector>

#include "platform/ITrackingPermission.h"

namespace tests {

// The tracking permission of a simulated phone. A request while the status is undecided
// opens the prompt, and the next Pump() answers it with the scripted answer; once decided,
// a request is answered with the decision, as the phone does without asking again.
class FakeTrackingPermission final : public platform::ITrackingPermission {
public:
    explicit FakeTrackingPermission(int status = NotDetermined,
                                    std::optional<int> answer = Authorized)
        : _status(status), _answer(answer) {}

    int Status() const override { return _status; }
    void Request(Callback callback) override;
    void Pump() override;

    // What the user picks in the prompt; no answer leaves the prompt open for good.
    void SetAnswer(std::optional<int> answer) { _answer = answer; }
    // A change the user makes later in the system settings.
    void SetStatus(int status) { _status = status; }

    int RequestCount() const { return _requestCount; }
    bool IsPromptOpen() const { return !_pending.empty() && _status == NotDetermined; }

private:
    int _status;
    std::optional<int> _answer;
    int _requestCount = 0;
    std::vector<Callback> _pending;
};

}  // namespace tests
