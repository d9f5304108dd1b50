#include "services/reporting/KesGmSessionReporting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "engine/core/Engine.h"
#include "engine/core/Wait.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/routines/CoroutineWorker.h"
#include "foundation/utils/DateTime.h"
#include "foundation/utils/JsonUtility.h"
#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"
#include "platform/IPreferences.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmGameSettings.h"
#include "services/core/KesGmTracker.h"
#include "services/host/KesGmControllerBase.h"
#include "services/host/KesGmIDFAController.h"
#include "services/reporting/ImpressionDataContainer.h"

namespace KestrelGM {

namespace {

using KestrelCoroutine::CoroutineController;
using KestrelUtils::JsonUtility;

// Serves both as the default for a missing preference and as the text written on clearing, so
// comparing against it tells whether anything was recorded.
constexpr const char* EmptyJson = "{}";
// Any other status, even another 2xx one, takes the failure path and leads to a retry.
constexpr long HttpOk = 200;

// May be null; the accessors below then read defaults and drop writes.
platform::IPreferences* Prefs() {
    return platform::Platform::Current().preferences;
}

// Missing settings count as off, which selects the impression-based path.
bool LegacyMarketingEnabled() {
    const KesGmGameSettings* settings = KesGm::GameSettings();
    return settings != nullptr && settings->LegacyMarketingEnabled();
}

// What a finished request left: its status (0 when it never got an answer), the transfer
// error and the body.
struct Answer {
    long status = 0;
    std::string error;
    std::string body;
};

// A null request becomes status 0, so callers handle it like any failed transfer and retry.
Answer ReadAnswer(const std::shared_ptr<platform::IHttpRequest>& request) {
    if (request == nullptr)
        return Answer{0, "no HTTP client", {}};
    return Answer{request->Status(), request->Error(), request->Body()};
}

// Split reverses this. A plain comma is enough because a key is a player number, an underscore and
// a number of seconds.
std::string Join(const std::vector<std::string>& keys) {
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty())
            joined.push_back(',');
        joined += key;
    }
    return joined;
}

// Empty parts are skipped, so "a,,b," gives a and b. The parts are copies, so the text passed in
// may be a temporary.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        if (!part.empty())
            parts.emplace_back(part);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return parts;
}

// Stored seconds add up without wrapping: a sum past the type's range stays at its limit, so
// a long-kept duration can never turn negative and block every later report.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
    // Widening one operand before the addition is what prevents the wrap: 2147483000 + 1000 gives
    // 2147484000 in 64 bits, which is then clamped to 2147483647.
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Whether the text is a decimal whole number as std::to_string writes one.
bool IsDecimal(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the tracker can ever take the entry: its key is of the form this class writes (the
// player id, "_", the Unix seconds), its duration is not negative and its impression text
// holds no NUL. Anything else came from damage to the store, and resending it would have
// the whole queue refused again and again.
bool IsSendable(const SentSessionData& entry) {
    const std::string& key = entry.Key();
    const std::size_t underscore = key.find('_');
    return underscore != std::string::npos &&
           IsDecimal(std::string_view(key).substr(0, underscore)) &&
           IsDecimal(std::string_view(key).substr(underscore + 1)) && entry.Duration() >= 0 &&
           entry.ImpressionData().find('\0') == std::string::npos;
}

// Keeps text the client cannot use under a key of its own for a person to look at. What an
// earlier run set aside there stays: the new text goes after it on a line of its own.
void SetAside(const char* key, const std::string& text) {
    platform::IPreferences* prefs = Prefs();
    if (prefs == nullptr)
        return;
    const std::string earlier = prefs->GetString(key, "");
    prefs->SetString(key, earlier.empty() ? text : earlier + "\n" + text);
}

// Integer division drops the fraction, so 1.9 s after the epoch gives 1.
std::int64_t UnixSeconds(const KestrelUtils::DateTime& time) {
    return (time.Ticks() - KestrelUtils::DateTime::UnixEpochTicks) /
           KestrelUtils::DateTime::TicksPerSecond;
}

}  // namespace

KesGmSessionReporting::KesGmSessionReporting()
    : _log("KesGmSessionReporting", KestrelLog::DebugLevels::Debug) {
    // Impressions an earlier process recorded but never reported are part of the next
    // report; starting from an empty map would overwrite them with the first new one.
    LoadImpressionData();

    _nativeUi = KesGmIDFAController::IDFANativeUiAuthorizationInitiated().SubscribeScoped(
        [this](bool atStart, bool isInitial, std::int32_t count) {
            OnIDFANativeUiAuthorizationInitiated(atStart, isInitial, count);
        });
    _authorization = KesGmIDFAController::AuthorizationStatusChanged().SubscribeScoped(
        [this](Models::IDFAAuthorizationStatus status) { OnAuthorizationStatusChanged(status); });
    std::weak_ptr<bool> alive = _alive;
    KesGmControllerBase::DoAfterInitialized([this, alive] {
        if (!alive.expired())
            OnHostInitialized();
    });
    KesGm::DoAfterInitialized([this, alive] {
        if (!alive.expired())
            OnClientInitialized();
    });
}

KesGmSessionReporting::~KesGmSessionReporting() {
    StopIntervalRoutine();
}

// --- Stored values -----------------------------------------------------------------------

std::int32_t KesGmSessionReporting::Duration() {
    const platform::IPreferences* prefs = Prefs();
    return prefs != nullptr ? prefs->GetInt(DurationKey, 0) : 0;
}

// Holds the seconds not yet handed to a report: ReportSession adds to them and ClearImpressionData
// sets them back to 0.
void KesGmSessionReporting::SetDuration(std::int32_t value) {
    if (platform::IPreferences* prefs = Prefs(); prefs != nullptr)
        prefs->SetInt(DurationKey, value);
}

std::string KesGmSessionReporting::RawImpressionData() {
    const platform::IPreferences* prefs = Prefs();
    return prefs != nullptr ? prefs->GetString(RawImpressionDataKey, EmptyJson) : EmptyJson;
}

// Mirrors the ad lines in memory, so watches not yet reported can be loaded by the next process.
void KesGmSessionReporting::SetRawImpressionData(const std::string& value) {
    if (platform::IPreferences* prefs = Prefs(); prefs != nullptr)
        prefs->SetString(RawImpressionDataKey, value);
}

std::string KesGmSessionReporting::SentSessionData() {
    const platform::IPreferences* prefs = Prefs();
    return prefs != nullptr ? prefs->GetString(SentSessionDataKey, EmptyJson) : EmptyJson;
}

// Holds the queue of entries the server has not yet accepted, as JSON text.
void KesGmSessionReporting::SetSentSessionData(const std::string& value) {
    if (platform::IPreferences* prefs = Prefs(); prefs != nullptr)
        prefs->SetString(SentSessionDataKey, value);
}

std::string KesGmSessionReporting::UpdatedSessionDataKeyString() {
    const platform::IPreferences* prefs = Prefs();
    return prefs != nullptr ? prefs->GetString(UpdatedSessionDataKeysKey, "") : std::string();
}

// Holds the comma-separated keys of accepted entries whose confirmation has not succeeded yet.
void KesGmSessionReporting::SetUpdatedSessionDataKeyString(const std::string& value) {
    if (platform::IPreferences* prefs = Prefs(); prefs != nullptr)
        prefs->SetString(UpdatedSessionDataKeysKey, value);
}

// --- Lifecycle ---------------------------------------------------------------------------

void KesGmSessionReporting::OnHostInitialized() {
    _pause = KesGmControllerBase::PauseStateChanged().SubscribeScoped(
        [this](bool paused) { OnPauseStateChanged(paused); });
    _focus = KesGmControllerBase::FocusStateChanged().SubscribeScoped(
        [this](bool focused) { OnFocusStateChanged(focused); });
    if (engine::Stopwatch* watch = Watch(); watch != nullptr)
        watch->Start();
}

void KesGmSessionReporting::OnClientInitialized() {
    // In legacy mode no startup report is made and no interval is started here; reports then come
    // from the stopwatch being stopped on pause or loss of focus.
    if (LegacyMarketingEnabled())
        return;
    // Passing false adds no time and lifts the demand for a positive duration, so entries left in
    // the queue by an earlier process go out even if no new time was stored.
    ReportSession(0, false);
    StartIntervalRoutine();
}

void KesGmSessionReporting::OnPauseStateChanged(bool paused) {
    HandleTimerAndReportSession(paused);
}

void KesGmSessionReporting::OnFocusStateChanged(bool focused) {
    HandleTimerAndReportSession(!focused);
}

// The status itself does not matter: any change restarts a stopped stopwatch and leaves a running
// one alone.
void KesGmSessionReporting::OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus) {
    HandleTimerAndReportSession(false);
}

void KesGmSessionReporting::OnIDFANativeUiAuthorizationInitiated(bool atStart, bool, std::int32_t) {
    // The time before the system prompt is dropped: the status change that follows restarts
    // the stopwatch from zero.
    if (atStart) {
        if (engine::Stopwatch* watch = Watch(); watch != nullptr)
            watch->Stop();
    }
}

// --- Timing ------------------------------------------------------------------------------

engine::Stopwatch* KesGmSessionReporting::Watch() {
    // Created on first use because the engine may not exist when the reporter is built. Until it
    // does the result is null, which callers have to check.
    if (!_stopwatch) {
        engine::Engine* engine = engine::Engine::Current();
        if (engine == nullptr)
            return nullptr;
        _stopwatch.emplace(engine->GetTime());
    }
    return &*_stopwatch;
}

std::int32_t KesGmSessionReporting::ElapsedDuration() {
    const engine::Stopwatch* watch = Watch();
    if (watch == nullptr)
        return 0;
    // Single precision first, then to the nearest whole second with halves to even.
    const float seconds = static_cast<float>(watch->ElapsedSeconds());
    // With the default rounding mode 42.5 gives 42 and 43.5 gives 44. A stretch of 0.5 s or less
    // gives 0.
    return static_cast<std::int32_t>(std::nearbyint(seconds));
}

void KesGmSessionReporting::RestartTimer() {
    if (engine::Stopwatch* watch = Watch(); watch != nullptr)
        watch->Restart();
}

// Acts only on a real change of state, so pause and focus events for the same switch do not count
// time twice. If focus is lost after 42 s, the stopwatch stops and 42 is reported; a pause that
// follows finds it stopped and does nothing. Coming back restarts it from zero, since the earlier
// seconds are already stored.
void KesGmSessionReporting::HandleTimerAndReportSession(bool shouldStop) {
    engine::Stopwatch* watch = Watch();
    if (watch == nullptr)
        return;
    if (shouldStop && watch->IsRunning()) {
        watch->Stop();
        ReportSession(ElapsedDuration(), true);
    } else if (!shouldStop && !watch->IsRunning()) {
        RestartTimer();
    }
}

// --- Interval ----------------------------------------------------------------------------

KesGmSessionReporting::IntervalRoutine KesGmSessionReporting::SendSessionDataInInterval() {
    // Kept in the routine's own frame, so it can be checked after the wait even when the reporter
    // is gone.
    std::weak_ptr<bool> alive = _alive;
    while (true) {
        co_await engine::WaitForSeconds(SendSessionDataInterval);
        if (alive.expired())
            co_return;
        _log.Debug("Interval arrived. Send Session Data!");
        // A stopped stopwatch means the game is not in the foreground (focus lost without a
        // pause while frames go on): its reading was reported already, and restarting it
        // would count unfocused time.
        engine::Stopwatch* watch = Watch();
        if (watch == nullptr || !watch->IsRunning())
            continue;
        watch->Stop();
        ReportSession(ElapsedDuration(), true);
        // Starts the next stretch from zero. Without it the stopwatch would stay stopped and the
        // check above would skip each later interval until focus or a pause event restarted it.
        RestartTimer();
    }
}

// Stops a running interval first, so calling this repeatedly leaves one interval routine, counting
// from the latest call.
void KesGmSessionReporting::StartIntervalRoutine() {
    StopIntervalRoutine();
    _sendSessionDataInIntervalEnumerator = SendSessionDataInInterval();
    CoroutineController::StartCoroutine(_sendSessionDataInIntervalEnumerator);
}

void KesGmSessionReporting::StopIntervalRoutine() {
    if (!_sendSessionDataInIntervalEnumerator.IsNull() &&
        CoroutineController::IsCoroutineRunning(_sendSessionDataInIntervalEnumerator)) {
        CoroutineController::StopCoroutine(_sendSessionDataInIntervalEnumerator);
    }
    // Dropping the handle makes a further stop a no-op.
    _sendSessionDataInIntervalEnumerator = engine::Routine();
}

bool KesGmSessionReporting::IsIntervalRoutineRunning() const {
    return !_sendSessionDataInIntervalEnumerator.IsNull() &&
           CoroutineController::IsCoroutineRunning(_sendSessionDataInIntervalEnumerator);
}

// --- Reports -----------------------------------------------------------------------------

void KesGmSessionReporting::ReportSession(std::int32_t duration, bool updateDuration) {
    // The time is stored first, so a report refused below still keeps it for the next one.
    if (updateDuration)
        SetDuration(SaturatingAdd(Duration(), duration));
    if (!KesGm::IsInitialized())
        return;
    if (LegacyMarketingEnabled()) {
        ReportSessionForLegacyMarketing();
        return;
    }
    // The flag keeps two reports from reading and rewriting the stored queue at the same time.
    if (_isSessionDataUpdateInProgress) {
        _log.Error("Task Is Already Running!");
        return;
    }
    // Set before the routine starts, because the routine clears it itself on each path that ends
    // with the reporter still alive.
    _isSessionDataUpdateInProgress = true;
    KestrelCoroutine::CoroutineWorker* host = KestrelCoroutine::CoroutineWorker::Instance();
    if (host == nullptr) {
        // No routine will run to clear the flag, and leaving it set would refuse every later
        // report.
        _isSessionDataUpdateInProgress = false;
        return;
    }
    // Not registered with the keyed controller: the flag is what keeps a second one out.
    host->StartRoutine(ReportSessionForImpressionBasedMarketing(updateDuration));
}

// Sends the stored seconds and the per-format counters in one post. Without a positive duration
// nothing is sent and the counters stay for the next report.
void KesGmSessionReporting::ReportSessionForLegacyMarketing() {
    const std::int32_t duration = Duration();
    if (duration <= 0) {
        _log.Error("Duration can NOT be lower than 1!");
        return;
    }
    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", std::to_string(KesGm::PlayerId()));
    form.Add("duration", std::to_string(duration));
    form.Add("rewardedWatched", std::to_string(_rewardedCountInCurrentSession));
    form.Add("interstitialWatched", std::to_string(_interstitialCountInCurrentSession));
    form.Add("bannerWatched", std::to_string(_bannerCountInCurrentSession));
    // Fire and forget: the answer is never read.
    KesGmTracker::Post(KesGmTracker::Endpoint::UpdateSession, form);
    // The counters, ad lines and stored time start over together, so the next report carries only
    // what came after this one.
    _rewardedCountInCurrentSession = 0;
    _interstitialCountInCurrentSession = 0;
    _bannerCountInCurrentSession = 0;
    ClearImpressionData();
}

SentSessionDataContainer KesGmSessionReporting::ReadQueue() {
    SentSessionDataContainer queue;
    const std::string text = SentSessionData();
    std::string error;
    if (!JsonUtility::FromJsonExact(text, queue, &error)) {
        // Keeping the text lets nobody's entries vanish silently, and an empty queue lets
        // reporting go on instead of stopping for good.
        SetAside(SentSessionDataBackupKey, text);
        SetSentSessionData(EmptyJson);
        _log.Error("Stored session data is unreadable, kept under " +
                   std::string(SentSessionDataBackupKey) + ": " + error);
        return SentSessionDataContainer();
    }
    // The queue is sent whole, so one entry the tracker can never take would keep every
    // later one from leaving the device. Such entries go aside; the rest is sent.
    std::vector<KestrelGM::SentSessionData>& entries = queue.SentImpressionDataList();
    SentSessionDataContainer unsendable;
    for (auto it = entries.begin(); it != entries.end();) {
        if (IsSendable(*it)) {
            ++it;
        } else {
            unsendable.SentImpressionDataList().push_back(std::move(*it));
            it = entries.erase(it);
        }
    }
    if (!unsendable.SentImpressionDataList().empty()) {
        const std::string setAside = JsonUtility::ToJson(unsendable);
        SetAside(SentSessionDataBackupKey, setAside);
        SetSentSessionData(entries.empty() ? std::string(EmptyJson) : JsonUtility::ToJson(queue));
        _log.Error(
            "Stored session entries that the tracker can never accept (a negative "
            "duration or a malformed key) were set aside under " +
            std::string(SentSessionDataBackupKey) + ": " + setAside);
    }
    return queue;
}

KesGmSessionReporting::ReportRoutine
KesGmSessionReporting::ReportSessionForImpressionBasedMarketing(bool updateDuration) {
    std::weak_ptr<bool> alive = _alive;
    if (!KesGm::IsInitialized()) {
        _log.Error("Kestrel GM is NOT initialized yet!");
        _isSessionDataUpdateInProgress = false;
        co_return;
    }
    const std::int32_t duration = Duration();
    if (updateDuration && duration <= 0) {
        _log.Error("Duration can NOT be lower than 1!");
        _isSessionDataUpdateInProgress = false;
        co_return;
    }
    StopIntervalRoutine();

    SentSessionDataContainer queue = ReadQueue();
    std::vector<KestrelGM::SentSessionData>& entries = queue.SentImpressionDataList();
    const std::string impressionText = RawImpressionData();
    std::string queueText = SentSessionData();
    if (duration > 0 || impressionText != EmptyJson) {
        const std::string key = std::to_string(KesGm::PlayerId()) + "_" +
                                std::to_string(UnixSeconds(KesGm::ServerTimeNow()));
        _log.Debug("NewSessionData: Duration: " + std::to_string(duration) +
                   ", ImpressionData: " + impressionText + " ");
        // A stored duration below 0 is damage; the entry still carries the impressions,
        // and one with a negative duration could never be accepted.
        entries.emplace_back(key, std::max(duration, 0), impressionText);
        queueText = JsonUtility::ToJson(queue);
        SetSentSessionData(queueText);
        ClearImpressionData();
    }

    std::vector<std::string> sentKeys;
    sentKeys.reserve(entries.size());
    for (const KestrelGM::SentSessionData& entry : entries)
        sentKeys.push_back(entry.Key());
    if (sentKeys.empty()) {
        // A retry can find the queue emptied by another report; the interval goes on then,
        // so the time measured from now on is still reported.
        StartIntervalRoutine();
        _isSessionDataUpdateInProgress = false;
        co_return;
    }

    _log.Debug("Sending Session Data:\n" + queueText);
    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", std::to_string(KesGm::PlayerId()));
    form.Add("sessionData", queueText);
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::UpdateSessionData, form);
    co_await engine::WaitFor(request);
    if (alive.expired())
        co_return;
    const Answer answer = ReadAnswer(request);

    if (answer.status == HttpOk) {
        for (const std::string& key : sentKeys) {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                if (it->Key() == key) {
                    entries.erase(std::next(it).base());
                    break;
                }
            }
        }
        SetSentSessionData(entries.empty() ? std::string(EmptyJson) : JsonUtility::ToJson(queue));
        const std::string joined = Join(sentKeys);
        const std::string waiting = UpdatedSessionDataKeyString();
        SetUpdatedSessionDataKeyString(waiting.empty() ? joined : waiting + "," + joined);
        NotifyServerWithKeys();
        StartIntervalRoutine();
        _isSessionDataUpdateInProgress = false;
    } else {
        _log.Error(
            "ReportSessionForNewMarketing FAILED!\nresponseCode: " + std::to_string(answer.status) +
            "\nerror: " + answer.error + "\ntext: " + answer.body);
        CoroutineController::DoAfterGivenTime(
            static_cast<float>(RetryInterval),
            [this, alive, duration] {
                if (!alive.expired())
                    ReportSession(duration, false);
            },
            std::string(RetrySessionDataKey), false, true);
        _isSessionDataUpdateInProgress = false;
    }
}

// --- Confirmation ------------------------------------------------------------------------

void KesGmSessionReporting::NotifyServerWithKeys() {
    if (UpdatedSessionDataKeyString().empty()) {
        _log.Error("No keys to notify server!", "NotifyServer");
        return;
    }
    CoroutineController::StartCoroutine(NotifyServerWithKeysRoutine());
}

// Sends all waiting keys in one request and removes them only after a 200. The list is stored, so
// keys left unconfirmed at exit are included in a later confirmation.
KesGmSessionReporting::NotifyRoutine KesGmSessionReporting::NotifyServerWithKeysRoutine() {
    std::weak_ptr<bool> alive = _alive;
    if (!KesGm::IsInitialized()) {
        _log.Error("Kestrel GM is NOT initialized yet!");
        co_return;
    }
    // A copy of what is sent, needed after the wait to tell these keys from ones added since.
    const std::string keys = UpdatedSessionDataKeyString();
    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("keys", keys);
    _log.Debug("Sending UpdateSessionDataSuccess with: " + keys);
    std::shared_ptr<platform::IHttpRequest> request =
        KesGmTracker::Post(KesGmTracker::Endpoint::UpdateSessionDataSuccess, form);
    co_await engine::WaitFor(request);
    if (alive.expired())
        co_return;
    const Answer answer = ReadAnswer(request);
    if (answer.status == HttpOk) {
        _log.Debug("UpdateSessionDataSuccess successful");
        // Only the keys this request carried are confirmed; keys accepted while it was in
        // flight stay for the next confirmation.
        std::vector<std::string> remaining = Split(UpdatedSessionDataKeyString());
        for (const std::string& sent : Split(keys)) {
            for (auto it = remaining.begin(); it != remaining.end(); ++it) {
                if (*it == sent) {
                    remaining.erase(it);
                    // One removal per sent key, so a key that was accepted a second time meanwhile
                    // keeps its extra occurrence.
                    break;
                }
            }
        }
        SetUpdatedSessionDataKeyString(Join(remaining));
        // Keys that arrived meanwhile found this routine running and were refused, so they
        // are confirmed now.
        if (!remaining.empty()) {
            // Calling NotifyServerWithKeys directly would try to start the routine from inside
            // itself while it is still running.
            CoroutineController::DoAfterGivenTime(
                0.0f,
                [this, alive] {
                    if (!alive.expired())
                        NotifyServerWithKeys();
                },
                std::nullopt, false, true);
        }
    } else {
        _log.Error("NotifyServer FAILED!\nresponseCode: " + std::to_string(answer.status) +
                   "\nerror: " + answer.error + "\ntext: " + answer.body);
        // The stored keys are untouched, and the retry reads the list anew, so it also carries
        // keys accepted in the meantime.
        CoroutineController::DoAfterGivenTime(
            static_cast<float>(RetryInterval),
            [this, alive] {
                if (!alive.expired())
                    NotifyServerWithKeys();
            },
            std::string(RetrySessionSuccessKey), false, true);
    }
}

// --- Ad watches --------------------------------------------------------------------------

void KesGmSessionReporting::SaveAdWatched(const ImpressionData& impressionData) {
    // Watches with the same network and format share one line. One watch with revenue 0.02
    // followed by one with 0.03 leaves a line with count 2 and revenue 0.05.
    const std::string key = impressionData.AdNetwork() + "_" + impressionData.AdUnitFormat();
    bool merged = false;
    for (auto& [existingKey, line] : _impressionDataCollection) {
        if (existingKey == key) {
            line.SetWatchCount(line.WatchCount() + impressionData.WatchCount());
            line.SetAdRevenue(line.AdRevenue() + impressionData.AdRevenue());
            merged = true;
            break;
        }
    }
    if (!merged)
        _impressionDataCollection.emplace_back(key, impressionData);
    // Saved on each watch, so a process that ends before the next report leaves the line for
    // LoadImpressionData.
    WriteRawImpressionData();
}

// Counts the watch for the legacy report and also records an ad line for the impression-based one.
// The counters live in memory only, unlike the line.
void KesGmSessionReporting::SaveAdWatched(AdFormat adFormat) {
    switch (adFormat) {
        case AdFormat::Banner:
            ++_bannerCountInCurrentSession;
            break;
        case AdFormat::Interstitial:
            ++_interstitialCountInCurrentSession;
            break;
        case AdFormat::RewardedVideo:
            ++_rewardedCountInCurrentSession;
            break;
        default:
            _log.Error("Enter a valid AdFormat! Current AdFormat: " + AdFormatName(adFormat));
            // Leaves before the line is recorded, so an unknown format changes neither the
            // counters nor the stored data.
            return;
    }
    // The values are the same for each format, so these watches all merge into a single line with
    // zero revenue.
    SaveAdWatched(ImpressionData("NaN", "", 1, 0.0f));
    _log.Debug("Ad Watch is count");
}

// Rewrites the full text from memory. The merge keys are not stored; LoadImpressionData rebuilds
// them from the lines.
void KesGmSessionReporting::WriteRawImpressionData() {
    ImpressionDataContainer container;
    for (const auto& [key, line] : _impressionDataCollection)
        container.ImpressionDataList().push_back(line);
    SetRawImpressionData(JsonUtility::ToJson(container));
}

// Ad lines and time are cleared together because a report takes both. Call it only once they have
// been queued or posted, as nothing here keeps a copy.
void KesGmSessionReporting::ClearImpressionData() {
    _impressionDataCollection.clear();
    SetRawImpressionData(EmptyJson);
    SetDuration(0);
}

void KesGmSessionReporting::LoadImpressionData() {
    const std::string text = RawImpressionData();
    ImpressionDataContainer container;
    std::string error;
    if (!JsonUtility::FromJsonExact(text, container, &error)) {
        SetAside(RawImpressionDataBackupKey, text);
        SetRawImpressionData(EmptyJson);
        _log.Error("Stored impression data is unreadable, kept under " +
                   std::string(RawImpressionDataBackupKey) + ": " + error);
        return;
    }
    for (const ImpressionData& line : container.ImpressionDataList()) {
        const std::string key = line.AdNetwork() + "_" + line.AdUnitFormat();
        bool merged = false;
        for (auto& [existingKey, existing] : _impressionDataCollection) {
            if (existingKey == key) {
                existing.SetWatchCount(existing.WatchCount() + line.WatchCount());
                existing.SetAdRevenue(existing.AdRevenue() + line.AdRevenue());
                merged = true;
                break;
            }
        }
        if (!merged)
            _impressionDataCollection.emplace_back(key, line);
    }
}

}  // namespace KestrelGM
