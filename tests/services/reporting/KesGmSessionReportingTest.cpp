/*
 * Checks how foreground time and ad watches become session reports, from the stopwatch to the
 * server's confirmation. Pausing, losing focus or reaching the interval turns the elapsed time and
 * the stored impressions into a queue entry, which is saved in the preferences and posted to
 * /updateSessionData. An accepted queue is emptied and its keys are kept until
 * /updateSessionDataSuccess is accepted as well; a refusal at either stage keeps the data and
 * retries after ten seconds. Legacy mode skips all that and posts plain counters to
 * /updateSession. Values meant to look left over from an earlier process must be stored before the
 * client is built.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/utils/JsonUtility.h"
#include "services/core/KesGmTracker.h"
#include "services/reporting/ImpressionData.h"
#include "services/reporting/SentSessionDataContainer.h"
#include "tests/services/reporting/ReportingFixture.h"

namespace tests {
namespace {

using KestrelGM::AdFormat;
using KestrelGM::ImpressionData;
using KestrelGM::SentSessionDataContainer;
using platform::LogChannel;

// Parses a posted or stored queue. EXPECT is used because ASSERT needs a function returning void,
// so bad text fails the test but the container is still returned.
SentSessionDataContainer Queue(const std::string& text) {
    SentSessionDataContainer queue;
    EXPECT_TRUE(KestrelUtils::JsonUtility::FromJsonOverwrite(text, queue)) << text;
    return queue;
}

// Keeps the queue's order, which the tests rely on when they join the keys with commas.
std::vector<std::string> Keys(const SentSessionDataContainer& queue) {
    std::vector<std::string> keys;
    for (const auto& entry : queue.SentImpressionDataList())
        keys.push_back(entry.Key());
    return keys;
}

class SessionReportingTest : public ReportingFixture {};

// --- Timing --------------------------------------------------------------------------------

struct RoundingCase {
    // The values are exact in binary, so 2.5 is a true tie and not a number slightly to one side
    // of it.
    double seconds;
    int reported;
};

class ForegroundRoundingTest : public ReportingFixture,
                               public ::testing::WithParamInterface<RoundingCase> {};

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding half up would give 3
// and 4. Legacy mode is used because it posts the duration as a plain field.
TEST_P(ForegroundRoundingTest, LegacyReportRoundsHalfToEven) {
    StartClient(true);
    Seconds(GetParam().seconds);
    Pause();
    const auto posts = PostsTo("/updateSession");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]->Field("duration"), std::to_string(GetParam().reported));
}

INSTANTIATE_TEST_SUITE_P(Durations, ForegroundRoundingTest,
                         ::testing::Values(RoundingCase{2.5, 2}, RoundingCase{3.5, 4},
                                           RoundingCase{95.5, 96}, RoundingCase{1.25, 1}));

TEST_F(SessionReportingTest, PauseAndFocusLossMakeOneReportOfTheRoundedTime) {
    StartClient();
    // Game time stands still, so no interval report comes between; the stopwatch counts.
    engine->GetTime().SetTimeScale(0.0f);
    // With game time running, 95.5 seconds would pass the thirty-second interval and the time
    // would be split over several reports.
    Seconds(95.5);
    // Raises both the pause and the loss of focus, as a phone going to the background does; the
    // second event must not produce another report.
    Pause();
    Frames(4);

    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    const auto queue = Queue(*posts[0]->Field("sessionData"));
    ASSERT_EQ(queue.SentImpressionDataList().size(), 1u);
    EXPECT_EQ(queue.SentImpressionDataList()[0].Duration(), 96);
    // With no ad watched, the entry carries an empty JSON object.
    EXPECT_EQ(queue.SentImpressionDataList()[0].ImpressionData(), "{}");
    // Searching backwards from position 0 is a prefix test: the key starts with the player id and
    // an underscore.
    EXPECT_EQ(Keys(queue)[0].rfind("9001_", 0), 0u);
    EXPECT_EQ(posts[0]->Field("playerId"), "9001");
    EXPECT_EQ(posts[0]->options.timeoutSeconds, 10);
    // The entry is stored before the request is answered.
    EXPECT_EQ(Stored(Session::SentSessionDataKey), *posts[0]->Field("sessionData"));
    // The time now lives in the queue entry, so the stored duration must be back at 0 or the same
    // seconds would be reported twice.
    EXPECT_EQ(prefs.GetInt(Session::DurationKey, -1), 0);
}

TEST_F(SessionReportingTest, PieceBelowHalfASecondIsRefusedEvenWithImpressionsWaiting) {
    StartClient();
    Sess().SaveAdWatched(ImpressionData("net", "banner", 1, 0.5f));
    // A quarter of a second rounds to 0, which is below the minimum of 1, and the waiting banner
    // does not change that.
    Seconds(0.25);
    Pause();
    Frames(4);

    EXPECT_TRUE(PostsTo("/updateSessionData").empty());
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Duration can NOT be lower than 1!"));
    // The refused report must leave the impressions stored, so that a later one can still carry
    // them.
    EXPECT_NE(Stored(Session::RawImpressionDataKey), "{}");
    EXPECT_FALSE(Sess().IsSessionDataUpdateInProgress());
}

TEST_F(SessionReportingTest, StartUpWithNothingStoredSendsNothingAndStartsTheInterval) {
    StartClient();
    Frames(4);
    EXPECT_TRUE(PostsTo("/updateSessionData").empty());
    // The interval has to start even though there was no answer to start it from.
    EXPECT_TRUE(Sess().IsIntervalRoutineRunning());
}

TEST_F(SessionReportingTest, StartUpSendsWhatAnEarlierProcessLeft) {
    // Stored before StartClient, because the start-up report reads it soon after the handshake.
    prefs.SetInt(Session::DurationKey, 12);
    StartClient();
    Frames(2);
    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Queue(*posts[0]->Field("sessionData")).SentImpressionDataList()[0].Duration(), 12);
}

TEST_F(SessionReportingTest, IntervalReportsEveryThirtySecondsOfGameTime) {
    StartClient();
    Frames(1);
    // Stops half a second short of the interval; the following second crosses it, and the time
    // measured at that moment rounds to 30.
    Seconds(29.5);
    EXPECT_TRUE(PostsTo("/updateSessionData").empty());
    Seconds(1.0);
    auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(log.Contains(LogChannel::Warning, "Interval arrived. Send Session Data!"));
    EXPECT_EQ(Queue(*posts[0]->Field("sessionData")).SentImpressionDataList()[0].Duration(), 30);

    // The interval stays stopped while the report is out and counts from its acceptance.
    EXPECT_FALSE(Sess().IsIntervalRoutineRunning());
    Answer("/updateSessionData", 200);
    EXPECT_TRUE(Sess().IsIntervalRoutineRunning());
    // Just over one interval, measured from the acceptance above.
    Seconds(31);
    EXPECT_EQ(PostsTo("/updateSessionData").size(), 2u);
}

TEST_F(SessionReportingTest, IntervalDoesNotCountTimeWithoutFocus) {
    StartClient();
    Frames(1);
    Seconds(10);
    // Only focus is lost, without a pause, so the interval can still run out while the stopwatch
    // stands still. This also reports the first ten seconds.
    Host::FocusStateChanged().Raise(false);  // focus lost, frames go on
    Frames(2);
    // Acceptance restarts the interval although the game has no focus, which sets up the wait
    // below.
    Answer("/updateSessionData", 200);
    ASSERT_EQ(PostsTo("/updateSessionData").size(), 1u);

    Seconds(65);  // two intervals pass without focus
    EXPECT_EQ(PostsTo("/updateSessionData").size(), 1u);
    // Nothing may be counted either: the 65 seconds must not turn up in the stored duration.
    EXPECT_EQ(prefs.GetInt(Session::DurationKey, -1), 0);

    Host::FocusStateChanged().Raise(true);
    Seconds(4);
    Host::FocusStateChanged().Raise(false);
    Frames(1);
    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 2u);
    // Only the 4 seconds after focus returned are reported, not 69.
    EXPECT_EQ(Queue(*posts[1]->Field("sessionData")).SentImpressionDataList()[0].Duration(), 4);
}

// Of 20 seconds before the prompt, 5 during it and 3 after the answer, only the last 3 are
// reported. The sum of 28 stays below the thirty-second interval, so no interval report
// interferes.
TEST_F(SessionReportingTest, NativePromptDiscardsTheTimeBeforeIt) {
    StartClient();
    Seconds(20);
    Idfa::IDFANativeUiAuthorizationInitiated().Raise(true, true, 1);
    Seconds(5);
    Idfa::AuthorizationStatusChanged().Raise(KestrelGM::Models::IDFAAuthorizationStatus::Denied);
    Seconds(3);
    Pause();
    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Queue(*posts[0]->Field("sessionData")).SentImpressionDataList()[0].Duration(), 3);
}

// --- Queue, acceptance and confirmation ----------------------------------------------------

TEST_F(SessionReportingTest, RefusedQueueIsResentEveryTenRealSecondsAndLeavesTogether) {
    StartClient();
    Seconds(5);
    Pause();
    Answer("/updateSessionData", 500, "down");
    EXPECT_TRUE(log.Contains(LogChannel::Error,
                             "ReportSessionForNewMarketing FAILED!\nresponseCode: 500\nerror: "
                             "\ntext: down"));
    // The refused entry stays in the preferences, so it would also survive the end of the process.
    EXPECT_EQ(Queue(Stored(Session::SentSessionDataKey)).SentImpressionDataList().size(), 1u);

    // Game time stands still; the retry follows real time.
    engine->GetTime().SetTimeScale(0.0f);
    Seconds(9);
    EXPECT_EQ(PostsTo("/updateSessionData").size(), 1u);
    // Makes 10.5 real seconds since the refusal, past the delay of ten.
    Seconds(1.5);
    ASSERT_EQ(PostsTo("/updateSessionData").size(), 2u);
    // Refuses the second attempt as well, which starts another retry wait; that wait is still
    // pending when the pause below sends the queue by itself.
    Answer("/updateSessionData", 0, "");

    // A pause meanwhile adds one more entry; the next send carries both.
    Resume();
    Seconds(2);
    Pause();
    auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 3u);
    const auto queue = Queue(*posts.back()->Field("sessionData"));
    ASSERT_EQ(queue.SentImpressionDataList().size(), 2u);
    EXPECT_EQ(Queue(Stored(Session::SentSessionDataKey)).SentImpressionDataList().size(), 2u);

    // Plays the part of keys accepted earlier but not yet confirmed. New keys must be appended
    // after them, not replace them.
    prefs.SetString(Session::UpdatedSessionDataKeysKey, "9001_1,9001_2");
    Answer("/updateSessionData", 200);
    EXPECT_EQ(Stored(Session::SentSessionDataKey), "{}");
    const auto keys = Keys(queue);
    EXPECT_EQ(Stored(Session::UpdatedSessionDataKeysKey),
              "9001_1,9001_2," + keys[0] + "," + keys[1]);
    const auto confirm = PostsTo("/updateSessionDataSuccess");
    ASSERT_EQ(confirm.size(), 1u);
    EXPECT_EQ(confirm[0]->Field("keys"), "9001_1,9001_2," + keys[0] + "," + keys[1]);
    EXPECT_EQ(FieldNamesAfterHead(*confirm[0]), std::vector<std::string>{"keys"});

    Answer("/updateSessionDataSuccess", 200);
    // The fallback would show up if the key were missing, so this checks that an empty list was
    // really stored.
    EXPECT_EQ(Stored(Session::UpdatedSessionDataKeysKey, "unset"), "");
    // The pending retry finds an empty queue and sends nothing.
    Seconds(11);
    EXPECT_EQ(PostsTo("/updateSessionData").size(), 3u);
}

// The second acceptance adds its key to the list that the first confirmation is about to clean up.
// Clearing the whole list at that point would lose a key the server has not been told about.
TEST_F(SessionReportingTest, ConfirmationKeepsKeysAcceptedWhileItWasInFlight) {
    StartClient();
    Seconds(5);
    Pause();
    Answer("/updateSessionData", 200);
    ASSERT_EQ(PostsTo("/updateSessionDataSuccess").size(), 1u);
    const std::string firstKeys = Stored(Session::UpdatedSessionDataKeysKey);

    // A second report is accepted while the first confirmation is still out.
    now = *now.AddSeconds(7);
    Resume();
    Seconds(3);
    Pause();
    Answer("/updateSessionData", 200);
    const std::string allKeys = Stored(Session::UpdatedSessionDataKeysKey);
    ASSERT_NE(allKeys, firstKeys);

    // Now the first confirmation succeeds.
    http.Respond(IndexOf(*PostsTo("/updateSessionDataSuccess")[0]), 200);
    // Respond alone does not deliver; these frames do, and they leave time for the follow-up
    // confirmation to start.
    Frames(4);
    // The full list is the first keys, a comma and the new key, so the extra 1 skips the comma.
    const std::string newKey = allKeys.substr(firstKeys.size() + 1);
    EXPECT_EQ(Stored(Session::UpdatedSessionDataKeysKey), newKey);
    // The kept key is confirmed next.
    const auto confirm = PostsTo("/updateSessionDataSuccess");
    ASSERT_EQ(confirm.size(), 2u);
    EXPECT_EQ(confirm[1]->Field("keys"), newKey);
    Answer("/updateSessionDataSuccess", 200);
    EXPECT_EQ(Stored(Session::UpdatedSessionDataKeysKey, "unset"), "");
}

TEST_F(SessionReportingTest, RefusedConfirmationKeepsKeysAndRetries) {
    StartClient();
    Seconds(5);
    Pause();
    Answer("/updateSessionData", 200);
    const std::string keys = Stored(Session::UpdatedSessionDataKeysKey);
    // A refusal must not shorten the list; the retry after ten seconds sends the same keys again.
    Answer("/updateSessionDataSuccess", 503, "busy");
    EXPECT_TRUE(log.Contains(LogChannel::Error, "NotifyServer FAILED!\nresponseCode: 503"));
    EXPECT_EQ(Stored(Session::UpdatedSessionDataKeysKey), keys);
    Seconds(9);
    EXPECT_EQ(PostsTo("/updateSessionDataSuccess").size(), 1u);
    Seconds(1.5);
    ASSERT_EQ(PostsTo("/updateSessionDataSuccess").size(), 2u);
    EXPECT_EQ(PostsTo("/updateSessionDataSuccess")[1]->Field("keys"), keys);
}

TEST_F(SessionReportingTest, SecondReportWhileOneIsOutKeepsItsTimeForLater) {
    StartClient();
    Seconds(5);
    Pause();
    Resume();
    Seconds(3);
    Pause();
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Task Is Already Running!"));
    // The first 5 seconds are in the request that is still out. The next 3 can't be sent yet and
    // stay stored for a later report instead of being lost.
    EXPECT_EQ(prefs.GetInt(Session::DurationKey, -1), 3);
    EXPECT_EQ(PostsTo("/updateSessionData").size(), 1u);
}

TEST_F(SessionReportingTest, UnreadableQueueIsKeptAsideAndReportingGoesOn) {
    // JSON that breaks off in the middle of an entry, as after an interrupted write.
    prefs.SetString(Session::SentSessionDataKey, "{\"impressionDataList\":[{\"k\":");
    StartClient();
    Seconds(4);
    Pause();

    // The text is copied unchanged before a new queue takes its place, so nothing is thrown away
    // and one bad value can't block reporting for good.
    EXPECT_EQ(Stored(Session::SentSessionDataBackupKey), "{\"impressionDataList\":[{\"k\":");
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Stored session data is unreadable"));
    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    // The new queue holds only the entry made by this pause.
    EXPECT_EQ(Queue(*posts[0]->Field("sessionData")).SentImpressionDataList().size(), 1u);
    Answer("/updateSessionData", 200);
    EXPECT_FALSE(Sess().IsSessionDataUpdateInProgress());
    EXPECT_EQ(Stored(Session::SentSessionDataKey), "{}");
}

TEST_F(SessionReportingTest, ReportBeforeTheClientIsInitializedOnlyStoresTheTime) {
    BuildFacade();
    // Starts the stopwatch while the handshake is still outstanding; StartClient would do it only
    // afterwards.
    Host::SetIsInitialized(true);
    Seconds(6);
    Pause();
    EXPECT_EQ(prefs.GetInt(Session::DurationKey, -1), 6);
    EXPECT_TRUE(PostsTo("/updateSessionData").empty());
    // The start-up report sends it once the handshake is done.
    Handshake();
    Frames(2);
    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(Queue(*posts[0]->Field("sessionData")).SentImpressionDataList()[0].Duration(), 6);
}

// --- Ad watches ------------------------------------------------------------------------------

TEST_F(SessionReportingTest, FormatWatchesAddUpInOneLine) {
    StartClient();
    for (int i = 0; i < 3; ++i)
        Rep().SaveAdWatched(AdFormat::Banner);
    EXPECT_EQ(Sess().BannerCountInCurrentSession(), 3);
    // Three calls make one line with a count of 3, not three lines.
    EXPECT_EQ(Stored(Session::RawImpressionDataKey),
              R"({"impressionDataList":[{"n":"NaN","f":"","c":3,"r":0}]})");
}

TEST_F(SessionReportingTest, UncountedFormatsAreRefusedByName) {
    StartClient();
    // The last value has no name in the enum, so the log must fall back to its number.
    const std::vector<std::pair<AdFormat, std::string>> cases = {
        {AdFormat::Native, "Native"}, {AdFormat::None, "None"}, {static_cast<AdFormat>(9), "9"}};
    for (const auto& [format, name] : cases) {
        Rep().SaveAdWatched(format);
        EXPECT_TRUE(
            log.Contains(LogChannel::Error, "Enter a valid AdFormat! Current AdFormat: " + name));
    }
    // The fallback coming back shows that a refused format writes nothing, not even an empty list.
    EXPECT_EQ(Stored(Session::RawImpressionDataKey, "absent"), "absent");
    EXPECT_EQ(Sess().BannerCountInCurrentSession() + Sess().RewardedCountInCurrentSession() +
                  Sess().InterstitialCountInCurrentSession(),
              0);
}

TEST_F(SessionReportingTest, ImpressionsMergeByNetworkAndFormatInFirstSeenOrder) {
    StartClient();
    Rep().SaveAdWatched(ImpressionData("max", "inter", 1, 0.25f));
    Rep().SaveAdWatched(ImpressionData("max", "banner", 2, 0.5f));
    Rep().SaveAdWatched(ImpressionData("max", "inter", 3, 1.0f));
    // The two "inter" lines merge to 1 + 3 = 4 and 0.25 + 1.0 = 1.25, and the line keeps its first
    // place although it was updated last. The amounts are exact in binary, so the text can be
    // compared as it is.
    EXPECT_EQ(Stored(Session::RawImpressionDataKey),
              R"({"impressionDataList":[{"n":"max","f":"inter","c":4,"r":1.25},)"
              R"({"n":"max","f":"banner","c":2,"r":0.5}]})");
}

TEST_F(SessionReportingTest, ImpressionsAnEarlierProcessStoredAreKept) {
    prefs.SetString(Session::RawImpressionDataKey,
                    R"({"impressionDataList":[{"n":"max","f":"inter","c":2,"r":0.5}]})");
    // Before the handshake, so the start-up report has not taken them yet.
    BuildFacade();
    Rep().SaveAdWatched(ImpressionData("max", "inter", 1, 0.25f));
    Rep().SaveAdWatched(ImpressionData("ads", "banner", 1, 0.0f));
    // The stored line grows to 2 + 1 = 3 and 0.5 + 0.25 = 0.75, and the new network goes behind
    // it.
    EXPECT_EQ(Stored(Session::RawImpressionDataKey),
              R"({"impressionDataList":[{"n":"max","f":"inter","c":3,"r":0.75},)"
              R"({"n":"ads","f":"banner","c":1,"r":0}]})");
}

TEST_F(SessionReportingTest, UnreadableStoredImpressionsAreKeptAside) {
    prefs.SetString(Session::RawImpressionDataKey, "not json");
    BuildFacade();
    // The copy is made while the facade is built, before the first save could overwrite the
    // unreadable text.
    EXPECT_EQ(Stored(Session::RawImpressionDataBackupKey), "not json");
    EXPECT_TRUE(log.Contains(LogChannel::Error, "Stored impression data is unreadable"));
    Rep().SaveAdWatched(ImpressionData("ads", "banner", 1, 0.0f));
    EXPECT_EQ(Stored(Session::RawImpressionDataKey),
              R"({"impressionDataList":[{"n":"ads","f":"banner","c":1,"r":0}]})");
}

TEST_F(SessionReportingTest, ImpressionTextTravelsInTheEntryAndIsCleared) {
    StartClient();
    Rep().SaveAdWatched(ImpressionData("ads", "banner", 1, 0.0f));
    Seconds(2);
    Pause();
    const auto posts = PostsTo("/updateSessionData");
    ASSERT_EQ(posts.size(), 1u);
    // The impressions travel as JSON text inside a string of the entry, in the same form in which
    // they were stored.
    EXPECT_EQ(Queue(*posts[0]->Field("sessionData")).SentImpressionDataList()[0].ImpressionData(),
              R"({"impressionDataList":[{"n":"ads","f":"banner","c":1,"r":0}]})");
    // Cleared without waiting for an answer, since the queue entry now holds them; keeping both
    // would count them twice.
    EXPECT_EQ(Stored(Session::RawImpressionDataKey), "{}");
}

// --- Legacy marketing --------------------------------------------------------------------------

TEST_F(SessionReportingTest, LegacyReportSendsCountersAndResetsThemWhateverTheAnswer) {
    StartClient(true);
    Rep().SaveAdWatched(AdFormat::Banner);
    Rep().SaveAdWatched(AdFormat::Banner);
    Rep().SaveAdWatched(AdFormat::RewardedVideo);
    Seconds(7);
    Pause();

    const auto posts = PostsTo("/updateSession");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(FieldNamesAfterHead(*posts[0]),
              (std::vector<std::string>{"playerId", "duration", "rewardedWatched",
                                        "interstitialWatched", "bannerWatched"}));
    EXPECT_EQ(posts[0]->Field("duration"), "7");
    EXPECT_EQ(posts[0]->Field("rewardedWatched"), "1");
    EXPECT_EQ(posts[0]->Field("interstitialWatched"), "0");
    EXPECT_EQ(posts[0]->Field("bannerWatched"), "2");
    EXPECT_EQ(posts[0]->options.timeoutSeconds, KestrelGM::KesGmTracker::FireOnceTimeoutSeconds);
    // No answer has been delivered at this point, so the counters are reset on sending and a
    // failed legacy report is not made up for later.
    EXPECT_EQ(Sess().BannerCountInCurrentSession(), 0);
    EXPECT_EQ(Sess().RewardedCountInCurrentSession(), 0);
    EXPECT_EQ(Stored(Session::RawImpressionDataKey), "{}");
    EXPECT_EQ(prefs.GetInt(Session::DurationKey, -1), 0);
    // No interval and no queue in legacy mode.
    Seconds(40);
    // Forty seconds would be enough for an interval report in the other mode.
    EXPECT_TRUE(PostsTo("/updateSessionData").empty());
    EXPECT_FALSE(Sess().IsIntervalRoutineRunning());
}

}  // namespace
}  // namespace tests
