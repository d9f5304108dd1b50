/*
 * Drives the player progress tracker through a fake HTTP client and in-memory preferences, with
 * time moved only by engine frames. A started step is held as unfinished under its name; finishing
 * it gives it a status and a place in the next report, which stays in the preferences until the
 * server's answer settles it. Most tests call Create, then Handshake, then start and stop steps,
 * and answer the report by hand. Relaunch drops the engine and the recorded calls but keeps the
 * preferences, so whatever appears afterwards came from the store.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/utils/JsonUtility.h"
#include "services/reporting/PlayerProgress.h"
#include "tests/services/progress/ProgressFixture.h"

namespace tests {
namespace {

using Json = nlohmann::json;
using KestrelGM::KesGmPlayerProgress;

TEST(PlayerProgressRecord, KeyDurationAndJsonText) {
    engine::Engine engine;
    KestrelGM::PlayerProgress step("L001");
    engine.Frame(2.5f);
    step.Pause();
    engine.Frame(10.0f);  // Paused time does not count.
    step.Resume();
    // A frame of zero length adds nothing, so the total stays at 2.5 s.
    engine.Frame(0.0f);
    step.Finalize(1);
    // 2.5 rounds to the even 2.
    EXPECT_EQ(step.stepDuration, 2);
    EXPECT_EQ(step.stepCount, 1);
    // The key of a finished step is its name followed by its status, so "L001" with status 1 gives
    // "L0011". Success and failure of one level therefore have separate keys.
    EXPECT_EQ(step.Key(), "L0011");
    EXPECT_FALSE(step.IsRunning());
    EXPECT_EQ(KestrelUtils::JsonUtility::ToJson(step),
              R"({"stepName":"L001","stepCount":1,"stepDuration":2,"status":1})");
    // Level numbers are padded with zeros to three digits, and longer ones are kept whole.
    EXPECT_EQ(KesGmPlayerProgress::LevelStepName(7), "L007");
    EXPECT_EQ(KesGmPlayerProgress::LevelStepName(42), "L042");
    EXPECT_EQ(KesGmPlayerProgress::LevelStepName(1234), "L1234");
}

using NewInstallTest = ProgressFixture;

// The GameStart step is already running after Create. StartProgress without a level finishes it
// with status 1 and starts the stored level, which is 1 on an empty store.
TEST_F(NewInstallTest, FirstStartSendsGameStartOnceAndStartsLevelOne) {
    Create();
    Handshake();
    Seconds(20.0);
    progress().StartProgress();
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    const Json sent = Progress(Reports()[0]);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["stepName"], "GameStart");
    EXPECT_EQ(sent[0]["stepCount"], 1);
    EXPECT_EQ(sent[0]["status"], 1);
    // Created before the handshake's frames, so a little more than the 20 s waited here.
    EXPECT_GE(sent[0]["stepDuration"].get<int>(), 20);
    EXPECT_LE(sent[0]["stepDuration"].get<int>(), 25);
    EXPECT_EQ(Reports()[0]->Field("playerId"), "9001");
    EXPECT_EQ(Reports()[0]->options.timeoutSeconds, 30);
    // This flag marks GameStart as done for later launches. Tests that set it beforehand do so to
    // keep GameStart out of their reports.
    EXPECT_EQ(prefs.GetInt("gmProgressGameStart"), 1);
    // In flight, and stored until the server has it.
    EXPECT_TRUE(prefs.HasKey("gmPlayerProgress"));
    EXPECT_TRUE(progress().NonFinalizedProgress().ContainsKey("L001"));

    // L001 is still running, so the second call begins no step and sends nothing.
    progress().StartProgress();
    Frames(1);
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Logged("Same progress with key: L001is ALREADY being tracked!"));

    AnswerLastReport(200, R"({"ServerReturnCode":0})");
    EXPECT_FALSE(prefs.HasKey("gmPlayerProgress"));
    EXPECT_TRUE(progress().FinalizedProgress().Count() == 0);
}

TEST_F(NewInstallTest, GameStartSurvivesAProcessThatDiesBeforeTheAnswer) {
    Create();
    Handshake();
    progress().StartProgress();
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);

    // The fake client is new as well, so the single report counted below is the stored one being
    // sent again, without another StartProgress.
    Relaunch();  // The report never got an answer.
    Create();
    Handshake();
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Progress(Reports()[0])[0]["stepName"], "GameStart");
    // Tracked already: no second GameStart step is begun.
    EXPECT_FALSE(progress().NonFinalizedProgress().ContainsKey("GameStart"));
}

using LevelTest = ProgressFixture;

TEST_F(LevelTest, LevelChecksAndTheStoredLevel) {
    prefs.SetInt("gmProgressGameStart", 1);
    Create();
    Handshake();
    progress().StartProgress(0);
    EXPECT_TRUE(Logged("Level can NOT be lower than 1!"));
    progress().StartProgress(1234);
    EXPECT_TRUE(progress().NonFinalizedProgress().ContainsKey("L1234"));

    progress().StartProgress(3);
    progress().StopProgress(3, 0);
    // Status 0 leaves the stored level alone.
    EXPECT_EQ(prefs.GetInt("gmProgressLevel", 1), 1);
    progress().StartProgress(3);
    progress().StopProgress(3, 1);
    // Finishing level 3 with status 1 moves the stored level from 1 to 2, so the value counts up
    // by one and is not derived from the number of the finished level.
    EXPECT_EQ(prefs.GetInt("gmProgressLevel", 1), 2);

    // Cleared so that the count covers PauseProgress alone: one entry from the lookup that finds
    // no step and one from the caller. The key is the bare name L009, as an unfinished step has no
    // status yet.
    log.entries.clear();
    progress().PauseProgress(9);
    EXPECT_EQ(log.entries.size(), 2u);
    EXPECT_TRUE(Logged("[GetNonFinalizedProgress]"));
    EXPECT_TRUE(Logged("Player progress with key L009 does NOT exist!"));
    EXPECT_TRUE(Logged("[PauseProgress]"));
}

using SendTest = ProgressFixture;

// Both finishes have the key L0020, so they become one entry: the counts add up to 1 + 1 = 2 and
// the durations to 10 + 15 = 25. Nothing can be sent before the handshake, but the entry is stored
// already.
TEST_F(SendTest, FinishesBeforeInitializationAreMergedAndSentOnce) {
    prefs.SetInt("gmProgressGameStart", 1);
    Create();
    progress().StartProgress(2);
    Seconds(10.0);
    progress().StopProgress(2, 0);
    progress().StartProgress(2);
    Seconds(15.0);
    progress().StopProgress(2, 0);
    EXPECT_TRUE(Logged("KesGm is NOT Initialized yet!"));
    EXPECT_TRUE(prefs.HasKey("gmPlayerProgress"));

    Handshake();
    Frames(2);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Progress(Reports()[0]),
              Json::parse(R"([{"stepName":"L002","stepCount":2,"stepDuration":25,"status":0}])"));
}

TEST_F(SendTest, StepFinishedInFlightWaitsAndGoesOutOneStepLater) {
    prefs.SetInt("gmProgressGameStart", 1);
    Create();
    Handshake();
    progress().StartProgress(1);
    progress().StopProgress(1, 1);
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    progress().StartProgress(2);
    progress().StopProgress(2, 0);
    // The report in flight holds L0011 only. A step finished meanwhile waits apart from it, so the
    // answer to that report cannot clear a step the server has not seen.
    EXPECT_EQ(progress().WaitingCount(), 1u);
    // Stored at once, so it survives the process.
    EXPECT_NE(prefs.GetString("gmPlayerProgress").find("L002"), std::string::npos);

    AnswerLastReport(200, R"({"ServerReturnCode":0})");
    EXPECT_TRUE(Logged("Adding Waiting Progress: L0020 to Finalized Dictionary"));
    // Only the waiting step stays stored, once: a process that ends now sends it as it was.
    EXPECT_EQ(Json::parse(prefs.GetString("gmPlayerProgress")),
              Json::parse(R"({"m_keys":["L0020"],"m_values":[{"stepName":"L002","stepCount":1,)"
                          R"("stepDuration":0,"status":0}]})"));
    // AnswerLastReport runs two frames itself, and the waiting step has still not gone out after
    // them.
    EXPECT_EQ(Reports().size(), 1u);
    Frames(2);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Progress(Reports()[1])[0]["stepName"], "L002");
    EXPECT_EQ(Progress(Reports()[1]).size(), 1u);
}

TEST_F(SendTest, RefusalsAreStoredAndRetriedEveryTenSeconds) {
    struct Case {
        long status;
        std::string body;
        bool refused;
    };
    // A report is kept and retried unless the status is 200 and the body holds a readable code
    // that settles it. Code 3 shows the difference: with status 200 the report is dropped, with
    // 503 it is retried.
    for (const Case& c : {Case{200, R"({"ServerReturnCode":-1})", true},
                          Case{200, R"({"ServerReturnCode":"abc"})", true},
                          Case{502, "<html>bad gateway</html>", true},
                          // A server error is no acceptance, whatever its body says.
                          Case{500, R"({"ServerReturnCode":0})", true},
                          Case{503, R"({"ServerReturnCode":3})", true}, Case{0, "", true},
                          // The tracker's verdict: refused for good, so dropped.
                          Case{200, R"({"ServerReturnCode":3})", false}}) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // Relaunch keeps the store, so it has to be emptied here or a report refused in the
        // previous case would be sent in this one.
        prefs = MemoryPreferences();
        Relaunch();
        prefs.SetInt("gmProgressGameStart", 1);
        Create();
        Handshake();
        progress().StartProgress(1);
        progress().StopProgress(1, 1);
        Frames(1);
        ASSERT_EQ(Reports().size(), 1u);
        AnswerLastReport(c.status, c.body);
        EXPECT_EQ(Logged("UpdatePlayerProgress REJECTED! responseCode: " +
                         std::to_string(c.status) + " errorCode: " + c.body),
                  c.refused);
        EXPECT_EQ(prefs.HasKey("gmPlayerProgress"), c.refused);
        // AnswerLastReport has already run half a second, so the two checks fall at about 9.5 s
        // and 11.5 s after the answer, on either side of the ten-second wait.
        Seconds(9.0);
        EXPECT_EQ(Reports().size(), 1u);
        Seconds(2.0);
        EXPECT_EQ(Reports().size(), c.refused ? 2u : 1u);
    }
    // The last refused case: accepted on the retry, then the store is cleared.
    prefs = MemoryPreferences();
    Relaunch();
    prefs.SetInt("gmProgressGameStart", 1);
    Create();
    Handshake();
    progress().StartProgress(1);
    progress().StopProgress(1, 1);
    Frames(1);
    AnswerLastReport(200, R"({"ServerReturnCode":-1})");
    Seconds(11.0);
    ASSERT_EQ(Reports().size(), 2u);
    AnswerLastReport(200, R"({"ServerReturnCode":0})");
    EXPECT_FALSE(prefs.HasKey("gmPlayerProgress"));
    // Twice the retry wait, to show that acceptance ends the retries.
    Seconds(20.0);
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(SendTest, TrackingSwitchedOffDiscardsEverything) {
    prefs.SetInt("gmProgressGameStart", 1);
    Create();
    // The game settings come back as "{}", so the switch is absent rather than false. Finished and
    // unfinished steps are both discarded.
    Handshake(false);
    progress().StartProgress(1);
    progress().StopProgress(1, 1);
    Frames(1);
    EXPECT_TRUE(Logged("Player Progress is disabled in GM. Please enable it."));
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(prefs.HasKey("gmPlayerProgress"));
    EXPECT_EQ(progress().NonFinalizedProgress().Count(), 0u);
}

using StoreTest = ProgressFixture;

TEST_F(StoreTest, PersistentStepKeepsItsTimeAcrossARestart) {
    prefs.SetInt("gmProgressGameStart", 1);
    Create(true);
    Handshake();
    progress().StartProgress(1);
    Seconds(40.0);
    // The pause event makes a persistent tracker write its unfinished steps, with the time they
    // have run so far.
    KestrelGM::KesGmControllerBase::PauseStateChanged().Raise(true);
    const Json stored = Json::parse(prefs.GetString("gmNonFinalizedPlayerProgress"));
    EXPECT_EQ(stored["m_keys"], Json::parse(R"(["L001"])"));
    EXPECT_EQ(stored["m_values"][0]["stepDuration"], 40);

    Relaunch();
    Create(true);
    Handshake();
    Seconds(5.0);                 // Read back stopped: this does not count.
    progress().StartProgress(1);  // Resumes the stored step.
    Seconds(2.0);
    progress().StopProgress(1, 1);
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    // 40 s stored plus 2 s after resuming; the 5 s in between are left out.
    EXPECT_EQ(Progress(Reports()[0])[0]["stepDuration"], 42);
}

TEST_F(StoreTest, AnAcceptedReportKeepsTheStoredUnfinishedSteps) {
    Create(true);
    Handshake();
    progress().StartProgress();  // finishes and sends GameStart, starts L001
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    // With the frame above, L001 has run 40.25 s at the pause, which is stored as 40.
    Seconds(40.0);
    KestrelGM::KesGmControllerBase::PauseStateChanged().Raise(true);
    KestrelGM::KesGmControllerBase::PauseStateChanged().Raise(false);
    AnswerLastReport(200, R"({"ServerReturnCode":0})");
    EXPECT_FALSE(prefs.HasKey("gmPlayerProgress"));
    const Json stored = Json::parse(prefs.GetString("gmNonFinalizedPlayerProgress", "null"));
    EXPECT_EQ(stored["m_keys"], Json::parse(R"(["L001"])"));
    EXPECT_EQ(stored["m_values"][0]["stepDuration"], 40);

    // The process dies before the next pause; the next one goes on from the 40 s.
    Relaunch();
    Create(true);
    Handshake();
    progress().StartProgress(1);
    Seconds(2.0);
    progress().StopProgress(1, 1);
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Progress(Reports()[0])[0]["stepDuration"], 42);
    // The finished step leaves the stored unfinished ones once its report is accepted.
    AnswerLastReport(200, R"({"ServerReturnCode":0})");
    // The default text tells a removed key from one that holds an empty string.
    EXPECT_EQ(prefs.GetString("gmNonFinalizedPlayerProgress", "absent"), "absent");
}

TEST_F(StoreTest, StoredReportIsSentOnceInitialized) {
    prefs.SetInt("gmProgressGameStart", 1);
    prefs.SetString(
        "gmPlayerProgress",
        R"({"m_keys":["L0050"],"m_values":[{"stepName":"L005","stepCount":3,"stepDuration":70,"status":0}]})");
    Create();
    Handshake();
    Frames(1);
    ASSERT_EQ(Reports().size(), 1u);
    // Count and duration go out as stored, with no step started in this run. The report carries
    // the values without their keys.
    EXPECT_EQ(Progress(Reports()[0]),
              Json::parse(R"([{"stepName":"L005","stepCount":3,"stepDuration":70,"status":0}])"));
}

TEST_F(StoreTest, UnreadableStoredTextIsKeptAsideAndTheTrackerStillStarts) {
    prefs.SetInt("gmProgressGameStart", 1);
    prefs.SetString("gmPlayerProgress", "{not json");
    // This text is valid JSON but an array, not the object with m_keys and m_values that the store
    // uses, so it counts as unreadable too.
    prefs.SetString("gmNonFinalizedPlayerProgress", "[1,2]");
    Create(true);
    ASSERT_NE(KesGm::PlayerProgress(), nullptr);
    EXPECT_EQ(prefs.GetString("gmPlayerProgressUnreadable"), "{not json");
    EXPECT_EQ(prefs.GetString("gmNonFinalizedPlayerProgressUnreadable"), "[1,2]");
    EXPECT_TRUE(Logged("cannot be read"));
    EXPECT_EQ(progress().FinalizedProgress().Count(), 0u);
    EXPECT_EQ(progress().NonFinalizedProgress().Count(), 0u);
    Handshake();
    progress().StartProgress(1);
    EXPECT_TRUE(progress().NonFinalizedProgress().ContainsKey("L001"));
}

}  // namespace
}  // namespace tests
