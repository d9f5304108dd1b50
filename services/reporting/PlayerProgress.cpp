#include "services/reporting/PlayerProgress.h"

#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Time.h"

namespace KestrelGM {

namespace {

// The clock of the running engine; without one, a clock that never advances, so a record
// made outside a running game measures nothing rather than failing.
const engine::Time& CurrentTime() {
    static const engine::Time stopped;
    const engine::Engine* engine = engine::Engine::Current();
    return engine != nullptr ? engine->GetTime() : stopped;
}

}  // namespace

PlayerProgress::PlayerProgress() : _stopwatch(CurrentTime()) {}

PlayerProgress::PlayerProgress(std::string name)
    : stepName(std::move(name)), _stopwatch(CurrentTime()) {
    _stopwatch.Start();
}

std::string PlayerProgress::Key() const {
    return stepName + std::to_string(status);
}

void PlayerProgress::Pause() {
    if (_stopwatch.IsRunning())
        _stopwatch.Stop();
}

void PlayerProgress::Resume() {
    if (!_stopwatch.IsRunning())
        _stopwatch.Start();
}

void PlayerProgress::SaveDuration() {
    _stopwatch.Stop();
    const float seconds = static_cast<float>(_stopwatch.ElapsedSeconds());
    const double rounded = std::nearbyint(seconds);
    // A sum beyond the integer's range is held at its largest value instead of wrapping.
    const double total = static_cast<double>(stepDuration) + rounded;
    stepDuration = total >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
                       ? std::numeric_limits<std::int32_t>::max()
                       : static_cast<std::int32_t>(total);
    _stopwatch.Reset();
}

void PlayerProgress::Finalize(std::int32_t targetStatus) {
    status = targetStatus;
    stepCount = 1;
    SaveDuration();
}

}  // namespace KestrelGM
