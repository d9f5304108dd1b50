/*
 * Sends the first GameStart report to the tracker held by TrackerRun and checks both what arrived
 * there and what remains in the preferences. A second launch on the same store must then add no
 * report.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/reporting/KesGmPlayerProgress.h"
#include "tests/services/progress_tracker/TrackerRun.h"

namespace tests {
namespace {

using PlayerProgressTrackerTest = TrackerRun;

TEST_F(PlayerProgressTrackerTest, NewInstallReportsGameStartAndStartsLevelOne) {
    KestrelGM::KesGmPlayerProgress::InstallFactory();
    Start();
    KesGm::PlayerProgress()->StartProgress();
    // The report stays stored until it is accepted, so the missing key signals the tracker's
    // acceptance.
    ASSERT_TRUE(RunUntil([this] { return !prefs->HasKey("gmPlayerProgress"); }, 0.1f))
        << "the report was not accepted";

    const auto reports = tracker.Requests("updatePlayerProgress");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["status"], 200);
    EXPECT_EQ(LocalTracker::Field(reports[0], "playerId"), std::to_string(KesGm::PlayerId()));
    const auto progress =
        nlohmann::json::parse(LocalTracker::Field(reports[0], "progress").value_or("null"));
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]["stepName"], "GameStart");
    EXPECT_EQ(progress[0]["stepCount"], 1);
    EXPECT_EQ(progress[0]["status"], 1);
    EXPECT_EQ(prefs->GetInt("gmProgressGameStart"), 1);
    EXPECT_TRUE(KesGm::PlayerProgress()->NonFinalizedProgress().ContainsKey("L001"));

    // The next launch on the same store sends no second GameStart.
    Launch();
    KestrelGM::KesGmPlayerProgress::InstallFactory();
    Start();
    KesGm::PlayerProgress()->StartProgress();
    // Five seconds give an unwanted report time to arrive. The tracker's list spans both launches,
    // and L001 is unfinished, so one request remains.
    for (int i = 0; i < 50; ++i)
        engine->Frame(0.1f);
    EXPECT_EQ(tracker.Requests("updatePlayerProgress").size(), 1u);
}

}  // namespace
}  // namespace tests
