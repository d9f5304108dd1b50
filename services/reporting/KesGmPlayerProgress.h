#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "foundation/log/KesLog.h"
#include "foundation/utils/SerializableDictionaryBase.h"
#include "services/core/KesGm.h"
#include "services/reporting/PlayerProgress.h"

namespace KestrelGM {

// Times named steps of the player's progress ("GameStart", the first run of the game on
// the device, and the levels "L001", "L002", ...), collects the finished ones with their
// outcome and reports them to the tracking server. Finished steps stay in the preferences
// store until the server has taken them; with persistence on, unfinished steps and their
// time survive restarts too.
//
// Main thread only. The facade creates the one instance; the game reaches it through
// KesGm::PlayerProgress().
class KesGmPlayerProgress {
public:
    // The wrapper the report's JSON text is built from.
    struct PlayerProgressCollection {
        std::vector<PlayerProgress> ProgressList;

        template <class V>
        void Fields(V& v) {
            v("ProgressList", ProgressList);
        }
    };

    // Step records by key; stored as two parallel lists whose values are PlayerProgress
    // objects. The records are shared, so a step found in it is changed in place.
    class ProgressDictionary final
        : public KestrelUtils::SerializableDictionaryBaseT<
              std::string, std::shared_ptr<PlayerProgress>, PlayerProgress> {
    protected:
        std::shared_ptr<PlayerProgress> GetValue(const std::vector<PlayerProgress>& storage,
                                                 std::size_t i) const override;
        void SetValue(std::vector<PlayerProgress>& storage, std::size_t i,
                      const std::shared_ptr<PlayerProgress>& value) const override;
    };

    static constexpr const char* SendProgressKey = "gmSendProgress";
    static constexpr const char* RetrySendProgressKey = "gmRetrySendProgress";
    static constexpr float RetryInterval = 10.0f;
    static constexpr const char* PlayerProgressKey = "gmPlayerProgress";
    static constexpr const char* NonFinalizedPlayerProgressKey = "gmNonFinalizedPlayerProgress";
    static constexpr const char* GameStartKey = "gmProgressGameStart";
    static constexpr const char* ProgressLevelKey = "gmProgressLevel";
    // Where stored text that could not be read is kept, so that nothing is lost for good.
    static constexpr const char* UnreadableSuffix = "Unreadable";

    explicit KesGmPlayerProgress(bool persistentProgressEnabled);
    ~KesGmPlayerProgress();
    KesGmPlayerProgress(const KesGmPlayerProgress&) = delete;
    KesGmPlayerProgress& operator=(const KesGmPlayerProgress&) = delete;

    // Puts this class's factory into KesGm::Factories() unless one is there already.
    static void InstallFactory();

    // With the stored current level (1 on a new install).
    void StartProgress();
    // On the first run finishes and sends "GameStart", then starts the level's step.
    void StartProgress(int level);
    void PauseProgress();
    void PauseProgress(int level);
    void ResumeProgress();
    void ResumeProgress(int level);
    // Finishes the level's step with the status and sends it; status 1 advances the level.
    void StopProgress(int status);
    void StopProgress(int level, int status);

    // "L" and the level in at least three digits.
    static std::string LevelStepName(int level);

    // Read access for diagnostics and tests.
    const ProgressDictionary& NonFinalizedProgress() const {
        return _nonFinalizedProgressDictionary;
    }
    const ProgressDictionary& FinalizedProgress() const {
        return _finalizedPlayerProgressDictionary;
    }
    std::size_t WaitingCount() const { return _waitingToBeSentProgressList.size(); }

private:
    bool CheckLevel(int level);
    void StartProgress(const std::string& stepName);
    void PauseProgress(const std::string& stepName);
    void ResumeProgress(const std::string& stepName);
    void StopProgress(const std::string& stepName, int status);
    void SendProgress(std::shared_ptr<PlayerProgress> playerProgress);
    void SendProgress();
    void SendProgress(const std::string& text);
    engine::RoutineOf<"KesGmPlayerProgress", "SendProgressRoutine"> SendProgressRoutine(
        std::string text);
    void PauseAllProgresses();
    void ResumeAllProgresses();
    std::vector<PlayerProgress> GetPlayerProgressList() const;
    void AddProgressToNonFinalizedDictionary(std::shared_ptr<PlayerProgress> playerProgress);
    void AddProgressToFinalizedDictionary(std::shared_ptr<PlayerProgress> playerProgress);
    // Merges without storing.
    static void Merge(ProgressDictionary& dictionary,
                      const std::shared_ptr<PlayerProgress>& playerProgress);
    std::shared_ptr<PlayerProgress> GetNonFinalizedProgress(const std::string& stepName);
    void SaveProgress();
    void SaveNonFinalizedProgress();
    // Deletes every stored step, finished and unfinished (progress tracking switched off).
    void DeleteProgress();
    // After an accepted report: deletes the stored finished steps and keeps the unfinished.
    void DeleteSentProgress();
    // Reads stored text into the dictionary; unreadable text is moved to a backup key.
    bool LoadDictionary(const char* key, ProgressDictionary& dictionary);
    void OnPauseStateChanged(bool isPaused);
    void OnFocusStateChanged(bool isFocused);

    bool GameStartTracked() const;
    void SetGameStartTracked(bool tracked);
    int ProgressLevel() const;
    void SetProgressLevel(int level);

    ProgressDictionary _nonFinalizedProgressDictionary;
    ProgressDictionary _finalizedPlayerProgressDictionary;
    std::vector<std::shared_ptr<PlayerProgress>> _waitingToBeSentProgressList;
    bool _isTrackProgressActive = false;
    bool _isPersistent = false;
    PlayerProgressCollection _playerProgressCollection;
    KestrelLog::KesLog Log;
    // The host's pause and focus handlers, which end with this object.
    engine::Subscription _pause;
    engine::Subscription _focus;
    // Deferred actions and routines that outlive this object check it first.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace KestrelGM
