#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "engine/core/Stopwatch.h"
#include "foundation/log/KesLog.h"
#include "services/host/IDFAAuthorizationStatus.h"
#include "services/reporting/AdFormat.h"
#include "services/reporting/ImpressionData.h"
#include "services/reporting/SentSessionDataContainer.h"

namespace KestrelGM {

// Measures how long the player keeps the game in the foreground, collects the ads the game
// reports as watched, keeps both in the preferences store so that a killed process loses
// nothing, and reports them to the tracking server.
//
// Legacy marketing sends one fire-and-forget form per report. Otherwise every report becomes
// a keyed entry in a stored queue; the whole queue is sent, accepted entries leave it and
// their keys are confirmed in a second request. Both requests are retried every 10 s of real
// time until they succeed.
//
// Owned by KesGmReporting. Driven by the lifecycle host's events, the tracking-permission
// events, a 30 s interval routine and retries. Main thread only.
class KesGmSessionReporting {
public:
    KesGmSessionReporting();
    ~KesGmSessionReporting();
    KesGmSessionReporting(const KesGmSessionReporting&) = delete;
    KesGmSessionReporting& operator=(const KesGmSessionReporting&) = delete;

    // Counts one watched ad of a counted format (banner, interstitial, rewarded video).
    void SaveAdWatched(AdFormat adFormat);
    // Adds one impression record; records of the same network and format add up.
    void SaveAdWatched(const ImpressionData& impressionData);

    // Stored values; each reads or writes the store directly.
    static std::int32_t Duration();
    static void SetDuration(std::int32_t value);
    static std::string RawImpressionData();
    static void SetRawImpressionData(const std::string& value);
    static std::string SentSessionData();
    static void SetSentSessionData(const std::string& value);
    static std::string UpdatedSessionDataKeyString();
    static void SetUpdatedSessionDataKeyString(const std::string& value);

    // Looked at by tests and diagnostics.
    std::int32_t RewardedCountInCurrentSession() const { return _rewardedCountInCurrentSession; }
    std::int32_t InterstitialCountInCurrentSession() const {
        return _interstitialCountInCurrentSession;
    }
    std::int32_t BannerCountInCurrentSession() const { return _bannerCountInCurrentSession; }
    bool IsSessionDataUpdateInProgress() const { return _isSessionDataUpdateInProgress; }
    bool IsIntervalRoutineRunning() const;

    static constexpr const char* DurationKey = "gmSessionDuration";
    static constexpr const char* RawImpressionDataKey = "gmRawImpressionData";
    static constexpr const char* SentSessionDataKey = "gmSentImpressionData";
    static constexpr const char* UpdatedSessionDataKeysKey = "gmUpdatedSessionDataKeys";
    // Where stored text that no longer parses is kept, so nobody's data is thrown away.
    static constexpr const char* SentSessionDataBackupKey = "gmSentImpressionDataUnreadable";
    static constexpr const char* RawImpressionDataBackupKey = "gmRawImpressionDataUnreadable";
    static constexpr const char* RetrySessionDataKey = "RetrySessionData";
    static constexpr const char* RetrySessionSuccessKey = "RetrySessionSuccess";
    static constexpr int SendSessionDataInterval = 30;
    static constexpr int RetryInterval = 10;

private:
    using IntervalRoutine = engine::RoutineOf<"KesGmSessionReporting", "SendSessionDataInInterval">;
    using NotifyRoutine = engine::RoutineOf<"KesGmSessionReporting", "NotifyServerWithKeysRoutine">;
    using ReportRoutine =
        engine::RoutineOf<"KesGmSessionReporting", "ReportSessionForImpressionBasedMarketing">;

    void OnPauseStateChanged(bool paused);
    void OnFocusStateChanged(bool focused);
    void OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus status);
    void OnIDFANativeUiAuthorizationInitiated(bool atStart, bool isInitial, std::int32_t count);
    void OnHostInitialized();
    void OnClientInitialized();

    void HandleTimerAndReportSession(bool shouldStop);
    void ReportSession(std::int32_t duration, bool updateDuration);
    void ReportSessionForLegacyMarketing();
    ReportRoutine ReportSessionForImpressionBasedMarketing(bool updateDuration);
    void NotifyServerWithKeys();
    NotifyRoutine NotifyServerWithKeysRoutine();
    IntervalRoutine SendSessionDataInInterval();
    void StartIntervalRoutine();
    void StopIntervalRoutine();
    void RestartTimer();
    void ClearImpressionData();
    void WriteRawImpressionData();
    void LoadImpressionData();
    // The stored queue; unreadable text is moved to its backup key and reads as empty.
    SentSessionDataContainer ReadQueue();
    // The stopwatch's reading in whole seconds, a half going to the even neighbour.
    std::int32_t ElapsedDuration();
    engine::Stopwatch* Watch();

    bool _isSessionDataUpdateInProgress = false;
    std::int32_t _rewardedCountInCurrentSession = 0;
    std::int32_t _interstitialCountInCurrentSession = 0;
    std::int32_t _bannerCountInCurrentSession = 0;
    engine::Routine _sendSessionDataInIntervalEnumerator;
    // Bound to the engine's clock on first use, because the reporter may be built before
    // the engine runs.
    std::optional<engine::Stopwatch> _stopwatch;
    // Impressions since the last report in the order first seen, keyed network + "_" + format.
    std::vector<std::pair<std::string, ImpressionData>> _impressionDataCollection;
    KestrelLog::KesLog _log;

    // The handlers this reporter attached to the tracking authorization's and the host's
    // events; they end with it, so nothing calls into a destroyed reporter.
    engine::Subscription _nativeUi;
    engine::Subscription _authorization;
    engine::Subscription _pause;
    engine::Subscription _focus;
    // Expires with this object, so deferred actions and suspended routines can tell.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace KestrelGM
