#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Stopwatch.h"

namespace KestrelGM {

// One timed step of the player's progress (the first start of the game, a level) and, once
// finished, its outcome. Finished records of the same step and status are merged: the count
// and the time then cover every finish.
class PlayerProgress {
public:
    // An empty record with a stopped stopwatch, as reading stored text needs.
    PlayerProgress();
    // A record of the step whose stopwatch runs from now.
    explicit PlayerProgress(std::string stepName);

    std::string stepName;
    // 0 while running, 1 once finished, the number of finishes once merged.
    std::int32_t stepCount = 0;
    // Whole seconds, summed over every piece and merge.
    std::int32_t stepDuration = 0;
    // The outcome the game gave when it stopped the step; 1 advances the level.
    std::int32_t status = 0;

    // The step name followed by the status in decimal ("L0011").
    std::string Key() const;

    // Neither changes stepDuration.
    void Pause();
    void Resume();
    bool IsRunning() const { return _stopwatch.IsRunning(); }
    // Folds the time measured since the last fold into stepDuration; the stopwatch is left
    // stopped at zero.
    void SaveDuration();
    void Finalize(std::int32_t targetStatus);

    template <class V>
    void Fields(V& v) {
        v("stepName", stepName);
        v("stepCount", stepCount);
        v("stepDuration", stepDuration);
        v("status", status);
    }

private:
    engine::Stopwatch _stopwatch;
};

}  // namespace KestrelGM
