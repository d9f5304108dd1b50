/*
 * Averages the rates of single frames, spread over real time, into one figure that outlying frames
 * do not distort. TakeSample checks its arguments, empties the shared sample list and starts the
 * FpsSampler routine, which fills the list one wait at a time, filters it and hands the mean to
 * the callback.
 */
#include "services/live_tune/KesGmFpsSampler.h"

#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Wait.h"
#include "foundation/routines/EnumeratorExtensions.h"

namespace KestrelGM {

namespace {

// The frame rate of the last frame alone, from its unscaled duration.
float LastFrameRate() {
    const engine::Engine* engine = engine::Engine::Current();
    const float duration = engine != nullptr ? engine->GetTime().UnscaledDeltaTime() : 0.0f;
    return 1.0f / duration;
}

}  // namespace

KesGmFpsSampler::KesGmFpsSampler() : _log("KesGmFpsSampler", KestrelLog::DebugLevels::Debug) {}

void KesGmFpsSampler::TakeSample(int sampleCount, int sampleRate, CompleteCallback onComplete) {
    if (sampleCount < 1 || sampleRate < 1) {
        _log.Error("A measurement needs at least one sample at a rate of at least one per second.",
                   "TakeSample");
        return;
    }
    // The routine measures its progress by the size of this list, so samples left from an earlier
    // run would end the new one early.
    _samples.clear();
    KestrelCoroutine::EnumeratorExtensions::StartCoroutine(
        FpsSampler(sampleCount, sampleRate, std::move(onComplete)));
}

engine::RoutineOf<"KesGmFpsSampler", "FpsSampler"> KesGmFpsSampler::FpsSampler(
    int targetSampleCount, int sampleRate, CompleteCallback onComplete) {
    // The first step only waits: every sample comes after a wait.
    const float interval = 1.0f / static_cast<float>(sampleRate);
    while (_samples.size() < static_cast<std::size_t>(targetSampleCount)) {
        engine::Wait wait = engine::WaitForSecondsRealtime(interval);
        co_await std::move(wait);
        _samples.push_back(LastFrameRate());
    }
    // With samples 60, 60, 60 and 20 the mean is 50 and the deviation about 17.3, so 20 is dropped
    // and 60 is reported.
    const std::vector<float> kept = SkipOutliers(_samples, 1.0, [](float x) { return x; });
    double sum = 0.0;
    for (const float sample : kept)
        sum += static_cast<double>(sample);
    const double mean = sum / static_cast<double>(kept.size());
    if (onComplete)
        onComplete(static_cast<float>(mean));
}

}  // namespace KestrelGM
