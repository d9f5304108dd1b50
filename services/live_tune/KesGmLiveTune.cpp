/*
 * Tunes rendering quality as a feedback loop: measure a frame rate, compare it with the target,
 * change the setting, measure again. Once the facade is initialized, LoadConfig takes a stored
 * setting, else one from the server, else lets QuickTune measure. After that TakeSnapshot and
 * ApplyResult alternate, because a finished snapshot blocks the next one until its result is
 * consumed. SetQualitySetting notices a return to an already measured setting and then ends the
 * search with the best sample. SetFinalQualitySetting closes tuning once, stores the setting,
 * starts the report and raises TuningCompleted.
 */
#include "services/live_tune/KesGmLiveTune.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/Wait.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/EnumeratorExtensions.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "platform/HttpForm.h"
#include "platform/IDisplay.h"
#include "platform/IHttpClient.h"
#include "platform/IPreferences.h"
#include "platform/Platform.h"
#include "services/core/KesGmConfig.h"
#include "services/core/KesGmHelper.h"
#include "services/core/KesGmTracker.h"

namespace KestrelGM {

namespace {

using KestrelUtils::InvariantText;

constexpr int QuickTuneSampleCount = 30;
constexpr int QuickTuneSampleRate = 15;
constexpr long HttpOk = 200;

platform::IPreferences* Preferences() {
    return platform::Platform::Current().preferences;
}

std::string Int(std::int64_t value) {
    return InvariantText::FormatInt(value);
}

std::string Float(float value) {
    return InvariantText::FormatFloat(value);
}

// A frame rate as a whole number, cut towards zero; a value no int holds (which no real
// measurement gives) counts as 0 rather than being undefined.
int Truncate(float value) {
    // The bound is 2^31, the first positive float too large for an int. The comparison is negated
    // so that NaN, which compares false, also ends up as 0.
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    return static_cast<int>(value);
}

// Single precision, the nearest integer with halves to the even neighbour.
int RoundHalfEven(float value) {
    // Under the default rounding mode 5.5 becomes 6 and 6.5 also becomes 6.
    return static_cast<int>(std::nearbyint(value));
}

}  // namespace

KesGmLiveTune::KesGmLiveTune() : _log("KesGmLiveTune", KestrelLog::DebugLevels::Debug) {
    // The callback captures a raw `this`, so it carries a weak pointer that expires with the tuner
    // and tells it when `this` must not be touched.
    std::weak_ptr<bool> alive = _alive;
    KesGm::DoAfterInitialized(
        [this, alive](const KesGm::Parameters& parameters, KesGmGameSettings& gameSettings) {
            if (!alive.expired())
                OnInitialized(parameters, gameSettings);
        });
}

KesGmLiveTune::~KesGmLiveTune() = default;

void KesGmLiveTune::InstallFactory() {
    KesGm::SubObjectFactories& factories = KesGm::Factories();
    if (!factories.liveTune)
        factories.liveTune = [] { return std::make_shared<KesGmLiveTune>(); };
}

void KesGmLiveTune::OnInitialized(const KesGm::Parameters&, KesGmGameSettings& gameSettings) {
    // Must be set before IsLiveTuneEnabled is asked below, since that method combines this switch
    // with the device's own.
    _isLiveTuneEnabledFromGameSettings = gameSettings.LiveTuneEnabled();
    // The screen size is taken first: tuning that is switched on later still scales from
    // the real size instead of 0 x 0.
    if (const platform::IDisplay* display = platform::Platform::Current().display;
        display != nullptr) {
        _initialWidth = display->Width();
        _initialHeight = display->Height();
    }
    if (!IsLiveTuneEnabled())
        return;
    _source = LiveTuneSource::None;
    std::weak_ptr<bool> alive = _alive;
    KestrelCoroutine::CoroutineController::DoAfterFixedUpdate(
        [this, alive] {
            if (!alive.expired())
                LoadConfig();
        },
        std::nullopt, true);
}

// The device's switch is read from the preferences once and cached; -1 means not read yet. A
// stored value other than 1 counts as off.
bool KesGmLiveTune::IsLiveTuneEnabled() {
    if (_isLiveTuneEnabled == -1) {
        const platform::IPreferences* prefs = Preferences();
        if (prefs == nullptr || !prefs->HasKey(LiveTuneEnabledKey)) {
            _isLiveTuneEnabled = 1;
        } else {
            _isLiveTuneEnabled = prefs->GetInt(LiveTuneEnabledKey, 0);
        }
    }
    return _isLiveTuneEnabled == 1 && _isLiveTuneEnabledFromGameSettings;
}

// The cached value changes first, so the choice holds for this object's lifetime even when there
// are no preferences to store it in. It takes effect at the next check and starts no measurement
// by itself.
void KesGmLiveTune::SetIsLiveTuneEnabled(bool enabled) {
    _isLiveTuneEnabled = enabled ? 1 : 0;
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetInt(LiveTuneEnabledKey, _isLiveTuneEnabled);
}

// Tries the sources from cheapest to dearest: the stored setting needs no network and no
// measurement, the server's needs a connection, and QuickTune is the fallback for both being
// offline and getting no usable answer.
void KesGmLiveTune::LoadConfig() {
    _isConfigApplied = ApplyLocalConfig();
    if (_isConfigApplied)
        return;
    if (!KestrelUtils::InternetConnectionController::HasConnection()) {
        QuickTune();
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    KesGm::DoAfterInitialized(
        [this, alive](const KesGm::Parameters& parameters, KesGmGameSettings&) {
            if (alive.expired())
                return;
            _isConfigApplied = ApplyRemoteConfig(parameters);
            if (!_isConfigApplied)
                QuickTune();
        });
}

bool KesGmLiveTune::ApplyLocalConfig() {
    const platform::IPreferences* prefs = Preferences();
    // The default of -1 makes a missing key look like missing preferences; both mean that no
    // earlier tuning has finished.
    const int stored = prefs != nullptr ? prefs->GetInt(QualitySettingKey, -1) : -1;
    if (stored < 0)
        return false;
    _receivedQualitySetting = stored;
    // Set before the setting is applied, so that handlers of QualitySettingsApplied already see
    // tuning as completed and later snapshots are refused.
    IsTuningCompleted = true;
    _log.Debug("Local Config will be applied. QualitySetting: " + Int(stored));
    ApplyConfig(stored);
    return true;
}

// Unlike a stored setting, the server's leaves IsTuningCompleted false: it is a starting point
// that snapshots may still refine.
bool KesGmLiveTune::ApplyRemoteConfig(const KesGm::Parameters& parameters) {
    const auto found =
        parameters.is_object() ? parameters.find(QualitySettingKey) : parameters.end();
    if (found == parameters.end()) {
        _log.Debug("Server did NOT return any QualitySetting");
        return false;
    }
    int qualitySetting = 0;
    if (found->is_null() ||
        !InvariantText::TryParseInt(InvariantText::JsonValueText(*found), qualitySetting)) {
        _log.Error("Server returned MALFORMED QualitySetting");
        return false;
    }
    // Source and received value are recorded before applying, so a handler that asks for Source()
    // gets the right answer. SetFinalQualitySetting later compares its result with the received
    // value.
    _source = LiveTuneSource::Remote;
    _receivedQualitySetting = qualitySetting;
    _log.Debug("Received QualitySetting from Server. QualitySetting: " + Int(qualitySetting));
    ApplyConfig(qualitySetting);
    return true;
}

bool KesGmLiveTune::ApplyConfig(int qualitySetting) {
    _log.Info("Config will be applied. QualitySetting: " + Int(qualitySetting));
    SetQualitySetting(qualitySetting);
    return true;
}

// The common gate of QuickTune and TakeSnapshot. It is passed before a measurement starts, not
// again when the measurement ends.
bool KesGmLiveTune::CanBeTuned() {
    if (!IsLiveTuneEnabled()) {
        _log.Debug("LiveTune is DISABLED");
        return false;
    }
    if (IsTuningCompleted) {
        _log.Debug("Tuning is already completed");
        return false;
    }
    if (_waitingForApplyResult) {
        _log.Warning("There is unapplied results. Snapshot will NOT be taken");
        return false;
    }
    return true;
}

void KesGmLiveTune::QuickTune() {
    if (!CanBeTuned())
        return;
    _log.Debug("QuickTune is started. Taking sample");
    std::weak_ptr<bool> alive = _alive;
    // 30 samples at 15 per second give the two seconds of measurement.
    _fpsSampler.TakeSample(QuickTuneSampleCount, QuickTuneSampleRate, [this, alive](float a) {
        if (alive.expired())
            return;
        // Recorded under the setting that was in force while measuring, so it has to happen before
        // SetQualitySetting changes it.
        RecordSample(_currentQualitySetting, a);
        // With a target of 60, 46 FPS is good enough, while exactly 45 still leads to tuning. The
        // early return leaves _initialFps at -1 for the first snapshot to fill.
        if (a / static_cast<float>(_targetFps) > 0.75f) {
            _log.Debug("Average FPS: " + Float(a) + ", No need to QuickTune!");
            return;
        }
        _initialFps = Truncate(a);
        const int q = CalculateQualitySetting(a, _targetFps);
        _log.Debug("QuickTune is finished. Average FPS: " + Float(a) +
                   ", QualitySetting: " + Int(q));
        SetQualitySetting(q);
    });
}

// Maps the frame rate linearly onto the settings: 0 FPS gives 1 and the target gives 10. For 30
// FPS at a target of 60 the raw value is 5.5, which rounds to 6.
int KesGmLiveTune::CalculateQualitySetting(float averageFps, int targetFps) {
    const float raw = averageFps * 9.0f / static_cast<float>(targetFps) + 1.0f;
    if (std::isnan(raw))
        return 1;
    // Clamped before the conversion, so that no measurement can overflow the integer.
    return RoundHalfEven(std::clamp(raw, 1.0f, 10.0f));
}

void KesGmLiveTune::TakeSnapshot(int duration) {
    if (!CanBeTuned())
        return;
    // The longest duration whose sample count, duration * SampleRate, still fits an int.
    constexpr int maxDuration = std::numeric_limits<int>::max() / SampleRate;
    if (duration < 1 || duration > maxDuration) {
        _log.Error("A snapshot lasts from 1 to " + Int(maxDuration) + " seconds, not " +
                   Int(duration) + ".");
        return;
    }
    _log.Debug("Taking Snapshot");
    std::weak_ptr<bool> alive = _alive;
    _fpsSampler.TakeSample(duration * SampleRate, SampleRate, [this, alive](float a) {
        if (alive.expired())
            return;
        _log.Debug("## Average FPS: " + Float(a));
        RecordSample(_currentQualitySetting, a);
        // The last rate is still -1 before the first snapshot. The second condition keeps a
        // starting rate that QuickTune has already measured.
        if (_fpsOnlastSnapshot < std::numeric_limits<float>::min() && _initialFps == -1) {
            _initialFps = Truncate(a);
            _log.Debug("Initial FPS: " + Int(_initialFps));
        }
        // The old rate moves back before it is overwritten below; ApplyResult needs both to tell
        // what the last change brought.
        _fpsOnPreviousSnapshot = _fpsOnlastSnapshot;
        _waitingForApplyResult = true;
        _fpsOnlastSnapshot = a;
    });
}

// The first rate per setting wins. A repeated measurement still drives ApplyResult but does not
// alter what the loop check in SetQualitySetting chooses from.
void KesGmLiveTune::RecordSample(int qualitySetting, float averageFps) {
    if (HasSample(qualitySetting)) {
        _log.Warning("Sample is ALREADY recorded");
        return;
    }
    _previousSamples.emplace_back(qualitySetting, averageFps);
}

bool KesGmLiveTune::HasSample(int qualitySetting) const {
    return std::any_of(
        _previousSamples.begin(), _previousSamples.end(),
        [qualitySetting](const auto& sample) { return sample.first == qualitySetting; });
}

// For 10 and 6 this is 8. For neighbours it is always one of the two, for example 4 for 5 and 4,
// so callers must handle a middle equal to the current setting.
int KesGmLiveTune::MiddleQualitySetting() const {
    return RoundHalfEven(static_cast<float>(_previousQualitySetting + _currentQualitySetting) *
                         0.5f);
}

// Judges the last snapshot by two figures, its share of the target and its gain over the previous
// snapshot, both in units of the target rate. It either picks another setting and waits for a new
// snapshot, or falls through to the end and finishes tuning.
void KesGmLiveTune::ApplyResult() {
    if (IsTuningCompleted) {
        _log.Debug("Tuning is already completed");
        return;
    }
    if (!_waitingForApplyResult) {
        _log.Debug("No Snapshot to Apply");
        return;
    }
    // After a received setting the first snapshot is only a baseline, as there is no earlier rate
    // to compare it with. Clearing the flag lets the next snapshot through.
    if (_isConfigApplied && _fpsOnPreviousSnapshot < 0.0f) {
        _log.Debug("Config applied but previous snapshot is NOT available. Wait for next capture.");
        _waitingForApplyResult = false;
        return;
    }
    const float last = _fpsOnlastSnapshot;
    _waitingForApplyResult = false;

    // A device at 20 FPS or less, or at 40 or less with the setting already down to 5, aims for 30
    // from now on. This must precede the ratios below, which divide by the target.
    if (last <= static_cast<float>(_minInitialFpsLimit) ||
        (_currentQualitySetting <= 5 && last <= static_cast<float>(2 * _minInitialFpsLimit))) {
        _targetFps = 30;
    }

    const float target = static_cast<float>(_targetFps);
    const float ratio = last / target;
    // Before a second snapshot the previous rate is -1, so 45 FPS at a target of 60 yields a gain
    // of about 0.77 and counts as an improvement.
    const float gain = (last - _fpsOnPreviousSnapshot) / target;
    const double ratioWide = ratio;
    const double gainWide = gain;
    _log.Debug("FpsToTarget: " + Float(ratio) + ",\nIncreaseInLastTry: " + Float(gain) +
               ",\nFpsOnPreviousSnapshot: " + Float(_fpsOnPreviousSnapshot) +
               ",\nCurrentQualitySetting: " + Int(_currentQualitySetting));

    // A big jump to the target suggests that quality was cut too far. Going from 35 FPS at setting
    // 10 to 58 at setting 6 gives a ratio of 0.97 and a gain of 0.38, so the middle, 8, is tried
    // next.
    if (ratio > 0.9f && ratioWide > 0.95 && gainWide > 0.3 && _fpsOnPreviousSnapshot >= 0.0f) {
        _log.Debug("Target FPS is reached. But There was too big difference try higher value");
        const int m = MiddleQualitySetting();
        // When the middle rounds to the current setting, one step up keeps the search moving.
        SetQualitySetting(m != _currentQualitySetting ? m : _currentQualitySetting + 1);
        return;
    }
    if (ratio > 0.9f) {
        _log.Debug("Target FPS is reached");
    } else if (std::fabs(gainWide) < 0.05) {
        _log.Debug("Nothing changed on last try, stay! targetFrameRate:" + Float(last));
    } else if (gainWide < -0.2) {
        _log.Debug("Gone too bad, try lower value");
        const int m = MiddleQualitySetting();
        // From 6 to 8 with a heavy loss the middle is 7. From 7 to 8 it rounds back to 8, so the
        // step down gives 7.
        SetQualitySetting(m != _currentQualitySetting ? m : _currentQualitySetting - 1);
        return;
    } else if (gainWide < -0.05) {
        _log.Debug("Gone a little bad, go back and stay");
        // The previous setting has usually been measured already, in which case this call picks
        // the best sample and finishes tuning itself.
        SetQualitySetting(_previousQualitySetting);
    } else {
        _log.Debug("Got better");
        const int c = CalculateQualitySetting(last, _targetFps);
        // Still short of the target, so the setting must drop by at least one: 45 FPS at a target
        // of 60 computes to 8, which is taken when coming from 10 but becomes 7 when 8 is already
        // in force.
        SetQualitySetting(c < _currentQualitySetting ? c : _currentQualitySetting - 1);
        return;
    }
    // Going back may already have finished tuning (it ran into a loop); finish only once.
    if (!IsTuningCompleted)
        SetFinalQualitySetting(_currentQualitySetting);
}

void KesGmLiveTune::SetQualitySetting(int qualitySetting) {
    int q = std::clamp(qualitySetting, 1, 10);
    // Checked before the samples, because the current setting is often measured already and would
    // be mistaken for a loop. Applying it again still passes on a changed target rate and leaves
    // the previous setting alone.
    if (q == _currentQualitySetting) {
        ApplyQualitySetting(q);
        return;
    }
    bool finish = false;
    if (HasSample(q)) {
        _log.Debug("We are in a loop, choose best sample and continue");
        std::pair<int, float> best{0, 0.0f};
        for (const auto& sample : _previousSamples) {
            // The strict comparison keeps the earliest measured sample when rates are equal.
            if (sample.second > best.second)
                best = sample;
        }
        _log.Debug("## BEST SAMPLE: QualitySetting: " + Int(best.first) +
                   ", FPS: " + Float(best.second));
        q = best.first;
        // SetFinalQualitySetting takes its final frame rate from this field, so it must hold the
        // rate of the chosen sample, not of the latest snapshot.
        _fpsOnlastSnapshot = best.second;
        finish = true;
    }
    _log.Debug("Set QualitySetting: " + Int(q));
    _previousQualitySetting = _currentQualitySetting;
    _currentQualitySetting = q;
    // Comes after both fields are updated, so handlers see the new state, and before finishing,
    // because it sets the cap to the target rate and would overwrite the final cap.
    ApplyQualitySetting(q);
    if (finish)
        SetFinalQualitySetting(q);
}

void KesGmLiveTune::ApplyQualitySetting(int qualitySetting) {
    if (platform::IDisplay* display = platform::Platform::Current().display; display != nullptr) {
        display->SetTargetFrameRate(_targetFps);
        display->SetVSyncCount(0);
    }
    // Raised even without a display, and also when the same setting is applied again.
    QualitySettingsApplied.Raise(qualitySetting);
}

void KesGmLiveTune::SetFinalQualitySetting(int qualitySetting) {
    if (IsTuningCompleted) {
        // A second finish would store and report the same outcome twice.
        _log.Debug("Tuning is already completed");
        return;
    }
    // Set before anything else happens, so that a handler calling back into tuning finds it
    // closed.
    IsTuningCompleted = true;
    _log.Info("Best value for Quality Setting is: " + Int(qualitySetting) +
              ", best FPS available: " + Float(_fpsOnlastSnapshot));
    // ApplyLocalConfig reads this key at the next launch and then skips measuring.
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetInt(QualitySettingKey, qualitySetting);
    // The cap becomes the rate actually reached, cut to a whole number: 57.9 gives 57.
    const int finalFps = Truncate(_fpsOnlastSnapshot);
    if (platform::IDisplay* display = platform::Platform::Current().display; display != nullptr)
        display->SetTargetFrameRate(finalFps);
    // With nothing received the field is still 0, outside the range of 1 to 10, so a tuned setting
    // counts as found at runtime.
    if (_receivedQualitySetting != qualitySetting)
        _source = LiveTuneSource::Runtime;
    KestrelCoroutine::EnumeratorExtensions::StartCoroutine(
        ReportPerformanceRoutine(qualitySetting, _initialFps, finalFps));
    TuningCompleted.Raise(qualitySetting, finalFps, _source);
}

void KesGmLiveTune::ReportPerformance(int qualitySetting, int initialFps, int finalFps) {
    KestrelCoroutine::EnumeratorExtensions::StartCoroutine(
        ReportPerformanceRoutine(qualitySetting, initialFps, finalFps));
}

// Sends one report and does not retry. Everything needed after the wait lives in locals of the
// routine; members must not be used there.
engine::RoutineOf<"KesGmLiveTune", "ReportPerformanceRoutine">
KesGmLiveTune::ReportPerformanceRoutine(int qualitySetting, int initialFps, int finalFps) {
    // The routine may outlive the tuner while its request is in flight.
    KestrelLog::KesLog log = _log;
    const KesGmConfig* config = KesGm::Config();
    if (!KesGm::IsInitialized() || config == nullptr) {
        log.Error("KesGm is NOT Initialized yet!");
        co_return;
    }
    log.Debug("PerformanceReport:\nplayerId:" + Int(KesGm::PlayerId()) +
              "\ngameId: " + Int(config->GameId()) + "\nqualitySetting: " + Int(qualitySetting) +
              "\ninitialFps: " + Int(initialFps) + "\nfinalFps: " + Int(finalFps));

    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("deviceModel", config->DeviceModel());
    form.Add("deviceOs", config->DeviceOs());
    form.Add("qualitySetting", Int(qualitySetting));
    form.Add("initialFps", Int(initialFps));
    form.Add("finalFps", Int(finalFps));

    if (platform::Platform::Current().http == nullptr) {
        log.Error("There is no HTTP client, so the performance report cannot be sent.");
        co_return;
    }
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::Performance, form);
    engine::Wait wait = engine::WaitFor(request);
    co_await std::move(wait);

    // A missing request reads as status 0 and takes the same rejection path as a failed one.
    const long status = request != nullptr ? request->Status() : 0;
    const std::string body = request != nullptr ? request->Body() : std::string();
    if (status != HttpOk) {
        log.Error("Performance report REJECTED! responseCode: " + Int(status) +
                  " errorCode: " + body);
        co_return;
    }
    // Status 200 alone is not enough: success is logged only if the body also passes
    // GetServerResult.
    std::optional<nlohmann::ordered_json> result;
    if (KesGmHelper::GetServerResult(body, result))
        log.Info("Performance report is sent!");
}

}  // namespace KestrelGM
