/*
 * Follows the live tuner from its choice of a first quality setting to the final report. At start
 * a stored setting wins and ends tuning, a server setting is only a starting point, and without
 * either a quick tune measures the frame rate. After that, snapshots are taken and applied: each
 * result is compared with the one before and moves the setting, until the target is reached,
 * nothing changes or the walk returns to a measured setting. Finishing stores the setting,
 * announces it and posts a report. The order of snapshots and settings matters in each test, since
 * the tuner remembers earlier samples.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "foundation/utils/InternetConnectionController.h"
#include "services/core/KesGmTracker.h"
#include "tests/services/live_tune/LiveTuneFixture.h"

namespace tests {
namespace {

using StartUpTest = LiveTuneFixture;

TEST_F(StartUpTest, StoredSettingIsAppliedAndEndsTuning) {
    struct Case {
        int stored;
        int applied;
    };
    // Stored values are limited to 1 to 10, so 15 becomes 10 and 0 becomes 1. The server's 3 is
    // ignored throughout.
    for (const Case c : {Case{7, 7}, Case{10, 10}, Case{15, 10}, Case{0, 1}}) {
        SCOPED_TRACE(c.stored);
        Relaunch();
        // Drops what the previous case stored; it must happen before Start, which reads the
        // preferences.
        prefs = MemoryPreferences();
        prefs.SetInt("qualitySetting", c.stored);
        Start(R"("qualitySetting":3)");
        Run(0.25f, 2);
        EXPECT_EQ(applied, std::vector<int>{c.applied});
        EXPECT_TRUE(tune().IsTuningCompleted);
        EXPECT_EQ(tune().CurrentQualitySetting(), c.applied);
        EXPECT_EQ(tune().PreviousQualitySetting(), 10);
        EXPECT_EQ(display.targetFrameRate, 60);
        EXPECT_EQ(display.vSyncCount, 0);
        EXPECT_EQ(tune().Source(), Source::None);
        tune().QuickTune();
        EXPECT_TRUE(Logged("Tuning is already completed"));
        EXPECT_TRUE(completed.empty());
        EXPECT_EQ(Reports(), 0u);
    }
}

TEST_F(StartUpTest, ServerSettingIsAStartingPointOnly) {
    struct Case {
        std::string answer;
        int applied;
    };
    // Numbers and numeric strings are both accepted. A negative server value is raised to 1,
    // unlike a negative stored one.
    for (const Case& c : {Case{R"("qualitySetting":"7")", 7}, Case{R"("qualitySetting":7)", 7},
                          Case{R"("qualitySetting":15)", 10}, Case{R"("qualitySetting":0)", 1},
                          Case{R"("qualitySetting":-4)", 1}}) {
        SCOPED_TRACE(c.answer);
        Relaunch();
        prefs = MemoryPreferences();
        prefs.SetInt("qualitySetting", -2);  // A negative stored value counts as absent.
        Start(c.answer);
        Run(0.25f, 2);
        EXPECT_EQ(applied, std::vector<int>{c.applied});
        EXPECT_FALSE(tune().IsTuningCompleted);
        EXPECT_EQ(tune().Source(), Source::Remote);
        // Still the old -2: a server setting is applied but not stored, so it does not end tuning
        // at the next start.
        EXPECT_EQ(prefs.GetInt("qualitySetting", -9), -2);
    }
}

TEST_F(StartUpTest, MissingOrBadServerSettingAndNoNetworkFallBackToQuickTune) {
    struct Case {
        std::string answer;
        bool offline;
        std::string line;
    };
    // A missing field and an unreadable one are logged differently but end in the same quick tune.
    // The last row has a valid answer that goes unused because the connection is gone.
    for (const Case& c :
         {Case{"", false, "Server did NOT return any QualitySetting"},
          Case{R"("qualitySetting":null)", false, "Server returned MALFORMED QualitySetting"},
          Case{R"("qualitySetting":"7.5")", false, "Server returned MALFORMED QualitySetting"},
          Case{R"("qualitySetting":"high")", false, "Server returned MALFORMED QualitySetting"},
          Case{R"("qualitySetting":7)", true, ""}}) {
        SCOPED_TRACE(c.answer);
        Relaunch();
        prefs = MemoryPreferences();
        Start(c.answer);
        if (c.offline)
            KestrelUtils::InternetConnectionController::SetHasConnection(false);
        // 32 fps at full quality (exact in binary): the quick tune goes to 6 (5.8).
        RunAt(32.0f, 4.0);
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line));
        }
        EXPECT_TRUE(Logged("QuickTune is started. Taking sample"));
        EXPECT_EQ(applied, std::vector<int>{6});
        EXPECT_EQ(tune().InitialFps(), 32);
        EXPECT_EQ(tune().PreviousQualitySetting(), 10);
        EXPECT_FALSE(tune().IsTuningCompleted);
        EXPECT_EQ(Reports(), 0u);
    }
}

// The setting is fps * 9 / 60 + 1: 40 fps gives 7. At 50 fps the rate is good enough and the
// setting stays at 10. That row must remain last, because the check after the loop continues from
// its state.
TEST_F(StartUpTest, QuickTuneSettingFollowsTheMeasuredRate) {
    struct Case {
        float fps;
        std::vector<int> applied;
    };
    // 10 fps gives 2.5, which rounds to the even 2.
    for (const Case& c : {Case{40.0f, {7}}, Case{10.0f, {2}}, Case{50.0f, {}}}) {
        SCOPED_TRACE(c.fps);
        Relaunch();
        prefs = MemoryPreferences();
        Start("");
        RunAt(c.fps, 4.0);
        EXPECT_EQ(applied, c.applied);
        EXPECT_FALSE(tune().IsTuningCompleted);
    }
    // At 50 fps nothing moved, but the sample at 10 is kept: a second one is refused.
    tune().QuickTune();
    RunAt(10.0f, 4.0);
    EXPECT_TRUE(Logged("Sample is ALREADY recorded"));
}

TEST_F(StartUpTest, SwitchesNeedBothTheDeviceAndTheServer) {
    // This is the device's own switch; the server's is the second argument of Start further down.
    prefs.SetInt("LiveTuneEnabled", 0);
    Start(R"("qualitySetting":4)");
    RunAt(10.0f, 4.0);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(tune().IsLiveTuneEnabled());
    tune().QuickTune();
    EXPECT_TRUE(Logged("LiveTune is DISABLED"));
    // The screen size is known even though tuning never started, so enabling later scales
    // from the real size.
    EXPECT_EQ(tune().InitialWidth(), 1920);
    EXPECT_EQ(tune().InitialHeight(), 1080);

    Relaunch();
    prefs = MemoryPreferences();
    Start(R"("qualitySetting":4)", false);
    RunAt(10.0f, 4.0);
    EXPECT_TRUE(applied.empty());
    // Turning the device's switch on is stored, but the result stays false as long as the server
    // says no.
    tune().SetIsLiveTuneEnabled(true);
    EXPECT_EQ(prefs.GetInt("LiveTuneEnabled"), 1);
    EXPECT_FALSE(tune().IsLiveTuneEnabled());
}

using ApplyResultTest = LiveTuneFixture;

TEST_F(ApplyResultTest, WalksDownThenFinishesAndReports) {
    Start("");
    RunAt(50.0f, 4.0);  // Quick tune: fast enough, stays at 10.
    ASSERT_TRUE(applied.empty());

    // 50 * 9 / 60 + 1 = 8.5, and halves round to the even number.
    SnapshotAndApply(50.0f);  // Got better (from nothing): 8.5 rounds to 8.
    EXPECT_TRUE(Logged("Got better"));
    EXPECT_EQ(applied, std::vector<int>{8});
    EXPECT_EQ(tune().InitialFps(), 50);

    tune().TakeSnapshot(1);
    tune().TakeSnapshot(1);  // Refused by the sampler: one measurement at a time.
    RunAt(55.0f, 1.6);
    // The finished measurement has not been applied yet, so a new snapshot would overwrite it and
    // is refused.
    tune().TakeSnapshot(1);
    EXPECT_TRUE(Logged("There is unapplied results. Snapshot will NOT be taken"));
    tune().ApplyResult();
    EXPECT_TRUE(Logged("Target FPS is reached"));
    EXPECT_TRUE(tune().IsTuningCompleted);
    EXPECT_EQ(prefs.GetInt("qualitySetting"), 8);
    // The frame rate limit becomes the measured 55, not the 60 aimed for.
    EXPECT_EQ(display.targetFrameRate, 55);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], std::make_tuple(8, 55, Source::Runtime));

    Run(0.25f, 1);
    ASSERT_EQ(Reports(), 1u);
    const auto* report = LastReport();
    EXPECT_EQ(report->Field("qualitySetting"), "8");
    EXPECT_EQ(report->Field("initialFps"), "50");
    EXPECT_EQ(report->Field("finalFps"), "55");
    EXPECT_EQ(report->Field("deviceModel"), "Test Model");
    EXPECT_FALSE(report->Field("playerId").has_value());
    EXPECT_EQ(report->options.timeoutSeconds, KestrelGM::KesGmTracker::FireOnceTimeoutSeconds);
    // The report is the latest request, hence the last index. Its success line is logged only once
    // this answer has been handled.
    http.Respond(http.Calls().size() - 1, 200, R"({"ServerReturnCode":0})");
    Run(0.25f, 2);
    EXPECT_TRUE(Logged("Performance report is sent!"));

    tune().ApplyResult();
    EXPECT_TRUE(Logged("Tuning is already completed"));
}

TEST_F(ApplyResultTest, LoopChoosesTheBestSampleAndFinishesOnce) {
    Start(R"("qualitySetting":10)");
    Run(0.25f, 1);
    SnapshotAndApply(40.0f);  // After a server setting the first snapshot is the baseline.
    EXPECT_TRUE(Logged("Config applied but previous snapshot is NOT available"));
    // Setting 8 is entered by hand and measured by the quick tune, which leaves a sample of 55 fps
    // for the loop to find later.
    tune().SetQualitySetting(8);
    tune().QuickTune();
    RunAt(55.0f, 4.0);  // Records 8 at 55 fps, no change.
    applied.clear();

    // 40 -> 35 is "a little bad": back to 10, which was measured, so the walk is in a loop.
    SnapshotAndApply(35.0f);
    EXPECT_TRUE(Logged("We are in a loop, choose best sample and continue"));
    // The 35 fps just measured at 8 does not replace the 55 recorded before. The report's final
    // rate comes from that sample too.
    EXPECT_TRUE(Logged("## BEST SAMPLE: QualitySetting: 8, FPS: 55"));
    EXPECT_EQ(tune().CurrentQualitySetting(), 8);
    EXPECT_EQ(tune().PreviousQualitySetting(), 8);
    EXPECT_EQ(applied, std::vector<int>{8});
    EXPECT_EQ(display.targetFrameRate, 55);
    EXPECT_EQ(prefs.GetInt("qualitySetting"), 8);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], std::make_tuple(8, 55, Source::Runtime));
    Run(0.25f, 1);
    ASSERT_EQ(Reports(), 1u);
    EXPECT_EQ(LastReport()->Field("finalFps"), "55");
    EXPECT_EQ(LastReport()->Field("initialFps"), "40");
}

// 10 and 8 are both recorded at 40 fps, and the quick tune moves on to 40 * 9 / 60 + 1 = 7.
// Returning to 10 by hand closes the loop just as a step of the tuner would, and the tie goes to
// 10.
TEST_F(ApplyResultTest, AmongEqualBestSamplesTheFirstRecordedWins) {
    Start(R"("qualitySetting":10)");
    Run(0.25f, 1);
    SnapshotAndApply(40.0f);  // 10 at 40 fps.
    tune().SetQualitySetting(8);
    tune().QuickTune();
    RunAt(40.0f, 4.0);  // 8 at 40 fps, and the quick tune moves on to 7.
    ASSERT_EQ(tune().CurrentQualitySetting(), 7);
    tune().SetQualitySetting(10);
    EXPECT_TRUE(Logged("## BEST SAMPLE: QualitySetting: 10, FPS: 40"));
    EXPECT_EQ(tune().CurrentQualitySetting(), 10);
    EXPECT_TRUE(tune().IsTuningCompleted);
}

// A gain from 30 to 58 fps suggests that 8 gives up more quality than needed. The middle of 10 and
// 8 is tried before finishing.
TEST_F(ApplyResultTest, BigGainAtTargetTriesTheMiddleSetting) {
    Start(R"("qualitySetting":10)");
    Run(0.25f, 1);
    SnapshotAndApply(30.0f);
    tune().SetQualitySetting(8);
    SnapshotAndApply(58.0f);
    EXPECT_TRUE(Logged("Target FPS is reached. But There was too big difference"));
    EXPECT_EQ(tune().CurrentQualitySetting(), 9);
    EXPECT_FALSE(tune().IsTuningCompleted);
}

TEST_F(ApplyResultTest, NoChangeStaysAndABigLossTriesTheMiddleSetting) {
    Start(R"("qualitySetting":10)");
    Run(0.25f, 1);
    SnapshotAndApply(40.0f);  // The baseline at 10.
    tune().SetQualitySetting(6);
    // 40 -> 25 fps at a target of 60 is a loss of 0.25: "gone too bad", so the middle of 10
    // and 6 is tried.
    SnapshotAndApply(25.0f);
    EXPECT_TRUE(Logged("Gone too bad, try lower value"));
    EXPECT_EQ(tune().CurrentQualitySetting(), 8);
    EXPECT_FALSE(tune().IsTuningCompleted);

    // 25 -> 25 changed nothing: stay at 8 and finish.
    SnapshotAndApply(25.0f);
    EXPECT_TRUE(Logged("Nothing changed on last try, stay! targetFrameRate:25"));
    EXPECT_EQ(tune().CurrentQualitySetting(), 8);
    EXPECT_TRUE(tune().IsTuningCompleted);
    // The setting is stored even though 25 fps is far below the target: ending the walk is what
    // counts.
    EXPECT_EQ(prefs.GetInt("qualitySetting"), 8);
}

TEST_F(ApplyResultTest, WeakDeviceDropsTheTargetForGood) {
    Start("");
    RunAt(50.0f, 4.0);
    // At 18 fps the target falls from 60 to 30. Measured against 60, the setting would have been
    // 3.7, so 4.
    SnapshotAndApply(18.0f);
    EXPECT_EQ(tune().TargetFps(), 30);
    EXPECT_EQ(display.targetFrameRate, 30);
    // 18 * 9 / 30 + 1 = 6.4.
    EXPECT_EQ(tune().CurrentQualitySetting(), 6);
}

TEST_F(ApplyResultTest, NoSnapshotAndReportFailuresAreLogged) {
    Start("");
    RunAt(50.0f, 4.0);
    tune().ApplyResult();
    EXPECT_TRUE(Logged("No Snapshot to Apply"));
    // Zero is outside the permitted length; the refusal is logged and no measurement starts.
    tune().TakeSnapshot(0);
    EXPECT_TRUE(Logged("A snapshot lasts from 1 to"));

    // A report can be sent by hand before tuning is finished. The initial rate of -1 goes out as
    // it is.
    tune().ReportPerformance(4, -1, 33);
    Run(0.25f, 1);
    ASSERT_EQ(Reports(), 1u);
    http.Respond(http.Calls().size() - 1, 500, "down");
    Run(0.25f, 2);
    EXPECT_TRUE(Logged("Performance report REJECTED! responseCode: 500 errorCode: down"));
    EXPECT_EQ(LastReport()->Field("initialFps"), "-1");

    Relaunch();  // a facade that never ran
    // Built without a started facade, so the report is refused with a log line and no request is
    // made.
    KestrelGM::KesGmLiveTune unstarted;
    unstarted.ReportPerformance(1, 2, 3);
    Run(0.25f, 1);
    EXPECT_TRUE(Logged("KesGm is NOT Initialized yet!"));
    EXPECT_EQ(Reports(), 0u);
}

}  // namespace
}  // namespace tests
