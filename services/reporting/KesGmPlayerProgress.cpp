#include "services/reporting/KesGmPlayerProgress.h"

#include <limits>
#include <optional>
#include <utility>

#include "engine/core/Wait.h"
#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/InvariantText.h"
#include "foundation/utils/JsonUtility.h"
#include "platform/HttpForm.h"
#include "platform/IHttpClient.h"
#include "platform/IPreferences.h"
#include "platform/Platform.h"
#include "services/core/KesGmHelper.h"
#include "services/core/KesGmTracker.h"
#include "services/host/KesGmControllerBase.h"

namespace KestrelGM {

namespace {

using KestrelCoroutine::CoroutineController;
using KestrelUtils::InvariantText;
using KestrelUtils::JsonUtility;

constexpr const char* GameStartStepName = "GameStart";
constexpr const char* ReturnCodeKey = "ServerReturnCode";
constexpr long HttpOk = 200;

// Looked up anew at each use, and null when the platform offers no store. Without one, steps are
// still timed and reported, but nothing outlives the process.
platform::IPreferences* Preferences() {
    return platform::Platform::Current().preferences;
}

// Adds in 64 bits, where two 32-bit values cannot overflow, and clamps the sum to the 32-bit
// range: 2147483647 + 1 gives 2147483647. A merged count or duration therefore stays at its
// ceiling instead of turning negative.
std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

std::string NotExisting(const std::string& stepName) {
    return "Player progress with key " + stepName + " does NOT exist!";
}

}  // namespace

// The record starts out default-constructed and receives the four fields below, so a new field of
// PlayerProgress that has to survive a restart must be copied here too.
std::shared_ptr<PlayerProgress> KesGmPlayerProgress::ProgressDictionary::GetValue(
    const std::vector<PlayerProgress>& storage, std::size_t i) const {
    // A record read back gets a stopwatch of its own, stopped.
    auto record = std::make_shared<PlayerProgress>();
    record->stepName = storage[i].stepName;
    record->stepCount = storage[i].stepCount;
    record->stepDuration = storage[i].stepDuration;
    record->status = storage[i].status;
    return record;
}

// Stores a copy, so later changes to the shared record do not reach the stored list. A null
// pointer fills its slot with a default record, which leaves no gap against the parallel list of
// keys.
void KesGmPlayerProgress::ProgressDictionary::SetValue(
    std::vector<PlayerProgress>& storage, std::size_t i,
    const std::shared_ptr<PlayerProgress>& value) const {
    storage[i] = value != nullptr ? *value : PlayerProgress();
}

KesGmPlayerProgress::KesGmPlayerProgress(bool persistentProgressEnabled)
    : _isPersistent(persistentProgressEnabled), Log("KesGm", KestrelLog::DebugLevels::Debug) {
    std::weak_ptr<bool> alive = _alive;
    KesGm::DoAfterInitialized(
        [this, alive](const KesGm::Parameters&, KesGmGameSettings& gameSettings) {
            if (!alive.expired())
                _isTrackProgressActive = gameSettings.TrackProgress();
        });
    _pause = KesGmControllerBase::PauseStateChanged().SubscribeScoped(
        [this](bool isPaused) { OnPauseStateChanged(isPaused); });
    _focus = KesGmControllerBase::FocusStateChanged().SubscribeScoped(
        [this](bool isFocused) { OnFocusStateChanged(isFocused); });

    if (!GameStartTracked())
        StartProgress(std::string(GameStartStepName));

    const platform::IPreferences* prefs = Preferences();
    if (prefs != nullptr && prefs->HasKey(PlayerProgressKey)) {
        // Text that cannot be read has been kept aside; there is nothing to send then.
        if (LoadDictionary(PlayerProgressKey, _finalizedPlayerProgressDictionary))
            SendProgress();
    }
    if (_isPersistent && prefs != nullptr && prefs->HasKey(NonFinalizedPlayerProgressKey)) {
        ProgressDictionary stored;
        // A stored set that cannot be read leaves the steps begun above in place.
        if (LoadDictionary(NonFinalizedPlayerProgressKey, stored))
            _nonFinalizedProgressDictionary = std::move(stored);
    }
}

KesGmPlayerProgress::~KesGmPlayerProgress() = default;

void KesGmPlayerProgress::InstallFactory() {
    KesGm::SubObjectFactories& factories = KesGm::Factories();
    if (!factories.playerProgress) {
        factories.playerProgress = [](bool persistentProgressEnabled) {
            return std::make_shared<KesGmPlayerProgress>(persistentProgressEnabled);
        };
    }
}

// Parses into a separate dictionary and moves it over on success, so a half-read set does not
// reach the caller. On failure the text is copied to the key plus the suffix, for example
// "gmPlayerProgressUnreadable", and the caller's dictionary is emptied. There is one backup slot
// per key, so later unreadable text replaces the earlier. The store is used without a test, so
// callers must have checked that it exists.
bool KesGmPlayerProgress::LoadDictionary(const char* key, ProgressDictionary& dictionary) {
    platform::IPreferences* prefs = Preferences();
    const std::string text = prefs->GetString(key);
    ProgressDictionary read;
    std::string error;
    if (!JsonUtility::FromJsonExact(text, read, &error)) {
        const std::string backupKey = std::string(key) + UnreadableSuffix;
        prefs->SetString(backupKey, text);
        Log.Error("The stored progress under \"" + std::string(key) + "\" cannot be read (" +
                      error + "); it is kept under \"" + backupKey +
                      "\" and the client starts without it.",
                  "KesGmPlayerProgress");
        dictionary.Clear();
        return false;
    }
    dictionary = std::move(read);
    return true;
}

// Without a store the answer is false, as on a first run.
bool KesGmPlayerProgress::GameStartTracked() const {
    const platform::IPreferences* prefs = Preferences();
    return prefs != nullptr && prefs->GetInt(GameStartKey, 0) == 1;
}

void KesGmPlayerProgress::SetGameStartTracked(bool tracked) {
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetInt(GameStartKey, tracked ? 1 : 0);
}

// A missing key and a missing store both give level 1, the lowest level that CheckLevel accepts.
int KesGmPlayerProgress::ProgressLevel() const {
    const platform::IPreferences* prefs = Preferences();
    return prefs != nullptr ? prefs->GetInt(ProgressLevelKey, 1) : 1;
}

void KesGmPlayerProgress::SetProgressLevel(int level) {
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetInt(ProgressLevelKey, level);
}

// Pads with zeros on the left: 7 becomes "L007" and 42 becomes "L042", while 1234 is not cut and
// becomes "L1234".
std::string KesGmPlayerProgress::LevelStepName(int level) {
    std::string digits = std::to_string(level);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return "L" + digits;
}

// Keeps zero and negative levels away from LevelStepName, which would turn -1 into the key "L0-1".
bool KesGmPlayerProgress::CheckLevel(int level) {
    if (level <= 0) {
        Log.Error("Level can NOT be lower than 1!");
        return false;
    }
    return true;
}

void KesGmPlayerProgress::StartProgress() {
    StartProgress(ProgressLevel());
}

// The level is checked before GameStart is touched, so a call with an invalid level leaves
// GameStart running and unmarked.
void KesGmPlayerProgress::StartProgress(int level) {
    if (!CheckLevel(level))
        return;
    if (!GameStartTracked()) {
        // The finished step is stored before the flag, so a process that dies in between
        // sends it at the next start instead of losing it for good.
        StopProgress(std::string(GameStartStepName), 1);
        SetGameStartTracked(true);
    }
    StartProgress(LevelStepName(level));
}

void KesGmPlayerProgress::PauseProgress() {
    PauseProgress(ProgressLevel());
}

void KesGmPlayerProgress::PauseProgress(int level) {
    if (CheckLevel(level))
        PauseProgress(LevelStepName(level));
}

void KesGmPlayerProgress::ResumeProgress() {
    ResumeProgress(ProgressLevel());
}

void KesGmPlayerProgress::ResumeProgress(int level) {
    if (CheckLevel(level))
        ResumeProgress(LevelStepName(level));
}

// A single int is the status here, whereas the single-int forms of StartProgress, PauseProgress
// and ResumeProgress take a level.
void KesGmPlayerProgress::StopProgress(int status) {
    StopProgress(ProgressLevel(), status);
}

void KesGmPlayerProgress::StopProgress(int level, int status) {
    if (CheckLevel(level))
        StopProgress(LevelStepName(level), status);
}

void KesGmPlayerProgress::StartProgress(const std::string& stepName) {
    auto playerProgress = std::make_shared<PlayerProgress>(stepName);
    Log.Debug("Progress Started: " + stepName);
    AddProgressToNonFinalizedDictionary(std::move(playerProgress));
}

// A step name occurs once in the unfinished set. On a duplicate the existing record is kept and
// the new one dropped: with persistence on, the old record is resumed, since it may have been
// restored from an earlier run; otherwise the second start is reported as an error.
void KesGmPlayerProgress::AddProgressToNonFinalizedDictionary(
    std::shared_ptr<PlayerProgress> playerProgress) {
    const std::string& stepName = playerProgress->stepName;
    std::shared_ptr<PlayerProgress> existing;
    if (!_nonFinalizedProgressDictionary.TryGetValue(stepName, existing)) {
        _nonFinalizedProgressDictionary.Add(stepName, std::move(playerProgress));
        return;
    }
    if (_isPersistent) {
        existing->Resume();
        return;
    }
    Log.Error("Same progress with key: " + stepName + "is ALREADY being tracked!");
}

// Hands out the shared record itself, so callers pause, resume or finalize the entry inside the
// dictionary. A missing step is logged here and once more by the caller, under the name of its
// operation.
std::shared_ptr<PlayerProgress> KesGmPlayerProgress::GetNonFinalizedProgress(
    const std::string& stepName) {
    std::shared_ptr<PlayerProgress> found;
    if (!_nonFinalizedProgressDictionary.TryGetValue(stepName, found)) {
        Log.Error(NotExisting(stepName), "GetNonFinalizedProgress");
        return nullptr;
    }
    return found;
}

void KesGmPlayerProgress::PauseProgress(const std::string& stepName) {
    if (const auto playerProgress = GetNonFinalizedProgress(stepName)) {
        playerProgress->Pause();
    } else {
        Log.Error(NotExisting(stepName), "PauseProgress");
    }
}

void KesGmPlayerProgress::ResumeProgress(const std::string& stepName) {
    if (const auto playerProgress = GetNonFinalizedProgress(stepName)) {
        playerProgress->Resume();
    } else {
        Log.Error(NotExisting(stepName), "ResumeProgress");
    }
}

void KesGmPlayerProgress::StopProgress(const std::string& stepName, int status) {
    const auto playerProgress = GetNonFinalizedProgress(stepName);
    if (playerProgress == nullptr) {
        Log.Error(NotExisting(stepName), "StopProgress");
        return;
    }
    Log.Debug("Progress Stopped.Name:" + stepName + " Status:" + InvariantText::FormatInt(status));
    playerProgress->Finalize(status);
    // The local pointer keeps the record alive once the dictionary drops it. Removing it before
    // the report starts keeps a finished step out of the unfinished set that an accepted report
    // writes back to the store.
    _nonFinalizedProgressDictionary.Remove(stepName);
    SendProgress(playerProgress);
    // Level steps are recognized by the capital L in their name; "GameStart" has none, so
    // finishing it leaves the stored level alone. With a stored level of 7, StopProgress(1)
    // finishes "L007" and moves the level to 8.
    if (status == 1 && stepName.find('L') != std::string::npos)
        SetProgressLevel(ProgressLevel() + 1);
}

// While a report runs, the finished set must stay as it was sent, because an accepted report
// clears it whole. A step finished in that time therefore goes to the waiting list.
void KesGmPlayerProgress::SendProgress(std::shared_ptr<PlayerProgress> playerProgress) {
    if (CoroutineController::IsCoroutineRunning(std::string(SendProgressKey))) {
        _waitingToBeSentProgressList.push_back(std::move(playerProgress));
        // A waiting step is stored at once, so it survives the process.
        SaveProgress();
        return;
    }
    AddProgressToFinalizedDictionary(std::move(playerProgress));
    SendProgress();
}

// Folds records with the same Key() into one by adding counts and durations: a count of 2 with
// duration 30 and a count of 1 with duration 12 give 3 and 42. Under a new key the dictionary
// takes the given pointer itself, so a later merge changes the caller's record as well.
void KesGmPlayerProgress::Merge(ProgressDictionary& dictionary,
                                const std::shared_ptr<PlayerProgress>& playerProgress) {
    const std::string key = playerProgress->Key();
    std::shared_ptr<PlayerProgress> existing;
    if (dictionary.TryGetValue(key, existing)) {
        existing->stepCount = SaturatingAdd(existing->stepCount, playerProgress->stepCount);
        existing->stepDuration =
            SaturatingAdd(existing->stepDuration, playerProgress->stepDuration);
        return;
    }
    dictionary.Add(key, playerProgress);
}

void KesGmPlayerProgress::AddProgressToFinalizedDictionary(
    std::shared_ptr<PlayerProgress> playerProgress) {
    Merge(_finalizedPlayerProgressDictionary, playerProgress);
    // Stored at every merge: a step whose report is in flight must survive the process.
    SaveProgress();
}

// Copies the records, so the report is a snapshot that later merges do not alter.
std::vector<PlayerProgress> KesGmPlayerProgress::GetPlayerProgressList() const {
    std::vector<PlayerProgress> list;
    list.reserve(_finalizedPlayerProgressDictionary.Count());
    for (const auto& entry : _finalizedPlayerProgressDictionary)
        list.push_back(*entry.second);
    return list;
}

// Reports the whole finished set, not just the newest step, so steps kept from a refused report
// travel with the next one. An empty set starts no request.
void KesGmPlayerProgress::SendProgress() {
    _playerProgressCollection.ProgressList = GetPlayerProgressList();
    if (_playerProgressCollection.ProgressList.empty()) {
        Log.Error("PlayerProgressCollection is EMPTY", "SendProgress");
        return;
    }
    SendProgress(JsonUtility::ToJson(_playerProgressCollection));
}

// The routine runs under SendProgressKey, the key by which SendProgress(playerProgress) recognizes
// that a report is under way.
void KesGmPlayerProgress::SendProgress(const std::string& text) {
    CoroutineController::StartCoroutine(SendProgressRoutine(text), SendProgressKey, false);
}

// Takes the text by value because a coroutine outlives the call that started it, and a reference
// could dangle after the first wait.
engine::RoutineOf<"KesGmPlayerProgress", "SendProgressRoutine">
KesGmPlayerProgress::SendProgressRoutine(std::string text) {
    std::weak_ptr<bool> alive = _alive;
    if (!KesGm::IsInitialized()) {
        Log.Error("KesGm is NOT Initialized yet!");
        KesGm::DoAfterInitialized([this, alive] {
            if (!alive.expired())
                SendProgress();
        });
        SaveProgress();
        co_return;
    }
    // This test has to follow the one for initialization: before the settings arrive the flag is
    // false too, and this branch discards the steps in memory and in the store.
    if (!_isTrackProgressActive) {
        Log.Error("Player Progress is disabled in GM. Please enable it.");
        _waitingToBeSentProgressList.clear();
        _nonFinalizedProgressDictionary.Clear();
        _finalizedPlayerProgressDictionary.Clear();
        DeleteProgress();
        co_return;
    }

    // The server gets the bare array. From {"ProgressList":[...]} the search removes the member
    // name and its colon, leaving {[...]}, and cutting the first and last character leaves [...].
    std::string progress = text;
    constexpr std::string_view wrapper = "\"ProgressList\":";
    if (const auto at = progress.find(wrapper); at != std::string::npos)
        progress.erase(at, wrapper.size());
    if (progress.size() >= 2)
        progress = progress.substr(1, progress.size() - 2);

    platform::HttpForm form = KesGm::CreateRequest();
    form.Add("playerId", InvariantText::FormatInt(KesGm::PlayerId()));
    form.Add("progress", progress);

    // Without an HTTP client or a request these defaults stay, and status 0 leads to the refused
    // branch, so the steps are kept and retried.
    long status = 0;
    std::string body;
    if (platform::Platform::Current().http != nullptr) {
        std::shared_ptr<platform::IHttpRequest> request =
            KesGmTracker::Post(KesGmTracker::Endpoint::UpdatePlayerProgress, form);
        Log.Debug("Sending UpdatePlayerProgress request");
        engine::Wait wait = engine::WaitFor(request);
        co_await std::move(wait);
        // The object may have been destroyed during the wait, and what follows uses its members.
        if (alive.expired())
            co_return;
        if (request != nullptr) {
            status = request->Status();
            body = request->Body();
        }
    } else {
        Log.Error("There is no HTTP client, so the progress report cannot be sent.");
    }

    std::optional<nlohmann::ordered_json> result;
    // The return value is not used: the decision rests on the HTTP status, on whether a result was
    // filled in, and on the return code inside it.
    KesGmHelper::GetServerResult(body, result);
    // Only the tracker's own verdict can take the steps: an answer with another status (a
    // server error, a proxy's page) or none at all (a transport failure) is no acceptance,
    // so the steps are kept and sent again.
    bool refused = status != HttpOk || !result.has_value();
    if (!refused) {
        // An answer with status 200 and no return code counts as accepted. If the code is present,
        // it must be an integer other than -1.
        if (const auto code = result->find(ReturnCodeKey); code != result->end()) {
            int value = 0;
            // A code that is no integer is no acceptance either: the report is kept and
            // tried again.
            refused = !InvariantText::TryConvertToInt(*code, value) || value == -1;
        }
    }

    const std::string rejected =
        "UpdatePlayerProgress REJECTED! responseCode: " + InvariantText::FormatInt(status) +
        " errorCode: " + body;
    if (refused) {
        Log.Error(rejected);
        SaveProgress();
        CoroutineController::DoAfterGivenTime(
            RetryInterval,
            [this, alive] {
                if (!alive.expired())
                    SendProgress();
            },
            std::string(RetrySendProgressKey), true, true);
    } else {
        // Steps finished during the wait are in the waiting list, so clearing the set drops what
        // this report carried and no more.
        _finalizedPlayerProgressDictionary.Clear();
        DeleteSentProgress();
    }

    // Taken out of the waiting list before they are merged: every merge stores the finished
    // steps together with the waiting ones, and a step in both would be stored twice over.
    std::vector<std::shared_ptr<PlayerProgress>> waitingSteps;
    waitingSteps.swap(_waitingToBeSentProgressList);
    // The waiting steps are merged after either outcome. After a refusal they join the kept ones
    // and go out with the retry.
    for (const auto& waiting : waitingSteps) {
        Log.Debug("Adding Waiting Progress: " + waiting->Key() + " to Finalized Dictionary");
        AddProgressToFinalizedDictionary(waiting);
    }

    // After a refusal the timer above already brings the next report. After an acceptance, only
    // steps that had been waiting are left, and their report is put off because this routine is
    // still running here.
    if (!refused && _finalizedPlayerProgressDictionary.Count() > 0) {
        CoroutineController::DoAfterFixedUpdate([this, alive] {
            if (!alive.expired())
                SendProgress();
        });
    }
}

// Merges copies, because Merge adds into the records it holds. With a live count of 2 and a
// waiting count of 1 under one key, the stored count is 3 while the live one stays 2 until the
// real merge; with shared records the waiting step would be counted twice.
void KesGmPlayerProgress::SaveProgress() {
    platform::IPreferences* prefs = Preferences();
    if (prefs == nullptr)
        return;
    // The stored set holds the steps waiting for the running report as well, merged as
    // they will be once it is answered, so none of them is lost with the process.
    ProgressDictionary stored;
    for (const auto& entry : _finalizedPlayerProgressDictionary)
        Merge(stored, std::make_shared<PlayerProgress>(*entry.second));
    for (const auto& waiting : _waitingToBeSentProgressList)
        Merge(stored, std::make_shared<PlayerProgress>(*waiting));
    prefs->SetString(PlayerProgressKey, JsonUtility::ToJson(stored));
}

// SaveDuration runs on each record before the set is turned into text, so the stored copy includes
// what that call records.
void KesGmPlayerProgress::SaveNonFinalizedProgress() {
    for (const auto& entry : _nonFinalizedProgressDictionary)
        entry.second->SaveDuration();
    if (platform::IPreferences* prefs = Preferences(); prefs != nullptr)
        prefs->SetString(NonFinalizedPlayerProgressKey,
                         JsonUtility::ToJson(_nonFinalizedProgressDictionary));
}

// The key of the unfinished steps is left alone without persistence, as this class writes it only
// with persistence on.
void KesGmPlayerProgress::DeleteProgress() {
    platform::IPreferences* prefs = Preferences();
    if (prefs == nullptr)
        return;
    if (prefs->HasKey(PlayerProgressKey))
        prefs->DeleteKey(PlayerProgressKey);
    if (_isPersistent && prefs->HasKey(NonFinalizedPlayerProgressKey))
        prefs->DeleteKey(NonFinalizedPlayerProgressKey);
}

void KesGmPlayerProgress::DeleteSentProgress() {
    platform::IPreferences* prefs = Preferences();
    if (prefs == nullptr)
        return;
    if (prefs->HasKey(PlayerProgressKey))
        prefs->DeleteKey(PlayerProgressKey);
    if (!_isPersistent)
        return;
    // The unfinished steps are not part of the report: their stored copy is rewritten as
    // they stand, so a process that ends before the next pause keeps their measured time.
    // Steps finished since the last pause leave it; the running ones keep their stopwatches.
    if (_nonFinalizedProgressDictionary.Count() > 0) {
        prefs->SetString(NonFinalizedPlayerProgressKey,
                         JsonUtility::ToJson(_nonFinalizedProgressDictionary));
    } else if (prefs->HasKey(NonFinalizedPlayerProgressKey)) {
        // With no unfinished step left, an old stored copy would bring finished steps back at the
        // next start.
        prefs->DeleteKey(NonFinalizedPlayerProgressKey);
    }
}

// Storing depends on persistence, pausing does not.
void KesGmPlayerProgress::PauseAllProgresses() {
    if (_isPersistent)
        SaveNonFinalizedProgress();
    for (const auto& entry : _nonFinalizedProgressDictionary)
        entry.second->Pause();
}

void KesGmPlayerProgress::ResumeAllProgresses() {
    for (const auto& entry : _nonFinalizedProgressDictionary)
        entry.second->Resume();
}

// Pause and focus changes lead to the same two methods, so a host that raises both events for one
// switch to the background pauses the steps twice in a row.
void KesGmPlayerProgress::OnPauseStateChanged(bool isPaused) {
    if (isPaused) {
        PauseAllProgresses();
    } else {
        ResumeAllProgresses();
    }
}

void KesGmPlayerProgress::OnFocusStateChanged(bool isFocused) {
    if (isFocused) {
        ResumeAllProgresses();
    } else {
        PauseAllProgresses();
    }
}

}  // namespace KestrelGM
