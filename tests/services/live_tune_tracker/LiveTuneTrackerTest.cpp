#include <gtest/gtest.h>

#include <vector>

#include <memory>
#include <utility>

#include "engine/core/GameObject.h"
#include "services/host/KesGmController.h"
#include "services/host/KesGmControllerBase.h"
#include "services/live_tune/KesGmLiveTune.h"
#include "tests/services/host/HostFakes.h"
#include "tests/services/progress_tracker/TrackerRun.h"

namespace tests {
namespace {

using LiveTuneTrackerTest = TrackerRun;

TEST_F(LiveTuneTrackerTest, TunedSettingIsReportedAndAppliedAtTheNextStart) {
    KestrelGM::KesGmLiveTune::InstallFactory();
    Start();
    KestrelGM::KesGmLiveTune& tune = *KesGm::LiveTune();
    std::vector<int> applied;
    tune.QualitySettingsApplied.Subscribe([&](int q) { applied.push_back(q); });
    // The tracker sends 7: a starting point, applied one physics step later.
    ASSERT_TRUE(RunUntil([&] { return !applied.empty(); }, 0.02f));
    EXPECT_EQ(applied, std::vector<int>{7});
    EXPECT_FALSE(tune.IsTuningCompleted);

    // 50 fps twice: the first snapshot is the baseline, the second changes nothing, so the
    // setting stays and tuning ends.
    for (int i = 0; i < 2; ++i) {
        // The 80 frames of 0.02 s make 1.6 s, longer than the one second asked for, so the
        // snapshot is over when ApplyResult uses it.
        tune.TakeSnapshot(1);
        for (int frame = 0; frame < 80; ++frame)
            engine->Frame(0.02f);
        tune.ApplyResult();
    }
    ASSERT_TRUE(tune.IsTuningCompleted);
    EXPECT_EQ(prefs->GetInt("qualitySetting"), 7);
    ASSERT_TRUE(RunUntil([this] { return !tracker.Requests("performance").empty(); }, 0.02f));
    const auto report = tracker.Requests("performance")[0];
    EXPECT_EQ(report["status"], 200);
    EXPECT_EQ(LocalTracker::Field(report, "qualitySetting"), "7");
    EXPECT_EQ(LocalTracker::Field(report, "initialFps"), "50");
    EXPECT_EQ(LocalTracker::Field(report, "finalFps"), "50");

    Launch();
    KestrelGM::KesGmLiveTune::InstallFactory();
    Start();
    KestrelGM::KesGmLiveTune& next = *KesGm::LiveTune();
    // Both subscriptions fill the same vector, so without this the 7 from the first launch would
    // end the wait below at once.
    applied.clear();
    next.QualitySettingsApplied.Subscribe([&](int q) { applied.push_back(q); });
    ASSERT_TRUE(RunUntil([&] { return !applied.empty(); }, 0.02f));
    EXPECT_EQ(applied, std::vector<int>{7});
    EXPECT_TRUE(next.IsTuningCompleted);
    // Nothing is measured: the stored setting needs no snapshot.
    next.TakeSnapshot(1);
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "Tuning is already completed"));
    // Two seconds would be enough for a one-second snapshot; the count stays at the first launch's
    // single report.
    for (int frame = 0; frame < 100; ++frame)
        engine->Frame(0.02f);
    EXPECT_EQ(tracker.Requests("performance").size(), 1u);
}

TEST_F(LiveTuneTrackerTest, TheHostScalesTheScreenForTheTunersSetting) {
    FakeDisplay display;
    platform::Platform::Current().display = &display;
    KestrelGM::KesGmControllerBase::Configure({std::nullopt, TrackerSecret, tracker.Url()});
    KestrelGM::KesGmLiveTune::InstallFactory();
    auto object = std::make_unique<engine::GameObject>("KesGm");
    object->AddComponent<KestrelGames::KesGmController>().SetGameId(42);
    std::vector<std::unique_ptr<engine::GameObject>> roots;
    roots.push_back(std::move(object));
    EXPECT_TRUE(engine->LoadScene(std::move(roots)));

    // The tracker sends 7: (7 + 8) / 18 of 1080 x 2340.
    ASSERT_TRUE(RunUntil([&] { return !display.requests.empty(); }, 0.02f));
    EXPECT_EQ(display.requests[0], (FakeDisplay::Resolution{900, 1950, true}));
    EXPECT_EQ(KesGm::LiveTune()->InitialWidth(), 1080);
    engine.reset();  // while the display lives
}

}  // namespace
}  // namespace tests
