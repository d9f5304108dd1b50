#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "foundation/log/KesLog.h"
#include "services/core/KesGm.h"
#include "services/live_tune/KesGmFpsSampler.h"

namespace KestrelGM {

// Where the quality setting in force came from.
enum class LiveTuneSource : std::int32_t {
    None = 0,
    Remote = 1,
    Runtime = 2,
};

// Picks a rendering quality setting from 1 (lightest) to 10 (full quality) so that the game
// reaches its target frame rate. It announces each chosen setting (the lifecycle host turns
// it into a screen resolution), caps the frame rate, remembers the rate measured at each
// setting, walks towards the best one, stores the final setting for later launches and
// reports the outcome to the tracking server.
//
// Tuning starts by itself once the facade is initialized: from the stored final setting,
// from the server's setting or from a quick measurement. Snapshots (TakeSnapshot followed by
// ApplyResult) refine it on the application's request. Main thread only.
class KesGmLiveTune {
public:
    using QualitySettingsAppliedEvent = engine::Event<int>;
    using TuningCompletedEvent = engine::Event<int, int, LiveTuneSource>;

    static constexpr int SampleRate = 10;
    static constexpr const char* QualitySettingKey = "qualitySetting";
    static constexpr const char* LiveTuneEnabledKey = "LiveTuneEnabled";

    KesGmLiveTune();
    virtual ~KesGmLiveTune();
    KesGmLiveTune(const KesGmLiveTune&) = delete;
    KesGmLiveTune& operator=(const KesGmLiveTune&) = delete;

    // Puts this class's factory into KesGm::Factories() unless one is there already.
    static void InstallFactory();

    // Raised each time a setting is applied.
    QualitySettingsAppliedEvent QualitySettingsApplied;
    // True once a final setting is fixed (stored or just found).
    bool IsTuningCompleted = false;
    // Raised when tuning fixes a final setting: setting, frame rate, source.
    TuningCompletedEvent TuningCompleted;

    // Needs both the server's switch and the device's own one ("LiveTuneEnabled", on when
    // nothing is stored). Always false before the facade is initialized.
    bool IsLiveTuneEnabled();
    void SetIsLiveTuneEnabled(bool enabled);

    // The display resolution when tuning started; 0 before that.
    int InitialWidth() const { return _initialWidth; }
    int InitialHeight() const { return _initialHeight; }

    // The setting in force and the one before the last change.
    int CurrentQualitySetting() const { return _currentQualitySetting; }
    int PreviousQualitySetting() const { return _previousQualitySetting; }
    int TargetFps() const { return _targetFps; }
    int InitialFps() const { return _initialFps; }
    LiveTuneSource Source() const { return _source; }

    // Measures for two seconds and, if the game is too slow, jumps to a setting computed
    // from the measurement.
    void QuickTune();
    // Measures for `duration` whole seconds (at least 1) and keeps the result for
    // ApplyResult.
    void TakeSnapshot(int duration);
    // Acts on the last snapshot: moves to another setting or finishes tuning.
    void ApplyResult();
    void ReportPerformance(int qualitySetting, int initialFps, int finalFps);

protected:
    // Chooses and applies a setting; a derived class may replace how.
    virtual void SetQualitySetting(int qualitySetting);

private:
    void OnInitialized(const KesGm::Parameters& parameters, KesGmGameSettings& gameSettings);
    void LoadConfig();
    bool ApplyLocalConfig();
    bool ApplyRemoteConfig(const KesGm::Parameters& parameters);
    bool ApplyConfig(int qualitySetting);
    bool CanBeTuned();
    static int CalculateQualitySetting(float averageFps, int targetFps);
    void ApplyQualitySetting(int qualitySetting);
    void SetFinalQualitySetting(int qualitySetting);
    engine::RoutineOf<"KesGmLiveTune", "ReportPerformanceRoutine"> ReportPerformanceRoutine(
        int qualitySetting, int initialFps, int finalFps);
    void RecordSample(int qualitySetting, float averageFps);
    bool HasSample(int qualitySetting) const;
    // The integer nearest to the middle of the previous and the current setting.
    int MiddleQualitySetting() const;

    int _isLiveTuneEnabled = -1;
    bool _isLiveTuneEnabledFromGameSettings = false;
    LiveTuneSource _source = LiveTuneSource::None;
    int _receivedQualitySetting = 0;
    int _targetFps = 60;
    // The first measured frame rate per setting, in the order measured.
    std::vector<std::pair<int, float>> _previousSamples;
    KesGmFpsSampler _fpsSampler;
    int _initialWidth = 0;
    int _initialHeight = 0;
    int _initialFps = -1;
    float _fpsOnPreviousSnapshot = -1.0f;
    float _fpsOnlastSnapshot = -1.0f;
    bool _waitingForApplyResult = false;
    bool _isConfigApplied = false;
    int _previousQualitySetting = 10;
    int _currentQualitySetting = 10;
    int _minInitialFpsLimit = 20;
    KestrelLog::KesLog _log;
    // Handlers that outlive this object (routines, deferred actions) check it first.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace KestrelGM
